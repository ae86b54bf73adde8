#include "programs/ResultFormat.h"

#include <boost/format.hpp>

#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace result_format {

// The conversions of a format, near enough to Boost.Format's reading to tell whether all of them are
// integer ones: "%%" is a percent sign; "%|spec|", "%N%" and "%" [N$] flags width [.precision] [size]
// type.
struct Conversions {
    int count = 0;
    bool allIntegral = true;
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
    return std::string_view("hlLqjzwI").find(c) != std::string_view::npos;
}
// What may stand between a directive's "%" and its type: the bracket, the argument number and "$",
// flags, "*", the width and ".".
bool MayPrecedeNumber(char c) {
    return IsAsciiDigit(c) || std::string_view("|$-=_ +#'.*").find(c) != std::string_view::npos;
}

// Calls directive(first, last, type) for each directive of format as Boost.Format reads it: its bytes
// after the "%" are [first, last], type its conversion letter or 0.
template <class F> void ForEachDirective(std::string_view format, F directive) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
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
            // Only "%N%" ends at a percent sign; any other stops before the next directive.
            const std::string_view between = format.substr(i + 1, end - i - 1);
            if (type == 0 && end < format.size() &&
                (between.empty() || between.find_first_not_of("0123456789") != std::string_view::npos))
                --end;
        }
        directive(i + 1, std::min(end, format.size() - 1), type);
        i = end;
    }
}

Conversions Scan(std::string_view format) {
    Conversions found;
    ForEachDirective(format, [&found](std::size_t, std::size_t, char type) {
        ++found.count;
        found.allIntegral = found.allIntegral && IsIntegralType(type);
    });
    return found;
}

// Whether a number above the limit stands inside a directive, where Boost.Format may read it as an
// argument number, width or precision: it reads such numbers into an int, unchecked, and pads or sizes
// its tables by them. Text after an escaped "%%" is no directive.
bool HasLargeNumber(std::string_view format) {
    bool large = false;
    ForEachDirective(format, [&](std::size_t first, std::size_t last, char) {
        long number = 0;
        for (std::size_t i = first; i <= last && i < format.size(); ++i) {
            if (IsAsciiDigit(format[i]))
                number = std::min<long>(number * 10 + (format[i] - '0'), kKVBMaxResultFormatNumber + 1L);
            else
                number = 0;
            large = large || number > kKVBMaxResultFormatNumber;
        }
    });
    return large;
}

// Whether a "%T" directive takes "%" as its fill character: Boost.Format's first pass, which sizes its
// table of directives, reads that "%" as the start of the next one and the table overflows. Errs towards
// refusing: any "T%" after a "%" with nothing but directive characters between.
bool HasPercentFill(std::string_view format) {
    bool afterPercent = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == 'T' && afterPercent && i + 1 < format.size() && format[i + 1] == '%')
            return true;
        if (c == '%')
            afterPercent = true;
        else if (!MayPrecedeNumber(c) && !IsSizeLetter(c) && c != 'T')
            afterPercent = false;
    }
    return false;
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
    if (result_format::HasLargeNumber(format))
        throw std::length_error("A number in the format is above " +
                                std::to_string(kKVBMaxResultFormatNumber) + ".");
    if (result_format::HasPercentFill(format))
        throw std::invalid_argument("A tabulation in the format fills with '%'.");
    const result_format::Conversions conversions = result_format::Scan(format);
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
