#include "platform/com/NumberText.h"

#include <charconv>
#include <limits>

namespace vlm {
namespace {
// Exponents beyond this already over- or underflow every type; clamping keeps the sum in an int.
constexpr int kExponentLimit = 100000;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

int RadixDigit(char16_t c, int radix) {
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
    return v < radix ? v : -1;
}

HRESULT ParseRadix(std::u16string_view text, int radix, NumberText& out) {
    if (text.empty())
        return DISP_E_TYPEMISMATCH;
    const unsigned shift = radix == 16 ? 4 : 3;
    uint64_t bits = 0;
    bool overflow = false;
    for (char16_t c : text) {
        int d = RadixDigit(c, radix);
        if (d < 0)
            return DISP_E_TYPEMISMATCH;
        if (bits >> (64 - shift))
            overflow = true;
        bits = bits << shift | static_cast<uint64_t>(d);
    }
    if (overflow)
        return DISP_E_OVERFLOW;
    out.radix = true;
    out.bits = bits;
    return S_OK;
}

std::u16string Widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}
} // namespace

std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

HRESULT ParseNumberText(std::u16string_view text, NumberText& out) {
    out = NumberText{};
    text = TrimBlanks(text);
    if (text.size() >= 2 && text[0] == u'&') {
        char16_t kind = text[1];
        if (kind == u'H' || kind == u'h')
            return ParseRadix(text.substr(2), 16, out);
        if (kind == u'O' || kind == u'o')
            return ParseRadix(text.substr(2), 8, out);
        return DISP_E_TYPEMISMATCH;
    }
    std::size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        out.negative = text[i++] == u'-';
    std::string digits;
    int fractionDigits = 0;
    bool point = false;
    bool anyDigit = false;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (IsDigit(c)) {
            anyDigit = true;
            if (c == u'0' && digits.empty()) {
                // Leading zeros carry no value but still shift a fraction.
                if (point)
                    ++fractionDigits;
                continue;
            }
            digits.push_back(static_cast<char>(c));
            if (point)
                ++fractionDigits;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return DISP_E_TYPEMISMATCH;
    int exponent = 0;
    if (i < text.size() && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            negativeExponent = text[i++] == u'-';
        if (i == text.size() || !IsDigit(text[i]))
            return DISP_E_TYPEMISMATCH;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            if (exponent < kExponentLimit)
                exponent = exponent * 10 + (text[i] - u'0');
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != text.size())
        return DISP_E_TYPEMISMATCH;
    std::size_t significant = digits.find_last_not_of('0');
    if (significant == std::string::npos) {
        out.negative = false;
        return S_OK;
    }
    int trailingZeros = static_cast<int>(digits.size() - 1 - significant);
    digits.resize(significant + 1);
    out.digits = std::move(digits);
    long long total = static_cast<long long>(exponent) - fractionDigits + trailingZeros;
    if (total > kExponentLimit)
        total = kExponentLimit;
    if (total < -kExponentLimit - static_cast<long long>(out.digits.size()))
        total = -kExponentLimit - static_cast<long long>(out.digits.size());
    out.exponent = static_cast<int>(total);
    return S_OK;
}

bool RoundNumberText(const NumberText& number, int scale, uint64_t& magnitude) {
    magnitude = 0;
    if (number.radix) {
        uint64_t factor = 1;
        for (int i = 0; i < scale; ++i)
            factor *= 10;
        if (number.bits > std::numeric_limits<uint64_t>::max() / factor)
            return false;
        magnitude = number.bits * factor;
        return true;
    }
    const std::string& digits = number.digits;
    if (digits.empty())
        return true;
    const long long exponent = static_cast<long long>(number.exponent) + scale;
    // Digits left of the decimal point once scaled.
    const long long whole = static_cast<long long>(digits.size()) + exponent;
    if (whole > 20)
        return false;
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    for (long long i = 0; i < whole; ++i) {
        uint64_t d = i < static_cast<long long>(digits.size()) ? static_cast<uint64_t>(digits[i] - '0') : 0;
        if (magnitude > (max - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
    }
    if (exponent >= 0 || whole < 0)
        return true;
    // The first dropped digit decides; a 5 with nothing after it is a tie, which goes to even.
    char first = digits[static_cast<std::size_t>(whole)];
    bool more = digits.size() > static_cast<std::size_t>(whole) + 1;
    bool up = first > '5' || (first == '5' && (more || (magnitude & 1)));
    if (up) {
        if (magnitude == max)
            return false;
        ++magnitude;
    }
    return true;
}

HRESULT NumberTextToDouble(const NumberText& number, double& out) {
    if (number.radix) {
        out = static_cast<double>(number.bits);
        return S_OK;
    }
    if (number.digits.empty()) {
        out = 0;
        return S_OK;
    }
    std::string text = number.digits + "e" + std::to_string(number.exponent);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        if (static_cast<long long>(number.digits.size()) + number.exponent > 0)
            return DISP_E_OVERFLOW;
        value = 0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    out = number.negative ? -value : value;
    return S_OK;
}

std::u16string FormatReal(double value, int significantDigits) {
    if (value == 0)
        return u"0";
    char buf[64];
    char* end =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significantDigits).ptr;
    std::u16string text = Widen(std::string_view(buf, end - buf));
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

std::u16string FormatCurrency(int64_t scaled) {
    bool negative = scaled < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::u16string text = negative ? u"-" : u"";
    text += FormatInteger(false, magnitude / 10000);
    if (unsigned fraction = static_cast<unsigned>(magnitude % 10000)) {
        text += u'.';
        for (unsigned unit = 1000; fraction; unit /= 10) {
            text += static_cast<char16_t>(u'0' + fraction / unit);
            fraction %= unit;
        }
    }
    return text;
}

std::u16string FormatInteger(bool negative, uint64_t magnitude) {
    char buf[24];
    char* end = std::to_chars(buf, buf + sizeof buf, magnitude).ptr;
    std::u16string text = negative && magnitude ? u"-" : u"";
    text += Widen(std::string_view(buf, end - buf));
    return text;
}
} // namespace vlm
