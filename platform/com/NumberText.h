// Numbers as automation text, read and written without any locale: "." is the decimal point,
// there is no digit grouping.
#pragma once

#include "platform/com/HResult.h"

#include <string>
#include <string_view>

namespace vlm {
// A number read from text: decimal digits times a power of ten, or the bit pattern of a &H/&O form.
struct NumberText {
    bool negative = false;
    bool radix = false; // &H (hex) or &O (octal): the value is `bits`, with no sign
    uint64_t bits = 0;
    std::string digits; // significant digits, no leading or trailing zeros; empty for zero
    int exponent = 0;   // the value is digits × 10^exponent
};

// Accepts blanks around the number, a leading sign, digits with one decimal point (".5" and "5."
// too), an exponent "E±n", or "&Hhex" / "&Ooctal". DISP_E_TYPEMISMATCH for any other text (empty
// text included), DISP_E_OVERFLOW for a &H/&O value wider than 64 bits.
HRESULT ParseNumberText(std::u16string_view text, NumberText& out);

// The magnitude of value × 10^scale rounded half to even; false when it needs more than 64 bits.
bool RoundNumberText(const NumberText& number, int scale, uint64_t& magnitude);

// The nearest double; DISP_E_OVERFLOW beyond its range, 0 below its smallest magnitude.
HRESULT NumberTextToDouble(const NumberText& number, double& out);

// "%.nG" of the C runtime: up to `significantDigits` digits, trailing zeros dropped, an exponent
// ("1E+20", "1.5E-07") only below 1E-4 or from 10^significantDigits up. -0 is written "0".
std::u16string FormatReal(double value, int significantDigits);

// Currency (an integer scaled by 10,000) with up to four decimals, trailing zeros dropped.
std::u16string FormatCurrency(int64_t scaled);

std::u16string FormatInteger(bool negative, uint64_t magnitude);

// ASCII blanks: space, tab, CR, LF, vertical tab, form feed.
constexpr bool IsBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
std::u16string_view TrimBlanks(std::u16string_view text);
} // namespace vlm
