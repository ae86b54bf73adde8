// The mailbox stores' line chunks: what a line read into a buffer of a given size returns.
#include "framework/text/MailboxChunkReader.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Chunks(const std::string& text, std::size_t limit, std::uint64_t from = 0,
                                std::uint64_t end = UINT64_MAX) {
    int fd = memfd_create("mailbox", 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::vector<char> buffer;
    KVBMailboxChunkReader reader(fd, limit, buffer);
    reader.Seek(from, end);
    std::vector<std::string> chunks;
    std::string_view chunk;
    while (reader.Next(chunk))
        chunks.emplace_back(chunk);
    EXPECT_EQ(reader.Error(), 0);
    close(fd);
    return chunks;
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

TEST(MailboxChunkReaderTest, ReadsFromAnOffsetUpToAnEnd) {
    EXPECT_EQ(Chunks("one\ntwo\nthree\n", 8, 4, 8), (std::vector<std::string>{"two\n"}));
    EXPECT_EQ(Chunks("one\ntwo\nthree\n", 8, 4), (std::vector<std::string>{"two\n", "three\n"}));
    EXPECT_EQ(Chunks("one\ntwo\n", 8, 20), std::vector<std::string>{});
}

} // namespace
