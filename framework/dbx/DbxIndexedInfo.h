// DbxIndexedInfo: a record of up to 32 fields stored at a position of a folder file.
//
// At the position: a marker equal to the position (4 bytes), the body length (4), a word and a
// byte kept uninterpreted (offsets 8 and 11), the entry count (1 byte, offset 10), then the body:
// the index entries, 4 bytes each, followed by the data area. An entry's low 7 bits name the field
// (below 32). With bit 7 set the value is the entry's upper three bytes; otherwise those bytes are
// the value's offset in the data area, and the value runs to the next indirect value in entry order
// (the last one to the end of the body).
//
// Damaged records never make the reader look outside the body: entries that do not fit the body,
// an indirect offset beyond the data area and indirect offsets that go backwards throw "Error
// reading file". The body is kept with one NUL byte past its end, so a text value used as a C string
// stops inside the record even when the file left out its terminator.
//
// Field index arguments count only their low byte (0x105 is field 5).
#pragma once

#include "platform/com/Types.h"

#include <array>
#include <istream>
#include <vector>

class DbxIndexedInfo {
public:
    static constexpr unsigned kFieldCount = 32;
    static constexpr DWORD kHeadSize = 12;

    // Reads the record at position. Throws "Error reading" when the head cannot be read, "Wrong
    // object marker" when the marker is not the position, "Error reading file" for a body that is
    // not in the stream or does not hold its entries and values, "Index to big" for an entry naming
    // field 32 or above.
    DbxIndexedInfo(std::istream& in, DWORD position);
    virtual ~DbxIndexedInfo() = default;

    // The value's bytes inside the body and their count (3 for a direct value); null and 0 for an
    // absent field. length may be null. Throws "Index to big" for index 32 or above.
    const char* GetValue(unsigned index, DWORD* length) const;
    // The value's first (at most) four bytes as a little-endian number, zero-extended; 0 for an
    // absent field. Throws "Index to big" for index 32 or above.
    DWORD GetValueAsLong(unsigned index) const;

    // What the field means for this kind of record, and its kind code (1 number, 4 text, others
    // as the record kind defines them). A plain record knows no fields: null and 0.
    virtual const char* GetIndexText(unsigned index) const;
    virtual int GetIndexType(unsigned index) const;

    DWORD GetPosition() const { return position_; }
    DWORD GetBodyLength() const { return bodyLength_; }
    BYTE GetEntryCount() const { return entryCount_; }
    // Bit n set when field n has an entry.
    DWORD GetPresentMask() const { return presentMask_; }
    WORD GetHeadWord() const { return headWord_; }
    BYTE GetHeadByte() const { return headByte_; }

private:
    void ReadEntries();

    DWORD position_;
    DWORD bodyLength_ = 0;
    WORD headWord_ = 0;
    BYTE entryCount_ = 0;
    BYTE headByte_ = 0;
    std::vector<BYTE> body_;
    DWORD presentMask_ = 0;
    std::array<DWORD, kFieldCount> offsets_{}; // into body_, for the present fields
    std::array<DWORD, kFieldCount> lengths_{};
};
