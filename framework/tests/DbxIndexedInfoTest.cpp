/*
 * Writes single records into an image and checks how DbxIndexedInfo and DbxFolderInfo read them. A
 * record has a head and a body; the body starts with four-byte entries, and a data area follows.
 * An entry's low seven bits are the field index, bit 0x80 marks a direct value, and the upper
 * three bytes hold that value or an offset into the data area. The constructor reads and checks
 * the whole record, so damage throws there and the getters only refuse bad indexes.
 */
#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxFolderInfo.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/tests/DbxErrorText.h"
#include "framework/tests/DbxWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
using Fields = std::vector<DbxTestField>;

// Gives the four bytes low byte first, as entries are stored: 0x381 becomes 81 03 00 00. The
// result has four characters even when some are zero.
std::string Long(DWORD value) {
    return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// Uses the length GetValue reports, so embedded zero bytes survive and an empty value stays apart
// from an absent one.
std::string ValueOf(const DbxIndexedInfo& record, unsigned index) {
    DWORD length = 0;
    const char* value = record.GetValue(index, &length);
    return value ? std::string(value, length) : "<absent>";
}

// The fields to write, the index to ask for, and the answer expected both as bytes and as a
// number.
struct FieldCase {
    const char* name;
    Fields fields;
    unsigned index;
    std::string value;
    DWORD number;
};

TEST(DbxIndexedInfoTest, ReadsDirectAndIndirectValues) {
    // A direct value is three bytes long, so 4 reads as 04 00 00. As a number, an indirect value
    // gives its first four bytes at most, low byte first: "Inbo" is 0x6F626E49, and the two bytes
    // 07 01 are 0x0107. An indirect value's end is the next indirect offset, so a direct entry in
    // between does not cut it short.
    const FieldCase cases[] = {
        {"direct value 0x000004", {DbxTestField::Direct(5, 4)}, 5, std::string("\x04\0\0", 3), 4},
        {"direct three bytes", {DbxTestField::Direct(31, 0xABCDEF)}, 31, "\xEF\xCD\xAB", 0xABCDEF},
        {"indirect text",
         {DbxTestField::Indirect(2, std::string("Inbox\0", 6))},
         2,
         std::string("Inbox\0", 6),
         0x6F626E49},
        {"short indirect number is zero-extended",
         {DbxTestField::Indirect(0, "\x07\x01")},
         0,
         "\x07\x01",
         0x0107},
        {"long indirect number takes four bytes",
         {DbxTestField::Indirect(1, "\x01\x02\x03\x04\x05\x06")},
         1,
         "\x01\x02\x03\x04\x05\x06",
         0x04030201},
        {"absent field", {DbxTestField::Direct(1, 9)}, 2, "<absent>", 0},
        {"empty indirect value at the end",
         {DbxTestField::Indirect(3, "abc"), DbxTestField::Indirect(4, "")},
         4,
         "",
         0},
        {"an indirect value ends where the next begins",
         {DbxTestField::Indirect(3, "abc"), DbxTestField::Direct(9, 1), DbxTestField::Indirect(4, "de")},
         3,
         "abc",
         0x636261},
        {"only the argument's low byte counts",
         {DbxTestField::Direct(5, 4)},
         0x105,
         std::string("\x04\0\0", 3),
         4},
        {"a later entry replaces the field",
         {DbxTestField::Indirect(6, "old"), DbxTestField::Direct(6, 0x2A)},
         6,
         std::string("\x2A\0\0", 3),
         0x2A},
    };
    for (const FieldCase& c : cases) {
        DbxImage image(DbxHeader::kMessageFileKind);
        DWORD position = image.AppendRecord(c.fields);
        auto in = image.Stream();
        DbxIndexedInfo record(in, position);
        EXPECT_EQ(ValueOf(record, c.index), c.value) << c.name;
        EXPECT_EQ(record.GetValueAsLong(c.index), c.number) << c.name;
    }
}

TEST(DbxIndexedInfoTest, IndirectLengthsRunToTheNextValueAndTheBodyEnd) {
    // Two indirect entries at offsets 0 and 6 in a 20-byte data area.
    DbxImage image(DbxHeader::kMessageFileKind);
    // Each entry is offset << 8 | field index, with 0x80 clear for an indirect value. Two entries
    // of 4 bytes and 20 bytes of data make the body length 28 checked below.
    std::string body = Long(0x000000 << 8 | 1) + Long(0x000006 << 8 | 7) + "0123456789abcdefghij";
    DWORD position = image.AppendRawRecord(2, body, {}, {}, 0x1234, 0x56);
    auto in = image.Stream();
    DbxIndexedInfo record(in, position);

    // Field 1 runs from offset 0 to 6, where field 7 begins; field 7 has no successor and takes
    // the remaining 14 bytes.
    EXPECT_EQ(ValueOf(record, 1), "012345");
    EXPECT_EQ(ValueOf(record, 7), "6789abcdefghij");
    // One bit per field that is present: bits 1 and 7 give 0x82.
    EXPECT_EQ(record.GetPresentMask(), DWORD(1 << 1 | 1 << 7));
    EXPECT_EQ(record.GetPosition(), position);
    EXPECT_EQ(record.GetBodyLength(), 28u);
    EXPECT_EQ(record.GetEntryCount(), 2);
    EXPECT_EQ(record.GetHeadWord(), 0x1234);
    EXPECT_EQ(record.GetHeadByte(), 0x56);
}

TEST(DbxIndexedInfoTest, TextWithoutTerminatorStopsAtTheBodyEnd) {
    DbxImage image(DbxHeader::kMessageFileKind);
    DWORD position = image.AppendRecord({DbxTestField::Indirect(2, "no terminator")});
    // The bytes behind the record are not zero, so the text can end correctly only if the record
    // object puts a terminator of its own behind the body.
    image.Append(std::string(64, 'X'));
    auto in = image.Stream();
    DbxIndexedInfo record(in, position);
    EXPECT_STREQ(record.GetValue(2, nullptr), "no terminator");
}

TEST(DbxIndexedInfoTest, DamagedRecordsThrow) {
    struct Case {
        const char* name;
        std::function<DWORD(DbxImage&)> build;
        const char* error;
    };
    // A record whose head cannot be read gives "Error reading"; a body that does not fit gives
    // "Error reading file". Several cases sit just past a limit: a stated length of 5 for 4 bytes,
    // three entries needing 12 bytes in a body of 8, offset 5 in 4 bytes of data. An offset equal
    // to the data size is still valid and means an empty value.
    const Case cases[] = {
        {"head cut short", [](DbxImage& image) { return image.Append("\x01\x02\x03"); }, "Error reading"},
        {"beyond the file", [](DbxImage& image) { return DWORD(image.Bytes().size() + 100); },
         "Error reading"},
        {"marker is the position minus 1",
         [](DbxImage& image) {
             DWORD at = DWORD(image.Bytes().size());
             return image.AppendRawRecord(0, "", at - 1);
         },
         "Wrong object marker"},
        {"body longer than the file",
         [](DbxImage& image) { return image.AppendRawRecord(0, "abcd", {}, 0xFFFFFFF0); },
         "Error reading file"},
        {"body one byte short", [](DbxImage& image) { return image.AppendRawRecord(0, "abcd", {}, 5); },
         "Error reading file"},
        {"entries beyond the body",
         [](DbxImage& image) { return image.AppendRawRecord(3, Long(0x81) + Long(0x82)); },
         "Error reading file"},
        {"indirect offset beyond the body",
         [](DbxImage& image) { return image.AppendRawRecord(1, Long(5 << 8 | 2) + "abcd"); },
         "Error reading file"},
        {"indirect offsets going backwards",
         [](DbxImage& image) {
             // Field 2 starts at 3 and field 3 at 1, so the length of field 2 would be 1 - 3,
             // which wraps to a huge unsigned number.
             return image.AppendRawRecord(2, Long(3 << 8 | 2) + Long(1 << 8 | 3) + "abcd");
         },
         "Error reading file"},
        {"field index 32", [](DbxImage& image) { return image.AppendRawRecord(1, Long(0x80 | 32)); },
         "Index to big"},
        {"field index 127", [](DbxImage& image) { return image.AppendRawRecord(1, Long(0x7F)); },
         "Index to big"},
    };
    for (const Case& c : cases) {
        DbxImage image(DbxHeader::kMessageFileKind);
        DWORD position = c.build(image);
        auto in = image.Stream();
        EXPECT_EQ(DbxErrorText([&] { DbxIndexedInfo record(in, position); }), c.error) << c.name;
    }
}

// Reading at the end of the file sets the stream's error flags. The next record on that stream
// must still be readable, so a reader has to clear them before it seeks.
TEST(DbxIndexedInfoTest, AFailedReadDoesNotSpoilTheNextOnTheSameStream) {
    DbxImage image(DbxHeader::kMessageFileKind);
    DWORD good = image.AppendRecord({DbxTestField::Direct(0, 17)});
    auto in = image.Stream();
    EXPECT_EQ(DbxErrorText([&] { DbxIndexedInfo record(in, DWORD(image.Bytes().size())); }), "Error reading");
    DbxIndexedInfo record(in, good);
    EXPECT_EQ(record.GetValueAsLong(0), 17u);
}

TEST(DbxIndexedInfoTest, FieldIndexesAreChecked) {
    DbxImage image(DbxHeader::kMessageFileKind);
    DWORD position = image.AppendRecord({DbxTestField::Direct(0, 1)});
    auto in = image.Stream();
    DbxIndexedInfo record(in, position);
    DbxFolderInfo folder(in, position);

    // Only the low byte of an index is used, so 0x120 becomes 32 and is refused just like 32
    // itself, the first index out of range.
    for (unsigned index : {32u, 40u, 0x120u, 0xFFu}) {
        EXPECT_EQ(DbxErrorText([&] { record.GetValue(index, nullptr); }), "Index to big") << index;
        EXPECT_EQ(DbxErrorText([&] { record.GetValueAsLong(index); }), "Index to big") << index;
        EXPECT_EQ(DbxErrorText([&] { folder.GetIndexText(index); }), "Wrong index") << index;
        EXPECT_EQ(DbxErrorText([&] { folder.GetIndexType(index); }), "Wrong index") << index;
        // The base class answers null here where the folder record throws, so callers have to
        // handle both.
        EXPECT_EQ(record.GetIndexText(index), nullptr) << "a plain record knows no fields";
    }
}

TEST(DbxIndexedInfoTest, FolderFieldsAreDescribed) {
    DbxImage image(DbxHeader::kMessageFileKind);
    // A record without fields is enough, because texts and kinds depend on the index and not on
    // what is stored.
    DWORD position = image.AppendRecord({});
    auto in = image.Stream();
    DbxFolderInfo folder(in, position);
    DbxIndexedInfo plain(in, position);
    struct Case {
        unsigned index;
        const char* text;
        int kind;
    };
    // Indexes without a description get a text made from the number in two lowercase hex digits.
    // Such a field can still have a kind, as 0x13 and 0x15 do with 8. 0x102 answers like 0x02,
    // since the upper bits are dropped.
    const Case cases[] = {
        {0x00, "folder index", 1},
        {0x02, "folder name (newsgroup name)", 4},
        {0x102, "folder name (newsgroup name)", 4},
        {0x03, "dbx file name", 4},
        {0x05, "registry key of the account", 4},
        {0x09, "index for subfolders of 'local folders'", 1},
        {0x0A, "local folder value", 1},
        {0x0B, "id 0b", 0},
        {0x13, "id 13", 8},
        {0x15, "id 15", 8},
        {0x19, "id 19", 0},
        {0x1C, "watched messages", 1},
        {0x1F, "id 1f", 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(folder.GetIndexText(c.index), c.text) << std::hex << c.index;
        EXPECT_EQ(folder.GetIndexType(c.index), c.kind) << std::hex << c.index;
        EXPECT_EQ(plain.GetIndexType(c.index), 0);
    }
    // No valid index may give null, so callers can print the text for the whole range without a
    // check.
    for (unsigned index = 0; index < DbxIndexedInfo::kFieldCount; ++index)
        EXPECT_NE(folder.GetIndexText(index), nullptr) << index;
}
} // namespace
