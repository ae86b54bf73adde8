// The Calculator's result text: Boost.Format over the value, with whole values handed to the integer
// conversions as integers.
#include "programs/ResultFormat.h"

#include <boost/format.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace result_format_test {

std::optional<std::string> Formatted(const std::string& format, double value) {
    try {
        return KVBFormatResult(format, value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TEST(ResultFormatTest, Conversions) {
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%d", 0, "0"},
        {"%d", 3.5, "3.5"},
        {"%d", 1234567, "1234567"},
        {"%d", -42, "-42"},
        {"%d", -0.0, "0"},
        {"%05d", 42, "00042"},
        {"$%d", 42, "$42"},
        {"0x%08x", 255, "0x000000ff"},
        {"%X", 255, "FF"},
        {"%o", 8, "10"},
        {"%u", 7, "7"},
        {"%i", 7, "7"},
        {"%+d", 5, "+5"},
        {"%d", 9007199254740993.0, "9007199254740992"},
        // Beyond 64 bits, or not whole: the double, also under an integer conversion.
        {"%d", 1e20, "1e+20"},
        {"%x", 3.5, "3.5"},
        {"%.2f", 3.14159, "3.14"},
        {"%s", 42, "42"},
        {"%1%", 42, "42"},
        {"%|5|", 42, "   42"},
        {"%|05d|", 42, "00042"},
        {"%1$d and %1$05d", 42, "42 and 00042"},
        // A conversion other than an integer one makes the value a double for all of them.
        {"%1$d or %1$.1f", 2, "2 or 2.0"},
        {"100%%: %d", 7, "100%: 7"},
        // After an escaped percent sign a number is text, however large.
        {"%d%% 2000", 5, "5% 2000"},
        {"%%%d%% of 99999 units", 5, "%5% of 99999 units"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(std::optional<std::string>(c.text), Formatted(c.format, c.value));
    }
}

TEST(ResultFormatTest, FormatsWithoutOnePlaceForTheValueFail) {
    for (const char* format : {"", "plain text", "%d %d", "%", "%1$d %2$d"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(std::nullopt, Formatted(format, 1));
    }
    EXPECT_THROW(KVBFormatResult("%d %d", 1), boost::io::too_few_args);
    EXPECT_THROW(KVBFormatResult("none", 1), boost::io::too_many_args);
}

TEST(ResultFormatTest, WidthsAndLengthsAreBounded) {
    const std::string wide = "%" + std::to_string(kKVBMaxResultFormatNumber) + "d";
    EXPECT_EQ(static_cast<std::size_t>(kKVBMaxResultFormatNumber), KVBFormatResult(wide, 1).size());
    for (const std::string& format :
         {"%" + std::to_string(kKVBMaxResultFormatNumber + 1) + "d", std::string("%2000000000d"),
          std::string("%.99999f"), std::string("%99999$d"), std::string("%|99999999|"),
          std::string("%- +#'=_0*.99999f"), std::string("%ld%1%%5555555555d"),
          std::string("%t)%5555555555 1"), std::string("100% 99999 items"),
          // The "%" that ends "%1%" starts the next directive, which is no escape.
          std::string("%1%% 2000")}) {
        SCOPED_TRACE(format);
        EXPECT_THROW(KVBFormatResult(format, 1), std::length_error);
    }
    EXPECT_THROW(KVBFormatResult("%d" + std::string(kKVBMaxResultFormat, ' '), 1), std::length_error);
    // A "%" as the fill of a tabulation would overrun Boost.Format's table of directives.
    for (const char* format : {"% T%%%%%%%% x", "%T%%%%", "%|5T%%%d|"}) {
        SCOPED_TRACE(format);
        EXPECT_THROW(KVBFormatResult(format, 1), std::invalid_argument);
    }
    EXPECT_EQ("VAT% 5", KVBFormatResult("VAT%% %d", 5));
    // Digits in the plain text are no width.
    EXPECT_EQ("Order 123456789: 5", KVBFormatResult("Order 123456789: %d", 5));
    EXPECT_EQ("5 of 123456789", KVBFormatResult("%d of 123456789", 5));
    // Scanning stays linear in a format full of numbers.
    std::string numbers = "%d";
    while (numbers.size() < kKVBMaxResultFormat - 8)
        numbers += " 99999";
    EXPECT_EQ(numbers.size() - 1, KVBFormatResult(numbers, 5).size());
}

} // namespace result_format_test
