#include "framework/persistence/NameCrc32.h"

#include <array>

namespace {
// Built at compile time, so no thread ever sees it half made.
constexpr std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();
} // namespace

LONG KVBNameCRC32(const char* name) {
    if (!name)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (const char* p = name; *p; ++p)
        crc = kTable[(crc ^ static_cast<uint8_t>(*p)) & 0xFF] ^ (crc >> 8);
    return static_cast<LONG>(~crc);
}
