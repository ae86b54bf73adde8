#include "vortane/QuotedPrintable.h"

#include "vortane/HexDigits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kSoftBreakColumn = 73;

bool IsLiteral(unsigned char c) {
    return (c >= 0x21 && c <= 0x3C) || (c >= 0x3E && c <= 0x7E);
}

bool CrLfAt(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n';
}

// One pass for measuring and writing: `sink` receives each piece of output text.
template <typename Sink> void Encode(std::string_view s, Sink&& sink) {
    auto escape = [&](unsigned char c) {
        const char text[3] = {'=', vlm::kUpperHexDigits[c >> 4], vlm::kUpperHexDigits[c & 15]};
        sink(std::string_view(text, 3));
    };
    std::size_t column = 0;
    std::size_t j = 0;
    while (j < s.size()) {
        auto c = static_cast<unsigned char>(s[j]);
        if (column == 0 && (c == '.' || (c == 'F' && s.substr(j + 1, 4) == "rom "))) {
            escape(c);
            column = 3;
            ++j;
            continue;
        }
        if (CrLfAt(s, j)) {
            sink("\r\n");
            column = 0;
            j += 2;
            continue;
        }
        if (IsLiteral(c)) {
            sink(s.substr(j, 1));
            column += 1;
        } else if (c == ' ' && !(j + 1 == s.size() || CrLfAt(s, j + 1))) {
            sink(" ");
            column += 1;
        } else {
            escape(c);
            column += 3;
        }
        ++j;
        if (column >= kSoftBreakColumn && !CrLfAt(s, j)) {
            sink("=\r\n");
            column = 0;
        }
    }
}

// Eight bytes at a time: a byte of x is zero exactly where the text holds a LF, and the sum sets the
// top bit of every byte that is not zero (no carry crosses a byte).
std::size_t LineFeedCount(std::string_view text) {
    constexpr uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    std::size_t count = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const uint64_t x = word ^ kLineFeeds;
        count += static_cast<std::size_t>(std::popcount(~(((x & kLow7) + kLow7) | x | kLow7)));
    }
    for (; at < text.size(); ++at)
        count += text[at] == '\n';
    return count;
}

bool IsTrailingBlank(char c) {
    return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

} // namespace

std::size_t KVBQuotedPrintableLength(std::string_view source) {
    std::size_t length = 0;
    Encode(source, [&](std::string_view piece) { length += piece.size(); });
    return length;
}

int KVBQuotedPrintableEncode(std::string_view source, std::span<char> destination, std::size_t& count) {
    count = 0;
    if (destination.size() < KVBQuotedPrintableLength(source) + 1)
        return -1;
    std::size_t pos = 0;
    Encode(source, [&](std::string_view piece) {
        std::copy(piece.begin(), piece.end(), destination.begin() + pos);
        pos += piece.size();
    });
    destination[pos] = '\0';
    count = pos;
    return 0;
}

int KVBQuotedPrintableDecode(std::string_view source, std::span<char> destination, std::size_t& count) {
    count = 0;
    source = source.substr(0, source.find('\0'));
    if (destination.size() < vlm::QuotedPrintableDecodeCapacity(source))
        return -1;
    int result = 0;
    char* out = destination.data();
    std::size_t pos = 0;
    std::size_t lineStart = 0;
    while (lineStart < source.size()) {
        std::size_t lf = source.find('\n', lineStart);
        std::size_t next = lf == std::string_view::npos ? source.size() : lf + 1;
        std::size_t end = next;
        while (end > lineStart && IsTrailingBlank(source[end - 1]))
            --end;
        bool joined = false;
        for (std::size_t i = lineStart; i < end; ++i) {
            // The bytes up to the next "=" go as they are, in one copy.
            const void* found = std::memchr(source.data() + i, '=', end - i);
            const std::size_t escape = found ? static_cast<const char*>(found) - source.data() : end;
            std::memcpy(out + pos, source.data() + i, escape - i);
            pos += escape - i;
            i = escape;
            if (i == end)
                break;
            if (i + 1 == end) {
                joined = true;
            } else if (i + 2 == end) {
                result = -1;
            } else {
                int high = vlm::HexDigitValue(source[i + 1], true);
                int low = vlm::HexDigitValue(source[i + 2], true);
                if (high >= 0 && low >= 0) {
                    out[pos++] = static_cast<char>(high * 16 + low);
                    i += 2;
                } else {
                    out[pos++] = '=';
                    result = -1;
                }
            }
        }
        if (lf != std::string_view::npos && !joined) {
            out[pos++] = '\r';
            out[pos++] = '\n';
        }
        lineStart = next;
    }
    out[pos] = '\0';
    count = pos;
    return result;
}

namespace vlm {

std::size_t QuotedPrintableDecodeCapacity(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    return text.size() + LineFeedCount(text) + 1;
}

std::string QuotedPrintableEncode(std::string_view bytes) {
    std::string text(KVBQuotedPrintableLength(bytes) + 1, '\0');
    std::size_t count = 0;
    KVBQuotedPrintableEncode(bytes, text, count);
    text.resize(count);
    return text;
}

int QuotedPrintableDecode(std::string_view text, std::string& bytes) {
    bytes.assign(QuotedPrintableDecodeCapacity(text), '\0');
    std::size_t count = 0;
    int result = KVBQuotedPrintableDecode(text, bytes, count);
    bytes.resize(count);
    return result;
}

} // namespace vlm
