// DbxMessageText: the text of one message of a folder file, stored in blocks chained through the file.
//
// A block is a 16-byte head at its position, followed by its text: a marker equal to the position
// (4 bytes), 4 bytes not read, the number of text bytes (4) and the position of the next block (4;
// 0 ends the chain).
//
// Damaged chains: a block whose head or text does not lie wholly inside the stream throws "Error
// reading file"; a marker other than the position, and a block reached a second time (a chain that
// loops), throw "Wrong object marker"; a chain that claims more bytes than the stream holds (blocks
// overlapping each other) throws "Error reading file"; a chain of no text throws "No text found".
// So every walk ends within the stream's length, whatever the file says. The mail program may
// rewrite the file while a session reads it: each read checks the chain again as it goes.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

class DbxMessageText {
public:
    static constexpr DWORD kHeadSize = 16;
    // Text is handed on in chunks of at most this size, so no block is held whole.
    static constexpr std::size_t kChunkSize = 65536;

    // Walks and checks the chain whose first block is at position (throws as above).
    DbxMessageText(std::istream& in, DWORD position);

    DWORD GetPosition() const { return position_; }
    // The number of text bytes of all blocks.
    DWORD GetLength() const { return length_; }
    // Bytes the chain occupies in the file: its heads and its text.
    std::uint64_t GetClaimedBytes() const { return claimed_; }

    // Calls chunk for the text in chain order, in chunks of at most kChunkSize bytes; a false answer
    // stops the walk. Throws as the constructor does when the chain changed since.
    void Read(std::istream& in, const std::function<bool(std::string_view)>& chunk) const;
    // buffer receives the text up to and with its first "\r\n\r\n", or all of it when it has none.
    void ReadHeader(std::istream& in, std::string& buffer) const;

private:
    struct Block {
        DWORD position;
        DWORD length;
    };
    // Calls block for each block in chain order after checking its head; false stops.
    static void Walk(std::istream& in, DWORD first, const std::function<bool(const Block&)>& block);

    DWORD position_;
    DWORD length_ = 0;
    std::uint64_t claimed_ = 0;
};
