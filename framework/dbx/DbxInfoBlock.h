// DbxInfoBlock: a raw block of a folder file, read whole; the file-information block right behind
// the header (at DbxHeader::kSize, its length at DbxHeader::kInfoLengthOffset) names the folder.
#pragma once

#include "platform/com/Types.h"

#include <istream>
#include <vector>

class DbxInfoBlock {
public:
    static constexpr DWORD kFolderInfoLength = 1560; // the only length whose block holds a name
    static constexpr DWORD kFolderNameOffset = 261;

    // Reads length bytes at position; length 0 reads nothing and leaves the block absent. A block
    // that does not lie wholly inside the stream throws "Error reading file" before anything is
    // allocated for it.
    DbxInfoBlock(std::istream& in, DWORD position, DWORD length);

    DWORD GetPosition() const { return position_; }
    DWORD GetLength() const { return length_; }
    // The block's bytes, null when it is absent.
    const BYTE* GetData() const { return data_.empty() ? nullptr : data_.data(); }
    // The folder's name: the text at kFolderNameOffset up to its NUL. Null when the block is absent,
    // is not kFolderInfoLength bytes long, or holds no NUL after the name's start (a damaged block
    // gives no name rather than text running past the block).
    const char* GetFolderName() const;

private:
    DWORD position_;
    DWORD length_;
    std::vector<BYTE> data_;
};
