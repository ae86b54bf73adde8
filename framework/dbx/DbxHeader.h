// DbxHeader: the fixed head of an Outlook Express folder file (".dbx"), kept whole as read.
//
// Numbers in the file are little-endian. The offsets below are those the system reads; the rest of
// the head is kept for whoever knows more of it.
#pragma once

#include "platform/com/Types.h"

#include <array>
#include <istream>

class DbxHeader {
public:
    static constexpr DWORD kSize = 0x24BC;

    static constexpr DWORD kFileKindOffset = 0x04;
    static constexpr DWORD kInfoLengthOffset = 0x1C;      // the file-information block's length
    static constexpr DWORD kMessageCountOffset = 0xC4;    // entries of the message index (message files)
    static constexpr DWORD kMessageRootOffset = 0xE4;     // root node of the message index
    static constexpr DWORD kFolderCountOffset = 0xCC;     // entries of the folder tree (Folders.dbx)
    static constexpr DWORD kFolderRootOffset = 0xEC;      // root node of the folder tree (Folders.dbx)
    static constexpr DWORD kMessageFileKind = 0x6F74FDC5; // a folder file that holds messages

    // Reads the first kSize bytes of the stream; a shorter stream throws "Error reading file".
    explicit DbxHeader(std::istream& in);

    const BYTE* GetData() const { return data_.data(); }
    // The 32-bit number at offset; 0 for an offset whose four bytes do not lie in the head.
    DWORD GetLong(DWORD offset) const;

private:
    std::array<BYTE, kSize> data_{};
};
