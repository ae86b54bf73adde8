// The message side of the folder-file reader: the record's field table and the chain of text blocks,
// sound and damaged.
#include "framework/dbx/DbxMessageText.h"
#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/dbx/DbxMessageInfo.h"
#include "framework/tests/DbxErrorText.h"
#include "framework/tests/DbxWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace dbx_message_text_test {

namespace {
// Gathers the chunks that Read hands over into one string. The callback answers true each time,
// since false would end the reading early, and checks on the way that no chunk is larger than
// kChunkSize.
std::string TextOf(const DbxMessageText& text, std::istream& in) {
    std::string all;
    text.Read(in, [&](std::string_view chunk) {
        EXPECT_LE(chunk.size(), DbxMessageText::kChunkSize);
        all.append(chunk);
        return true;
    });
    return all;
}

TEST(DbxMessageInfoTest, FieldTableAndValues) {
    DbxImage image(DbxHeader::kMessageFileKind);
    // The strings with an explicit length keep bytes that a plain literal would lose:
    // "<id@x>\0tail" is 6 + 1 + 4 = 11 bytes, with a zero in the middle. Field 0x08 comes last, so
    // nothing but the end of the record's data ends its text.
    const DWORD at = image.AppendRecord({
        DbxTestField::Indirect(0x06, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)),
        DbxTestField::Indirect(0x07, std::string("<id@x>\0tail", 11)),
        DbxTestField::Indirect(0x08, "no terminator"),
    });
    auto in = image.Stream();
    const DbxMessageInfo record(in, at);
    // The eight bytes are read low byte first, so 01 02 ... 08 becomes 0x0807060504030201.
    EXPECT_EQ(record.GetValueAsTime(0x06), 0x0807060504030201u);
    EXPECT_EQ(record.GetText(0x07), "<id@x>");
    EXPECT_EQ(record.GetText(0x08), "no terminator");
    // A field the record does not have is no error: its text is empty and its time is 0.
    EXPECT_EQ(record.GetText(0x05), "");
    EXPECT_EQ(record.GetValueAsTime(0x02), 0u);

    // Names and kinds belong to the index, not to the record, which has only the fields 0x06 to
    // 0x08. An index without a name gives "id" and two hex digits, with kind 0. Only the low byte
    // counts: 0x11F is answered as 0x1F.
    const struct {
        unsigned index;
        const char* text;
        int kind;
    } kFields[] = {{0x00, "message index", 1},
                   {0x02, "time message created/send", 2},
                   {0x04, "message address", 1},
                   {0x07, "message id", 4},
                   {0x0F, "id 0f", 0},
                   {0x1A, "OE account name", 4},
                   {0x1C, "message text structure", 8},
                   {0x11F, "id 1f", 0}};
    for (const auto& field : kFields) {
        EXPECT_STREQ(record.GetIndexText(field.index), field.text) << field.index;
        EXPECT_EQ(record.GetIndexType(field.index), field.kind) << field.index;
    }
    // 32 is the first index past the table. It must throw rather than be folded back to 0, and so
    // must 0xFF.
    EXPECT_EQ(DbxErrorText([&] { record.GetIndexText(32); }), "Wrong index");
    EXPECT_EQ(DbxErrorText([&] { record.GetIndexType(0xFF); }), "Wrong index");
}

TEST(DbxMessageTextTest, ChainIsOneTextAndItsHeaderEndIsFoundAcrossBlocks) {
    // The header's empty line and a body line "." both straddle block ends.
    const std::vector<std::string> blocks = {"Subject: a\r\n\r", "\nbody\r\n", ".\r\nlast"};
    DbxImage image(DbxHeader::kMessageFileKind);
    // Moves the chain away from the header's end, so that the position checked below is one the
    // writer gave.
    image.Append("padding");
    const DWORD first = image.AppendTextChain(blocks);
    auto in = image.Stream();
    const DbxMessageText text(in, first);
    EXPECT_EQ(text.GetPosition(), first);
    // The blocks hold 13 + 7 + 7 = 27 bytes. The claimed bytes add one head for each of the three
    // blocks.
    EXPECT_EQ(text.GetLength(), 27u);
    EXPECT_EQ(text.GetClaimedBytes(), 27u + 3 * DbxMessageText::kHeadSize);
    EXPECT_EQ(TextOf(text, in), "Subject: a\r\n\r\nbody\r\n.\r\nlast");
    // The old content must be gone afterwards: ReadHeader replaces the string and does not append
    // to it. The header is 14 bytes, 13 from the first block and the closing line feed from the
    // second.
    std::string header = "old";
    text.ReadHeader(in, header);
    EXPECT_EQ(header, "Subject: a\r\n\r\n");

    // Without an empty line the header is all of the text.
    DbxImage plain(DbxHeader::kMessageFileKind);
    const DWORD only = plain.AppendTextChain({"Subject: b\r\n", "X: y\r\n"});
    auto plainIn = plain.Stream();
    DbxMessageText(plainIn, only).ReadHeader(plainIn, header);
    EXPECT_EQ(header, "Subject: b\r\nX: y\r\n");
}

TEST(DbxMessageTextTest, LargeBlocksAreHandedOnInChunksAndAStopIsHeeded) {
    // Two full chunks and a rest of 100 bytes. The 'y' is the first byte of the second chunk, so
    // chunks that are swapped, repeated or shifted change the text.
    std::string big(2 * DbxMessageText::kChunkSize + 100, 'x');
    big[DbxMessageText::kChunkSize] = 'y';
    DbxImage image(DbxHeader::kMessageFileKind);
    const DWORD first = image.AppendTextChain({big, "tail"});
    auto in = image.Stream();
    const DbxMessageText text(in, first);
    EXPECT_EQ(TextOf(text, in), big + "tail");
    int chunks = 0;
    // Answers true for the first chunk and false for the second. The text needs at least three
    // chunks, so a count of 2 means that the false was heeded.
    text.Read(in, [&](std::string_view) { return ++chunks < 2; });
    EXPECT_EQ(chunks, 2);
}

TEST(DbxMessageTextTest, DamagedChainsEndWithTheirError) {
    // Each write function damages a fresh image and returns the position at which the reader is to
    // start. A length of 4 for "one" is a single byte too long, while 0xFFFFFFF0 plus a head of 16
    // bytes would wrap round to 0 in 32 bits.
    const struct {
        const char* what;
        std::function<DWORD(DbxImage&)> write;
        const char* error;
    } kCases[] = {
        {"a block that points back",
         [](DbxImage& image) {
             const DWORD a = image.AppendTextBlock("one");
             const DWORD b = image.AppendTextBlock("two", a);
             // The next position stands at offset 12 of a block's head. It is patched in
             // afterwards because b's position is known only once b is written. Both markers are
             // right; the way back to a alone must end the walk.
             image.PutLong(a + 12, b);
             return a;
         },
         "Wrong object marker"},
        {"a block that points to itself",
         [](DbxImage& image) {
             const DWORD a = image.AppendTextBlock("one");
             image.PutLong(a + 12, a);
             return a;
         },
         "Wrong object marker"},
        {"a wrong marker", [](DbxImage& image) { return image.AppendTextBlock("one", 0, 0x1234); },
         "Wrong object marker"},
        {"a next block past the end",
         [](DbxImage& image) { return image.AppendTextBlock("one", 0x7FFFFFF0); }, "Error reading file"},
        {"a first block past the end", [](DbxImage&) { return DWORD(0x7FFFFFF0); }, "Error reading file"},
        {"a head cut short",
         [](DbxImage& image) {
             // Only 8 of the 16 bytes of a head are left behind the returned position, so the read
             // itself fails before a marker can be judged.
             image.Bytes().resize(image.Bytes().size() - 4);
             return DWORD(image.Bytes().size() - 8);
         },
         "Error reading file"},
        {"a length past the end", [](DbxImage& image) { return image.AppendTextBlock("one", 0, {}, 4); },
         "Error reading file"},
        {"a huge length", [](DbxImage& image) { return image.AppendTextBlock("one", 0, {}, 0xFFFFFFF0); },
         "Error reading file"},
        {"blocks that overlap beyond the file's size",
         [](DbxImage& image) {
             // Each block claims the text of the blocks behind it: together more than the file.
             std::vector<DWORD> blocks;
             const std::size_t count = 700;
             const DWORD start = DWORD(image.Bytes().size());
             for (std::size_t i = 0; i < count; ++i)
                 blocks.push_back(image.AppendTextBlock(""));
             // A second pass, because the lengths need the final size of the image and the links
             // need the next block's position. Block i claims (699 - i) * 16 bytes, which fits the
             // file for each block alone. Together they claim 3,914,400 bytes, while the blocks
             // take up only 11,200. The links run forward, so the sum is what gives the chain
             // away.
             for (std::size_t i = 0; i < count; ++i) {
                 image.PutLong(blocks[i] + 8, DWORD(image.Bytes().size() - blocks[i] - 16));
                 image.PutLong(blocks[i] + 12, i + 1 < count ? blocks[i + 1] : 0);
             }
             return start;
         },
         "Error reading file"},
        {"a chain without text",
         [](DbxImage& image) {
             // Both blocks are well formed, but their lengths add up to 0, which is reported just
             // like a chain that starts at position 0.
             return image.AppendTextChain({"", ""});
         },
         "No text found"},
        {"no chain", [](DbxImage&) { return DWORD(0); }, "No text found"},
    };
    for (const auto& step : kCases) {
        DbxImage image(DbxHeader::kMessageFileKind);
        const DWORD first = step.write(image);
        auto in = image.Stream();
        // Constructing the object is enough to get the error, as the constructor walks the whole
        // chain.
        EXPECT_EQ(DbxErrorText([&] { DbxMessageText text(in, first); }), step.error) << step.what;
    }
}

// The mail program may rewrite the file between the check and a read: the read checks again.
TEST(DbxMessageTextTest, ReadOfAChainChangedSinceStopsAtTheDamage) {
    DbxImage image(DbxHeader::kMessageFileKind);
    const DWORD first = image.AppendTextChain({"Subject: a\r\n", "\r\nbody\r\n"});
    auto in = image.Stream();
    const DbxMessageText text(in, first);
    // The first text is 12 bytes long, so the second block starts one head and 12 bytes behind the
    // first.
    const DWORD second = first + DbxMessageText::kHeadSize + 12;
    image.PutLong(second + 12, first);
    // A stream holds a copy of the image, so the change is seen only by one made after it. The
    // text object still carries what it learned from the sound chain.
    auto looping = image.Stream();
    std::string seen;
    EXPECT_EQ(DbxErrorText([&] {
                  text.Read(looping, [&](std::string_view chunk) { return seen.append(chunk), true; });
              }),
              "Wrong object marker");
    // Both blocks were handed over before the link back was followed, so a caller may already have
    // data when Read throws.
    EXPECT_EQ(seen, "Subject: a\r\n\r\nbody\r\n");
}

} // namespace

} // namespace dbx_message_text_test
