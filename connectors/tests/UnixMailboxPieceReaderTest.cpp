// The mailbox stores' line pieces: what a line read into a buffer of a given size returns.
#include "connectors/stores/MailboxPieceReader.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The tests write a text to an in-memory file and compare the pieces Next hands out until it
// returns false. Each piece is copied into a string, so the list does not depend on the reader's
// buffer; from and end are byte offsets.
std::vector<std::string> Pieces(const std::string& text, std::size_t limit, std::uint64_t from = 0,
                                std::uint64_t end = UINT64_MAX) {
    int fd = memfd_create("mailbox", 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::vector<char> chunk;
    KVBMailboxPieceReader reader(fd, limit, chunk);
    reader.Seek(from, end);
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.Next(piece))
        pieces.emplace_back(piece);
    // False from Next ends the loop, so a read error must be ruled out separately.
    EXPECT_EQ(reader.Error(), 0);
    close(fd);
    return pieces;
}

TEST(MailboxPieceReaderTest, SplitsAsALineReadIntoAFixedBuffer) {
    const std::string chunkLong(KVBMailboxPieceReader::kChunkSize + 10, 'c');
    // A limit of 5 gives at most 4 bytes a piece, as fgets does: "abcd\n" fills one piece and its
    // LF comes alone.
    struct Case {
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", 8, {}},
        {"ab\ncd\n", 8, {"ab\n", "cd\n"}},
        {"abcdefghij\n", 5, {"abcd", "efgh", "ij\n"}},
        {"abcd\n", 5, {"abcd", "\n"}},
        {"abc\r\n", 5, {"abc\r", "\n"}},
        {"\n\n", 5, {"\n", "\n"}},
        {"no end", 5, {"no e", "nd"}},
        // A line longer than one read of the file.
        {chunkLong + "\nx", chunkLong.size() + 2, {chunkLong + "\n", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pieces(c.text, c.limit), c.pieces) << c.text.substr(0, 20) << " / " << c.limit;
}

TEST(MailboxPieceReaderTest, ReadsFromAnOffsetUpToAnEnd) {
    // Offset 4 is the "t" of "two" and 8 the byte after its LF, so end is exclusive.
    EXPECT_EQ(Pieces("one\ntwo\nthree\n", 8, 4, 8), (std::vector<std::string>{"two\n"}));
    EXPECT_EQ(Pieces("one\ntwo\nthree\n", 8, 4), (std::vector<std::string>{"two\n", "three\n"}));
    // Starting past the 8 bytes of text gives no pieces and no error.
    EXPECT_EQ(Pieces("one\ntwo\n", 8, 20), std::vector<std::string>{});
}

} // namespace
