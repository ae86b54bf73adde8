/*
 * Converts between bytes and Base64 text for single lines: the encoder ends its text with CR LF,
 * and the decoder skips such white space, so it reads the encoder's output back unchanged.
 */
#include "senders/SmtpBase64.h"

#include <array>
#include <cstdint>

namespace smtp_base64 {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit value, with -1 for those outside the alphabet, "=" among them.
constexpr std::array<int8_t, 256> DecodeTable() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = DecodeTable();
} // namespace smtp_base64

std::string KVBBase64EncodeToText(std::string_view bytes) {
    using smtp_base64::kAlphabet;
    std::string text;
    // Rounds up to whole groups and adds the CR LF: 4 bytes need 2 groups, so 8 + 2 = 10.
    text.reserve((bytes.size() + 2) / 3 * 4 + 2);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" gives "TWFu".
        const uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[group >> 18];
        text += kAlphabet[group >> 12 & 63];
        text += kAlphabet[group >> 6 & 63];
        text += kAlphabet[group & 63];
    }
    // One byte left over gives two characters and "==" ("M" becomes "TQ=="), two give three
    // characters and "=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += kAlphabet[group >> 18];
        text += kAlphabet[group >> 12 & 63];
        text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
        text += '=';
    }
    text += "\r\n";
    return text;
}

std::string KVBBase64DecodeToText(std::string_view text) {
    std::string bytes;
    bytes.reserve((text.size() + 3) / 4 * 3);
    uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const int value = smtp_base64::kDecode[static_cast<unsigned char>(c)];
        // Padding or a foreign byte ends the decoding without an error; the bytes gained so far
        // are kept.
        if (value < 0)
            break;
        group = group << 6 | static_cast<uint32_t>(value);
        if (++count == 4) {
            bytes += static_cast<char>(group >> 16);
            bytes += static_cast<char>(group >> 8 & 0xFF);
            bytes += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    // Two characters carry 12 bits, the lowest 4 of them filler: "TQ" is 1232, and 1232 >> 4 is
    // 77, "M". A single leftover character holds too few bits for a byte and is dropped.
    if (count == 2) {
        bytes += static_cast<char>(group >> 4);
    } else if (count == 3) {
        // Three characters carry 18 bits, of which the lowest 2 are filler: "TWE" gives "Ma".
        bytes += static_cast<char>(group >> 10);
        bytes += static_cast<char>(group >> 2 & 0xFF);
    }
    return bytes;
}
