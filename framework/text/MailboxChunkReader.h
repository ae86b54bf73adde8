// KVBMailboxChunkReader: reads a mailbox file from an offset in chunks as a line read into a buffer of
// a fixed size returns them: at most limit - 1 bytes, stopping after the first LF. Listing, sizes and
// identifiers are counted in these chunks, so they stay the same whatever the stores serve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class KVBMailboxChunkReader {
public:
    // How much of the file is read at once: large enough that reading is not the cost, small enough
    // that a session stays far below its memory goal.
    static constexpr std::size_t kReadBlockBytes = 262144;

    // fd stays owned by the caller; limit is the line buffer's size (the longest chunk is limit - 1);
    // buffer is the caller's, kept from one reader to the next so no read allocates it again.
    KVBMailboxChunkReader(int fd, std::size_t limit, std::vector<char>& buffer);

    // The next read starts at offset; nothing at or after end is read (the end of a message).
    void Seek(std::uint64_t offset, std::uint64_t end = UINT64_MAX);
    // The next chunk, valid until the next call; false at the end of the file or on a read error
    // (Error() tells which).
    bool Next(std::string_view& chunk);
    // The next chunks as one run, valid until the next call: a chunk that begins "From " alone, else
    // the next chunk and those after it up to the next that begins "From ", as far as the read block
    // holds them whole. false as Next.
    bool NextRun(std::string_view& run);
    // The errno of the failed read, 0 when none failed.
    int Error() const { return error_; }

private:
    bool Fill();

    int fd_;
    std::size_t limit_;
    std::vector<char>& buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t readOffset_ = 0;       // file offset of buffer_[end_]
    std::uint64_t readEnd_ = UINT64_MAX; // nothing from here on is read
    bool atEnd_ = false;
    int error_ = 0;
};

// The chunk without the CR and LF characters at its end.
std::string_view KVBMailboxChunkText(std::string_view chunk);
