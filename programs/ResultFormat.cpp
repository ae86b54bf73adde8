#include "programs/ResultFormat.h"

#include <boost/format.hpp>

#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace result_format {

// The conversions of a format as Boost.Format reads them: "%%" is a percent sign; "%|spec|",
// "%N%" and "%" [N$] flags width [.precision] [size] type.
struct Conversions {
    int count = 0;
    bool allIntegral = true;
    long largestNumber = 0;
};

bool IsIntegralType(char c) {
    return std::string_view("diuxXo").find(c) != std::string_view::npos;
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Letters Boost.Format skips as argument sizes.
bool IsSizeLetter(char c) {
    return std::string_view("hlLqjzt").find(c) != std::string_view::npos;
}

void NoteNumbers(std::string_view spec, Conversions& found) {
    long number = 0;
    for (const char c : spec) {
        if (IsAsciiDigit(c)) {
            number = std::min<long>(number * 10 + (c - '0'), kKVBMaxResultFormatNumber + 1L);
            found.largestNumber = std::max(found.largestNumber, number);
        } else {
            number = 0;
        }
    }
}

Conversions Scan(std::string_view format) {
    Conversions found;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        ++found.count;
        std::size_t end = i + 1;
        char type = 0;
        if (end < format.size() && format[end] == '|') {
            const std::size_t close = format.find('|', end + 1);
            end = close == std::string_view::npos ? format.size() : close;
            for (std::size_t j = i + 2; j < end; ++j)
                if (IsAsciiLetter(format[j]) && !IsSizeLetter(format[j]))
                    type = format[j];
        } else {
            while (end < format.size() && format[end] != '%' &&
                   (!IsAsciiLetter(format[end]) || IsSizeLetter(format[end])))
                ++end;
            if (end < format.size() && format[end] != '%')
                type = format[end];
        }
        NoteNumbers(format.substr(i + 1, end - i), found);
        found.allIntegral = found.allIntegral && IsIntegralType(type);
        i = std::min(end, format.size());
    }
    return found;
}

// Whole and within [-2^63, 2^63).
bool FitsInteger(double value) {
    return std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

} // namespace result_format

std::string KVBFormatResult(const std::string& format, double value) {
    if (format.size() > kKVBMaxResultFormat)
        throw std::length_error("The format is longer than " + std::to_string(kKVBMaxResultFormat) +
                                " bytes.");
    const result_format::Conversions conversions = result_format::Scan(format);
    if (conversions.largestNumber > kKVBMaxResultFormatNumber)
        throw std::length_error("A number in the format is above " +
                                std::to_string(kKVBMaxResultFormatNumber) + ".");
    boost::format formatter(format, std::locale::classic());
    if (conversions.count > 0 && conversions.allIntegral && result_format::FitsInteger(value))
        formatter % static_cast<long long>(value);
    else
        formatter % value;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << formatter;
    return text.str();
}
