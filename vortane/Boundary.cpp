#include "vortane/Boundary.h"

#include "vortane/HexDigits.h"

#include <atomic>
#include <random>

namespace vlm {

namespace {
// Nine digits, lowest four bits first, shifting the signed value right after each.
void AppendNibbles(std::string& text, int64_t value) {
    for (int i = 0; i < 9; ++i, value >>= 4)
        text += kUpperHexDigits[value & 0xF];
}
} // namespace

std::string MakeBoundary(int32_t level, int64_t now, uint64_t unique) {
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
    AppendNibbles(boundary, static_cast<int64_t>(unique & 0xFFFFFFFFFull));
    return boundary;
}

std::string MakeBoundary(int32_t level, int64_t now) {
    // An odd step is a bijection on 36 bits: the first 2^36 boundaries of a process all differ.
    constexpr uint64_t kStep = 0x9E3779B97ull;
    static const uint64_t start = std::random_device{}() * 0x100000001ull;
    static std::atomic<uint64_t> counter{0};
    return MakeBoundary(level, now, start + counter.fetch_add(1) * kStep);
}

} // namespace vlm
