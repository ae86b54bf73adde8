#include "framework/text/MailboxChunkReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

KVBMailboxChunkReader::KVBMailboxChunkReader(int fd, std::size_t limit, std::vector<char>& buffer)
    : fd_(fd), limit_(limit), buffer_(buffer) {
    if (buffer_.size() < std::max(kReadBlockBytes, limit))
        buffer_.resize(std::max(kReadBlockBytes, limit));
}

void KVBMailboxChunkReader::Seek(std::uint64_t offset, std::uint64_t end) {
    begin_ = end_ = 0;
    readOffset_ = offset;
    readEnd_ = end;
    atEnd_ = false;
    error_ = 0;
}

bool KVBMailboxChunkReader::Fill() {
    if (atEnd_)
        return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    for (;;) {
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
            buffer_.size() - end_, readEnd_ > readOffset_ ? readEnd_ - readOffset_ : 0));
        ssize_t got = room > 0 ? pread(fd_, buffer_.data() + end_, room, static_cast<off_t>(readOffset_)) : 0;
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            readOffset_ += static_cast<std::uint64_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error_ = errno;
        atEnd_ = true;
        return false;
    }
}

bool KVBMailboxChunkReader::Next(std::string_view& chunk) {
    const std::size_t longest = limit_ - 1;
    std::size_t scanned = 0;
    for (;;) {
        const std::size_t held = end_ - begin_;
        const std::size_t window = std::min(held, longest);
        const char* start = buffer_.data() + begin_;
        const void* lf = std::memchr(start + scanned, '\n', window - scanned);
        std::size_t length = 0;
        if (lf)
            length = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
        else if (window == longest)
            length = longest;
        else {
            scanned = window;
            if (!Fill()) {
                if (error_ != 0 || held == 0)
                    return false;
                length = held;
            } else {
                continue;
            }
        }
        chunk = std::string_view(buffer_.data() + begin_, length);
        begin_ += length;
        return true;
    }
}

std::string_view KVBMailboxChunkText(std::string_view chunk) {
    while (!chunk.empty() && (chunk.back() == '\n' || chunk.back() == '\r'))
        chunk.remove_suffix(1);
    return chunk;
}
