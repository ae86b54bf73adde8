// DbxMessageInfo: a message record of a folder file that holds messages, with the meaning of its
// fields.
//
// Fields the message store reads: 0x02 time created/sent (its presence marks a listed message), 0x04
// the position of the first block of the message's text, 0x06 time saved (a FILETIME), 0x07 message
// id, 0x08 subject.
#pragma once

#include "framework/dbx/DbxIndexedInfo.h"

#include <cstdint>
#include <string_view>

class DbxMessageInfo : public DbxIndexedInfo {
public:
    static constexpr unsigned kTimeCreated = 0x02;
    static constexpr unsigned kTextPosition = 0x04;
    static constexpr unsigned kTimeSaved = 0x06;
    static constexpr unsigned kMessageId = 0x07;
    static constexpr unsigned kSubject = 0x08;

    using DbxIndexedInfo::DbxIndexedInfo;

    // The field's description ("time message saved") and kind: 1 a number, 2 a time (FILETIME), 4 a
    // text, 8 a text structure, 0 unknown. Throw "Wrong index" for index 32 or above (after taking the
    // low byte).
    const char* GetIndexText(unsigned index) const override;
    int GetIndexType(unsigned index) const override;

    // The field as a text: its bytes up to the first NUL, empty when absent.
    std::string_view GetText(unsigned index) const;
    // The field as a 64-bit little-endian number of at most 8 bytes (a FILETIME), 0 when absent.
    std::uint64_t GetValueAsTime(unsigned index) const;
};
