/*
 * Cuts a file into chunks through a window that slides over the caller's buffer: begin_ to end_ is
 * what has been read but not handed out. Next looks for a line end in that window and calls Fill
 * when it needs more, and NextRun widens the chunk from Next over later chunks already held. Seek
 * resets the window and the end and error marks, so one reader can serve several ranges.
 */
#include "framework/text/MailboxChunkReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

KVBMailboxChunkReader::KVBMailboxChunkReader(int fd, std::size_t limit, std::vector<char>& buffer)
    : fd_(fd), limit_(limit), buffer_(buffer) {
    // The buffer grows here and never shrinks. With at least limit bytes it can hold a chunk of
    // limit - 1, so Next never calls Fill on a full window.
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
    // Moving the unread bytes to the front makes room behind them, and is why a chunk handed out
    // earlier stops being valid.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    for (;;) {
        // Once readOffset_ reaches readEnd_ the room is 0, which is then treated like the end of
        // the file.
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
            // scanned counts from begin_, so it still holds after Fill moves the bytes, and the
            // next search skips what has no line end.
            scanned = window;
            if (!Fill()) {
                // A read error gives up the held bytes, while at the plain end they become a last
                // chunk without an LF.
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

bool KVBMailboxChunkReader::NextRun(std::string_view& run) {
    static constexpr std::string_view kFrom = "From ";
    static constexpr std::string_view kLineFrom = "\nFrom ";
    if (!Next(run))
        return false;
    if (run.starts_with(kFrom))
        return true;
    const std::size_t longest = limit_ - 1;
    const char* const data = buffer_.data();
    std::size_t next = begin_;
    // Within `longest` bytes up to a line end every line is a chunk of its own, so the chunks that
    // begin there are those after a line end, and only a line end before "From " begins such a chunk.
    while (end_ - next >= kFrom.size() && std::memcmp(data + next, kFrom.data(), kFrom.size()) != 0) {
        const std::size_t window = std::min(end_ - next, longest);
        const void* lastEnd = memrchr(data + next, '\n', window);
        if (!lastEnd) {
            if (window < longest)
                break; // the chunk goes on past what is held
            // With limit 4096, 4095 bytes without an LF are one chunk, and the next begins in
            // mid-line.
            next += longest;
            continue;
        }
        const std::size_t through = static_cast<std::size_t>(static_cast<const char*>(lastEnd) - data) + 1;
        if (const std::size_t from = std::string_view(data + next, through - next).find(kLineFrom);
            from != std::string_view::npos) {
            next += from + 1;
            break;
        }
        next = through;
    }
    // No Fill has run since Next, so the first chunk and those after it lie side by side in the
    // buffer.
    run = std::string_view(run.data(), run.size() + (next - begin_));
    begin_ = next;
    return true;
}

std::string_view KVBMailboxChunkText(std::string_view chunk) {
    while (!chunk.empty() && (chunk.back() == '\n' || chunk.back() == '\r'))
        chunk.remove_suffix(1);
    return chunk;
}
