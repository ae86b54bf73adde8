// CKVBTextBuffer<N>: growable ANSI byte text with N bytes of inline storage, and its line readers.
//
// The text is not kept terminated: CStr() writes the terminator on demand, so an owned buffer's
// capacity always exceeds its length. Growth by n makes the capacity length + capacity / 2 +
// max(n, 256) + 1 (a 256-byte buffer holding 255 bytes grows to 640 on the next byte); the buffer
// never shrinks and stays on the heap once there.
//
// Attach() turns the buffer into a read-only view of an outside text for the line readers. An
// attached buffer is never written, terminated, grown or freed: every append, trim, strip and
// lower-casing leaves it alone, and ReadStreamLine reads nothing from the stream.
//
// "end" is the end of the readable text for the line readers. String, byte and fill appends raise it
// with the length, single-character appends do not; lowering the length lowers the read position.
// Not synchronised: an instance belongs to one thread.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Stream.h"
#include "platform/com/Types.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

namespace vlm {
// Case mapping of the "C" locale: only A-Z and a-z change.
constexpr char AsciiToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace vlm

template <int N> class CKVBTextBuffer {
    static_assert(N >= 1, "the inline storage holds at least the terminator");
    template <int> friend class CKVBTextBuffer;

public:
    CKVBTextBuffer() { Reset(); }
    // The 256-byte instance as the ANSI form of a BSTR (null counts as empty); CStr() is the text.
    explicit CKVBTextBuffer(BSTR s) requires(N == 256) : CKVBTextBuffer() {
        AssignWide(s, static_cast<int>(SysStringLen(s)));
    }
    explicit CKVBTextBuffer(const BSTR* s) requires(N == 256) : CKVBTextBuffer(s ? *s : nullptr) {}
    CKVBTextBuffer(const OLECHAR* w, int count) requires(N == 256) : CKVBTextBuffer() {
        AssignWide(w, count);
    }
    // The 16-byte instance as the decimal text of a number.
    explicit CKVBTextBuffer(LONG value) requires(N == 16) : CKVBTextBuffer() { AppendLong(value); }
    CKVBTextBuffer(const CKVBTextBuffer&) = delete;
    CKVBTextBuffer& operator=(const CKVBTextBuffer&) = delete;
    ~CKVBTextBuffer() { FreeBlock(); }

    // Unless attached, terminates the text; returns it.
    char* CStr() {
        if (!external_)
            data_[length_] = 0;
        return data_;
    }
    const char* Data() const { return data_; }
    int Length() const { return length_; }
    int Capacity() const { return capacity_; }
    int End() const { return end_; }
    int ReadPosition() const { return readPos_; }
    int LinesRead() const { return linesRead_; }
    bool IsExternal() const { return external_; }
    // The line readers have consumed the whole text.
    bool AtEnd() const { return readPos_ >= end_; }

    // Makes room for n more bytes plus a terminator. Allocation failure throws std::bad_alloc.
    void Grow(int n) {
        if (external_ || static_cast<int64_t>(capacity_) >= static_cast<int64_t>(length_) + n + 1)
            return;
        const int64_t wanted = int64_t{length_} + capacity_ / 2 + std::max(n, 256) + 1;
        if (wanted > INT_MAX)
            throw std::bad_alloc();
        char* block = new char[wanted];
        std::memcpy(block, data_, length_);
        FreeBlock();
        data_ = block;
        capacity_ = static_cast<int>(wanted);
    }

    // Empties the text; capacity, end and read position stay.
    void Clear() {
        length_ = 0;
        if (!external_)
            data_[0] = 0;
    }

    // For callers that wrote the bytes themselves after Grow: length = end = n.
    void SetLength(int n) {
        assert(n >= 0 && (external_ ? n <= capacity_ : n < capacity_));
        length_ = end_ = n;
        readPos_ = std::min(readPos_, n);
    }

    // Shortens to n (negative counts as 0), or reserves room for n bytes without changing the length.
    void Resize(int n) {
        n = std::max(n, 0);
        if (n < length_)
            length_ = end_ = n;
        else
            Grow(n - length_);
        readPos_ = std::min(readPos_, end_);
    }

    void Append(const char* s) {
        if (s)
            AppendBytes(s, static_cast<int>(std::strlen(s)));
    }
    void AppendBytes(const char* p, int n) {
        if (!p || external_ || n <= 0)
            return;
        Grow(n);
        std::memcpy(data_ + length_, p, n);
        length_ += n;
        end_ += n;
    }
    // Leaves the end of the readable text where it is.
    void AppendChar(char c) {
        if (external_)
            return;
        Grow(1);
        data_[length_++] = c;
    }
    void AppendFill(char c, int n) {
        if (external_ || n <= 0)
            return;
        Grow(n);
        std::memset(data_ + length_, c, n);
        length_ += n;
        end_ += n;
    }
    // Reads up to count bytes from the open file descriptor fd (from its current offset) onto the end
    // of the text. Returns the bytes appended, fewer than count when the file ends first; -1 when a
    // read fails, the text then as it was. An attached buffer reads nothing and gives 0.
    int AppendFile(int fd, int count) {
        if (external_ || count <= 0)
            return 0;
        Grow(count);
        int read = 0;
        while (read < count) {
            const ssize_t n = ::read(fd, data_ + length_ + read, static_cast<size_t>(count - read));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            read += static_cast<int>(n);
        }
        length_ += read;
        end_ += read;
        return read;
    }
    void AppendLong(LONG value) {
        char digits[12];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        AppendBytes(digits, static_cast<int>(result.ptr - digits));
    }

    // Removes the leading and trailing runs of bytes that occur in set; a text made only of such
    // bytes becomes empty.
    void Trim(const char* set) {
        if (external_ || length_ == 0 || !set)
            return;
        CStr();
        const size_t setLength = std::strlen(set);
        auto inSet = [&](char c) { return std::memchr(set, c, setLength) != nullptr; };
        if (length_ == 1) {
            if (inSet(data_[0]))
                Clear();
            return;
        }
        int first = 0;
        while (first < length_ && inSet(data_[first]))
            ++first;
        int last = length_;
        while (last > first && inSet(data_[last - 1]))
            --last;
        std::memmove(data_, data_ + first, last - first);
        SetLength(last - first);
    }

    // Removes n bytes at each end (quotes, braces) when the text has at least 2n bytes.
    void StripEnds(int n) {
        if (external_ || n <= 0 || length_ < 2 * n)
            return;
        std::memmove(data_, data_ + n, length_ - 2 * n);
        SetLength(length_ - 2 * n);
    }

    void MakeLower() {
        if (external_)
            return;
        std::transform(data_, data_ + length_, data_, vlm::AsciiToLower);
    }

    // Replaces the text by the ANSI form of count UTF-16 units at w, terminated. The output is
    // sized by need: an ANSI character may take more bytes than its UTF-16 units.
    void AssignWide(const OLECHAR* w, int count) {
        if (external_)
            return;
        const std::string bytes =
            w && count > 0 ? vlm::WideToAnsi(std::u16string_view(w, count)) : std::string();
        const int n = static_cast<int>(bytes.size());
        Clear();
        Grow(n);
        std::memcpy(data_, bytes.data(), n);
        SetLength(n);
        CStr();
    }

    // Replaces the text by the next line of stream up to a LF, the end or a failed read: CR is dropped,
    // the LF is not stored, and a line has no length limit. A stream that tells its position is read
    // kStreamLinePiece bytes at a time and put back to just past the line; any other one byte at a time.
    // Returns the bytes consumed, CR and LF included: 0 at the end of the stream, while an empty line
    // gives 1 or more. The end of the readable text does not move; the text is not terminated (use CStr).
    int ReadStreamLine(IStream* stream) {
        if (external_ || !stream)
            return 0;
        Clear();
        const LARGE_INTEGER here{};
        if (FAILED(stream->Seek(here, STREAM_SEEK_CUR, nullptr)))
            return ReadStreamLineByteByByte(stream);
        int consumed = 0;
        char piece[kStreamLinePiece];
        for (;;) {
            ULONG read = 0;
            if (FAILED(stream->Read(piece, sizeof piece, &read)) || read == 0)
                return consumed;
            read = std::min<ULONG>(read, sizeof piece);
            const char* lf = static_cast<const char*>(std::memchr(piece, '\n', read));
            const int used = lf ? static_cast<int>(lf - piece) + 1 : static_cast<int>(read);
            AppendLineBytes(piece, lf ? used - 1 : used);
            consumed += used;
            if (lf) {
                if (static_cast<ULONG>(used) < read) {
                    LARGE_INTEGER back;
                    back.QuadPart = -static_cast<LONGLONG>(read - used);
                    stream->Seek(back, STREAM_SEEK_CUR, nullptr);
                }
                return consumed;
            }
        }
    }

    // Makes the buffer a read-only view of s (null reads as empty) for the line readers.
    void Attach(const char* s) { Attach(s, s ? static_cast<int>(std::strlen(s)) : 0); }
    // The same over length bytes at s, which may hold null bytes (a null s or a negative length
    // reads as empty).
    void Attach(const char* s, int length) {
        FreeBlock();
        data_ = const_cast<char*>(s && length > 0 ? s : "");
        length_ = end_ = capacity_ = s && length > 0 ? length : 0;
        readPos_ = linesRead_ = 0;
        external_ = true;
    }

    // Copies the next line into dst: CR is dropped wherever it stands, LF ends the line and is
    // consumed, at most *n - 1 bytes are kept and the rest of a longer line is skipped through its
    // LF. dst holds at least max(*n, 1) bytes and comes back terminated; *n becomes the kept count.
    char* ReadLine(char* dst, int* n) {
        int i = 0;
        bool ended = false;
        while (readPos_ < end_ && i < *n - 1) {
            const char c = data_[readPos_++];
            if (c == '\n') {
                ended = true;
                break;
            }
            if (c != '\r')
                dst[i++] = c;
        }
        while (!ended && readPos_ < end_)
            ended = data_[readPos_++] == '\n';
        dst[i] = 0;
        *n = i;
        ++linesRead_;
        return dst;
    }

    // ReadLine into an owned target, keeping at most its capacity - 2 bytes (4094 for a fresh
    // 4096-byte target).
    template <int M> void ReadLineInto(CKVBTextBuffer<M>& target) {
        assert(!target.external_);
        int n = target.capacity_ - 1;
        ReadLine(target.data_, &n);
        target.SetLength(n);
    }

    // The current line in place: *count is its bytes other than CR, *consumed the bytes up to and
    // including its LF.
    const char* NextLine(int* count, int* consumed) {
        const char* line = data_ + readPos_;
        int kept = 0;
        const int start = readPos_;
        while (readPos_ < end_) {
            const char c = data_[readPos_++];
            if (c == '\n')
                break;
            if (c != '\r')
                ++kept;
        }
        *count = kept;
        *consumed = readPos_ - start;
        ++linesRead_;
        return line;
    }

private:
    // What ReadStreamLine takes from a stream per read: a rule set's lines are mostly shorter.
    static constexpr int kStreamLinePiece = 256;

    int ReadStreamLineByteByByte(IStream* stream) {
        int consumed = 0;
        for (;;) {
            char c;
            ULONG read = 0;
            if (FAILED(stream->Read(&c, 1, &read)) || read != 1)
                return consumed;
            ++consumed;
            if (c == '\n')
                return consumed;
            AppendLineBytes(&c, 1);
        }
    }

    // Appends a line's bytes but CR, leaving the end of the readable text where it is.
    void AppendLineBytes(const char* p, int n) {
        Grow(n);
        for (const char* end = p + n; p < end; ++p)
            if (*p != '\r')
                data_[length_++] = *p;
    }

    void Reset() {
        external_ = false;
        data_ = inline_;
        inline_[0] = 0;
        length_ = end_ = readPos_ = linesRead_ = 0;
        capacity_ = N;
    }
    void FreeBlock() {
        if (!external_ && data_ != inline_)
            delete[] data_;
    }

    bool external_;
    char* data_;
    char inline_[N];
    int linesRead_;
    int readPos_;
    int end_;
    int length_;
    int capacity_;
};

// Reads an attached outside text line by line.
using CKVBTextCursor = CKVBTextBuffer<1>;
