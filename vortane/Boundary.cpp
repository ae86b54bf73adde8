#include "vortane/Boundary.h"

#include "vortane/HexDigits.h"

#include <random>

namespace vlm {

namespace {
// Nine digits, lowest four bits first, shifting the signed value right after each.
void AppendNibbles(std::string& text, int64_t value) {
    for (int i = 0; i < 9; ++i, value >>= 4)
        text += kUpperHexDigits[value & 0xF];
}
} // namespace

std::string MakeBoundary(int32_t level, int64_t now) {
    std::string boundary = "----=_NextPart_";
    const int32_t group = level % 1000;
    boundary += static_cast<char>('0' + group / 100);
    boundary += static_cast<char>('0' + group / 10 % 10);
    boundary += static_cast<char>('0' + group % 10);
    boundary += '_';
    for (int64_t digits = now, i = 0; i < 4; ++i, digits /= 10)
        boundary += static_cast<char>('0' + (digits % 10 + 10) % 10);
    boundary += '_';
    AppendNibbles(boundary, now);
    boundary += '.';
    std::minstd_rand generator(static_cast<std::uint_fast32_t>(now));
    const int64_t first = generator() % 32768;
    const int64_t second = generator() % 32768;
    AppendNibbles(boundary, first * second);
    return boundary;
}

} // namespace vlm
