/*
 * Splits a file into lines over one buffer of at most kReadSize bytes. Next and SkipLine both run
 * Read, which looks for an LF from position_ on and calls Fill when the buffer is used up. A line
 * may span many buffers, so its pieces are appended or, for SkipLine, only counted.
 */
#include "connectors/stores/TextFileLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CKVBTextFileLines::CKVBTextFileLines(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        error_ = errno;
}

CKVBTextFileLines::~CKVBTextFileLines() {
    if (fd_ >= 0)
        close(fd_);
}

bool CKVBTextFileLines::Fill() {
    if (ended_ || fd_ < 0)
        return false;
    buffer_.resize(kReadSize);
    ssize_t got = 0;
    // A signal can interrupt read before any byte arrives; that is no failure, so the read is
    // repeated.
    do
        got = read(fd_, buffer_.data(), kReadSize);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        error_ = errno;
    // Shrunk to the bytes received, so position_ == buffer_.size() means used up, after a failure
    // too.
    buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    position_ = 0;
    ended_ = got <= 0;
    return got > 0;
}

bool CKVBTextFileLines::Read(std::string* line, std::uint64_t& length) {
    length = 0;
    // A CR that ended the previous read: dropped when an LF follows it, else text.
    bool heldCr = false;
    auto append = [&](const char* start, std::size_t size) {
        if (line)
            line->append(start, size);
        length += size;
    };
    bool any = false;
    for (;;) {
        if (position_ == buffer_.size() && !Fill()) {
            if (heldCr)
                append("\r", 1);
            // Text after the last LF still counts as a line, but not after a read error, which may
            // have cut it short.
            return any && error_ == 0;
        }
        any = true;
        const char* start = buffer_.data() + position_;
        const std::size_t left = buffer_.size() - position_;
        const void* lf = std::memchr(start, '\n', left);
        // "ab\r" followed by "\n" in the next buffer gives "ab"; followed by "cd\n" it gives
        // "ab\rcd", length 5.
        if (heldCr && start[0] != '\n')
            append("\r", 1);
        heldCr = false;
        if (lf) {
            std::size_t upTo = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
            position_ += upTo + 1;
            if (upTo > 0 && start[upTo - 1] == '\r')
                --upTo;
            append(start, upTo);
            return true;
        }
        std::size_t upTo = left;
        if (start[upTo - 1] == '\r') {
            heldCr = true;
            --upTo;
        }
        append(start, upTo);
        position_ = buffer_.size();
    }
}

bool CKVBTextFileLines::Next(std::string& line) {
    line.clear();
    std::uint64_t length = 0;
    return Read(&line, length);
}

bool CKVBTextFileLines::SkipLine(std::uint64_t& length) {
    return Read(nullptr, length);
}
