#include "vortane/Base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNoValue = -1;

constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(kNoValue);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return values;
}();

constexpr std::size_t kLineLength = 76;

std::size_t Groups(std::size_t n) {
    return n / 3 + (n % 3 != 0);
}

std::size_t BrokenCapacity(std::size_t n) {
    std::size_t g = Groups(n);
    return 4 * g + 8 * g / kLineLength + 3;
}

// Writes every group, calling afterGroup after each complete one (where a line may end); returns the
// position reached.
template <typename AfterGroup>
std::size_t EncodeGroups(std::string_view source, char* out, AfterGroup afterGroup) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(source[i]); };
    std::size_t pos = 0;
    std::size_t i = 0;
    for (; i + 3 <= source.size(); i += 3) {
        unsigned b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
        out[pos++] = kAlphabet[b0 >> 2];
        out[pos++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[pos++] = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out[pos++] = kAlphabet[b2 & 63];
        afterGroup(pos);
    }
    std::size_t rest = source.size() - i;
    if (rest == 1) {
        unsigned b0 = byte(i);
        out[pos++] = kAlphabet[b0 >> 2];
        out[pos++] = kAlphabet[(b0 & 3) << 4];
        out[pos++] = '=';
        out[pos++] = '=';
    } else if (rest == 2) {
        unsigned b0 = byte(i), b1 = byte(i + 1);
        out[pos++] = kAlphabet[b0 >> 2];
        out[pos++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[pos++] = kAlphabet[(b1 & 15) << 2];
        out[pos++] = '=';
    }
    return pos;
}

} // namespace

bool KVBBase64Check(unsigned char c) {
    return kValues[c] != kNoValue;
}

int KVBBase64Encode(std::string_view source, std::span<char> destination, std::size_t& count) {
    count = 0;
    if (destination.size() < BrokenCapacity(source.size()))
        return -1;
    char* out = destination.data();
    std::size_t column = 0;
    std::size_t pos = EncodeGroups(source, out, [&](std::size_t& at) {
        column += 4;
        if (column == kLineLength) {
            out[at++] = '\r';
            out[at++] = '\n';
            column = 0;
        }
    });
    out[pos++] = '\r';
    out[pos++] = '\n';
    out[pos] = '\0';
    count = pos;
    return 0;
}

int KVBBase64EncodeNoBreaks(std::string_view source, std::span<char> destination, std::size_t& count) {
    count = 0;
    if (destination.size() < 4 * Groups(source.size()) + 1)
        return -1;
    std::size_t pos = EncodeGroups(source, destination.data(), [](std::size_t&) {});
    destination[pos] = '\0';
    count = pos;
    return 0;
}

int KVBBase64Decode(std::string_view source, std::span<char> destination, std::size_t& count) {
    count = 0;
    if (destination.size() < 3 * ((source.size() + 3) / 4))
        return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(source.data());
    const std::size_t size = source.size();
    char* out = destination.data();
    std::size_t pos = 0;
    std::size_t i = 0;
    bool padded = false;
    while (!padded && i < size) {
        // Between groups, bytes that are neither alphabet nor "=" (line breaks) are passed over, and
        // four alphabet characters in a row, the bulk of a body, make a group without further checks.
        while (i < size && kValues[in[i]] == kNoValue && in[i] != '=')
            ++i;
        for (; i + 4 <= size; i += 4) {
            const int a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]],
                      d = kValues[in[i + 3]];
            if ((a | b | c | d) < 0)
                break;
            const auto group = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
            out[pos] = static_cast<char>(group >> 16);
            out[pos + 1] = static_cast<char>(group >> 8);
            out[pos + 2] = static_cast<char>(group);
            pos += 3;
        }
        if (i < size && kValues[in[i]] == kNoValue && in[i] != '=')
            continue;
        unsigned v[4];
        int taken = 0;
        while (taken < 4 && i < size) {
            unsigned char c = in[i++];
            if (c == '=') {
                padded = true;
                break;
            }
            if (kValues[c] != kNoValue)
                v[taken++] = static_cast<unsigned>(kValues[c]);
        }
        if (taken >= 2)
            out[pos++] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
        if (taken >= 3)
            out[pos++] = static_cast<char>((v[1] << 4) | (v[2] >> 2));
        if (taken == 4)
            out[pos++] = static_cast<char>((v[2] << 6) | v[3]);
        else
            break;
    }
    count = pos;
    return 0;
}

namespace vlm {

std::string Base64Encode(std::string_view bytes) {
    std::string text(BrokenCapacity(bytes.size()), '\0');
    std::size_t count = 0;
    KVBBase64Encode(bytes, text, count);
    text.resize(count);
    return text;
}

std::string Base64EncodeNoBreaks(std::string_view bytes) {
    std::string text(4 * Groups(bytes.size()) + 1, '\0');
    std::size_t count = 0;
    KVBBase64EncodeNoBreaks(bytes, text, count);
    text.resize(count);
    return text;
}

std::string Base64Decode(std::string_view text) {
    std::string bytes(3 * ((text.size() + 3) / 4), '\0');
    std::size_t count = 0;
    KVBBase64Decode(text, bytes, count);
    bytes.resize(count);
    return bytes;
}

} // namespace vlm
