/*
 * Follows a message's chain of text blocks through the stream. Walk checks each block and steps to
 * the next; the constructor uses it to add up the sizes, and Read uses it to hand the text on in
 * chunks. ReadHeader builds on Read and stops it early. No text is kept between calls, so each one
 * goes back to the stream.
 */
#include "framework/dbx/DbxMessageText.h"

#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxStream.h"

#include <unordered_set>
#include <vector>

void DbxMessageText::Walk(std::istream& in, DWORD first, const std::function<bool(const Block&)>& block) {
    const std::uint64_t streamSize = vlm::dbx::StreamSize(in);
    std::unordered_set<DWORD> visited;
    std::uint64_t claimed = 0;
    for (DWORD position = first; position != 0;) {
        BYTE head[kHeadSize];
        if (!vlm::dbx::ReadAt(in, position, head, sizeof head))
            throw DbxException("Error reading file");
        if (vlm::dbx::LoadDword(head) != position || !visited.insert(position).second)
            throw DbxException("Wrong object marker");
        const DWORD length = vlm::dbx::LoadDword(head + 8);
        // Heads count too: blocks of 100 and 50 text bytes claim 116 + 66 = 182.
        claimed += kHeadSize + std::uint64_t(length);
        // Blocks of a sound chain never share bytes, so together they fit in the file.
        if (std::uint64_t(position) + kHeadSize + length > streamSize || claimed > streamSize)
            throw DbxException("Error reading file");
        // A stop here leaves the rest of the chain unread and unchecked.
        if (!block({position, length}))
            return;
        position = vlm::dbx::LoadDword(head + 12);
    }
}

DbxMessageText::DbxMessageText(std::istream& in, DWORD position) : position_(position) {
    std::uint64_t total = 0;
    Walk(in, position, [&](const Block& block) {
        total += block.length;
        claimed_ += kHeadSize + std::uint64_t(block.length);
        return true;
    });
    if (total == 0)
        throw DbxException("No text found");
    // The chain fits in the stream, and the stream's offsets are 32-bit.
    length_ = static_cast<DWORD>(total);
}

void DbxMessageText::Read(std::istream& in, const std::function<bool(std::string_view)>& chunk) const {
    std::vector<char> buffer;
    // Once chunk answers false, this ends the loop over the block and, returned to Walk, the chain
    // as well. A block without text leaves it true, so the walk goes on.
    bool more = true;
    Walk(in, position_, [&](const Block& block) {
        std::uint64_t at = std::uint64_t(block.position) + kHeadSize;
        for (DWORD left = block.length; left > 0 && more;) {
            // A block of 70000 bytes goes out as 65536 and then 4464 bytes. The buffer is reused,
            // so a view is good only during its call.
            const std::size_t size = left < kChunkSize ? left : kChunkSize;
            buffer.resize(size);
            if (!vlm::dbx::ReadAt(in, at, buffer.data(), size))
                throw DbxException("Error reading file");
            more = chunk(std::string_view(buffer.data(), size));
            at += size;
            left -= static_cast<DWORD>(size);
        }
        return more;
    });
}

void DbxMessageText::ReadHeader(std::istream& in, std::string& buffer) const {
    static constexpr std::string_view kHeaderEnd = "\r\n\r\n";
    buffer.clear();
    Read(in, [&](std::string_view chunk) {
        // The end may be split over two chunks: search from just before the new one.
        const std::size_t from =
            buffer.size() >= kHeaderEnd.size() - 1 ? buffer.size() - (kHeaderEnd.size() - 1) : 0;
        buffer.append(chunk);
        // With 10 bytes held before, the search starts at 7, which finds an end with three of its
        // bytes in the old text.
        const std::size_t end = buffer.find(kHeaderEnd, from);
        if (end == std::string::npos)
            return true;
        buffer.resize(end + kHeaderEnd.size());
        return false;
    });
}
