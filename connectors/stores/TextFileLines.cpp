#include "connectors/stores/TextFileLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr char kEndOfText = 0x1A;
}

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
    do
        got = read(fd_, buffer_.data(), kReadSize);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        error_ = errno;
    buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    position_ = 0;
    ended_ = got <= 0;
    return got > 0;
}

bool CKVBTextFileLines::Next(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (position_ == buffer_.size() && !Fill())
            return any && error_ == 0;
        const char* start = buffer_.data() + position_;
        const std::size_t left = buffer_.size() - position_;
        const void* end = std::memchr(start, '\n', left);
        const void* stop = std::memchr(start, kEndOfText, left);
        const std::size_t upTo = end ? static_cast<std::size_t>(static_cast<const char*>(end) - start) : left;
        const std::size_t upToStop =
            stop ? static_cast<std::size_t>(static_cast<const char*>(stop) - start) : left;
        if (upToStop < upTo) {
            line.append(start, upToStop);
            ended_ = true;
            buffer_.clear();
            position_ = 0;
            return !line.empty();
        }
        line.append(start, upTo);
        any = true;
        if (end) {
            position_ += upTo + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        position_ = buffer_.size();
    }
}
