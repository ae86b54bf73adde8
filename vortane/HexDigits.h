// The "=" escapes shared by the quoted-printable and Q encodings: upper-case digits on output.
#pragma once

namespace vlm {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Value 0..15 of a hexadecimal digit, or -1. Lower-case letters count only when lowerToo is set.
constexpr int HexDigitValue(unsigned char c, bool lowerToo) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (lowerToo && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace vlm
