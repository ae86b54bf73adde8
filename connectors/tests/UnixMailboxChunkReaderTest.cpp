// The mailbox stores' line chunks: what a line read into a buffer of a given size returns.
#include "framework/text/MailboxChunkReader.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The pieces the reader hands out one after the other with next (Next or NextRun).
std::vector<std::string> Pieces(const std::string& text, std::size_t limit,
                                bool (KVBMailboxChunkReader::*next)(std::string_view&),
                                std::uint64_t from = 0, std::uint64_t end = UINT64_MAX) {
    int fd = memfd_create("mailbox", 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::vector<char> buffer;
    KVBMailboxChunkReader reader(fd, limit, buffer);
    reader.Seek(from, end);
    std::vector<std::string> pieces;
    std::string_view piece;
    while ((reader.*next)(piece))
        pieces.emplace_back(piece);
    EXPECT_EQ(reader.Error(), 0);
    close(fd);
    return pieces;
}

std::vector<std::string> Chunks(const std::string& text, std::size_t limit, std::uint64_t from = 0,
                                std::uint64_t end = UINT64_MAX) {
    return Pieces(text, limit, &KVBMailboxChunkReader::Next, from, end);
}

TEST(MailboxChunkReaderTest, SplitsAsALineReadIntoAFixedBuffer) {
    const std::string chunkLong(KVBMailboxChunkReader::kReadBlockBytes + 10, 'c');
    struct Case {
        std::string text;
        std::size_t limit;
        std::vector<std::string> chunks;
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
        EXPECT_EQ(Chunks(c.text, c.limit), c.chunks) << c.text.substr(0, 20) << " / " << c.limit;
}

// Runs are the chunks joined: every chunk that begins "From " is a run alone, and no other run holds one.
void ExpectRunsJoinTheChunks(const std::string& text, std::size_t limit) {
    const std::vector<std::string> chunks = Chunks(text, limit);
    const std::vector<std::string> runs = Pieces(text, limit, &KVBMailboxChunkReader::NextRun);
    std::size_t next = 0;
    for (const std::string& run : runs) {
        std::string joined;
        bool fromChunkAlone = false;
        do {
            ASSERT_LT(next, chunks.size()) << "runs go past the chunks";
            const std::string& chunk = chunks[next++];
            fromChunkAlone = joined.empty() && chunk.starts_with("From ");
            ASSERT_TRUE(joined.empty() || !chunk.starts_with("From ")) << "a run holds a \"From \" chunk";
            joined += chunk;
        } while (joined.size() < run.size() && !fromChunkAlone);
        ASSERT_EQ(joined, run) << "a run ends inside a chunk";
    }
    EXPECT_EQ(next, chunks.size());
}

TEST(MailboxChunkReaderTest, RunsJoinChunksUpToTheNextThatBeginsFrom) {
    const std::string block(KVBMailboxChunkReader::kReadBlockBytes, 'b');
    const std::string cases[] = {
        "",
        "From a\nx\nFrom b\nFrom c\n\nFrom \nFrom",
        "x\n>From a\n From b\nFromage\n",
        // "From " after a long line's first chunk, and at the start of its last chunk.
        std::string(4095, 'y') + "From a\n" + std::string(8190, 'z') + "From b\n",
        std::string(4094, 'y') + "\nFrom a\n" + std::string(4096, 'z') + "\r\n",
        // Runs across a read of the file: a chunk cut by the read's end is not in the run.
        "a\n" + block.substr(0, block.size() - 4) + "\nFrom x\n" + block + "\nFr",
    };
    for (const std::string& text : cases)
        for (std::size_t limit : {std::size_t{4096}, std::size_t{6}, std::size_t{12}})
            ExpectRunsJoinTheChunks(text, limit);
    // Text of many short, long and "From " lines, which the mailbox's runs must not change.
    std::mt19937 random(2045);
    std::string text;
    const std::string pieces[] = {"From ", "From x\n", "\n", "line\n", "\r\n", std::string(3000, 'q')};
    while (text.size() < 3 * KVBMailboxChunkReader::kReadBlockBytes)
        text += pieces[random() % std::size(pieces)];
    for (std::size_t limit : {std::size_t{4096}, std::size_t{7}, std::size_t{5000}})
        ExpectRunsJoinTheChunks(text, limit);
}

TEST(MailboxChunkReaderTest, ReadsFromAnOffsetUpToAnEnd) {
    EXPECT_EQ(Chunks("one\ntwo\nthree\n", 8, 4, 8), (std::vector<std::string>{"two\n"}));
    EXPECT_EQ(Chunks("one\ntwo\nthree\n", 8, 4), (std::vector<std::string>{"two\n", "three\n"}));
    EXPECT_EQ(Chunks("one\ntwo\n", 8, 20), std::vector<std::string>{});
}

} // namespace
