#include "platform/win32/ValidUtf8.h"

#include "platform/win32/CodePage.h"

namespace {

// Windows-1252's characters for the bytes 0x80..0x9F; its five unassigned bytes stand for the C1
// controls, as Windows converts them. 0xA0..0xFF are Latin-1's.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Where the first byte that is no part of valid UTF-8 stands, from `from` on; npos when there is none.
std::size_t FirstStrayByte(std::string_view bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t n = vlm::Utf8SequenceLength(bytes, i, code);
        if (n == 0)
            return i;
        i += n;
    }
    return std::string_view::npos;
}

} // namespace

namespace vlm {

bool IsValidUtf8(std::string_view bytes) {
    return FirstStrayByte(bytes, 0) == std::string_view::npos;
}

std::string ValidUtf8(std::string bytes) {
    std::size_t stray = FirstStrayByte(bytes, 0);
    if (stray == std::string::npos)
        return bytes;
    std::string valid(bytes, 0, stray);
    for (std::size_t i = stray; i < bytes.size();) {
        const std::size_t next = FirstStrayByte(bytes, i);
        if (next != i) {
            valid.append(bytes, i, next == std::string::npos ? std::string::npos : next - i);
            if (next == std::string::npos)
                break;
            i = next;
        }
        const auto byte = static_cast<unsigned char>(bytes[i++]);
        const char16_t c = byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
        if (c < 0x800) {
            valid += static_cast<char>(0xC0 | (c >> 6));
        } else {
            valid += static_cast<char>(0xE0 | (c >> 12));
            valid += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        valid += static_cast<char>(0x80 | (c & 0x3F));
    }
    return valid;
}

} // namespace vlm
