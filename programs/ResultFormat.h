// The Calculator's result text: the value formatted by Boost.Format under the user's format string,
// in the classic locale.
//
// A value that is a whole number within the 64-bit range is handed over as an integer when every
// conversion of the format is d, i, u, x, X or o, so "%d" of 1234567 prints 1234567 and "0x%08x" of
// 255 prints 0x000000ff; any other value or format gets the double ("%d" of 3.5 prints 3.5).
// Boost.Format's errors (an ill-formed format, more or fewer conversions than the one value) raise
// exceptions derived from std::exception, and so do formats Boost.Format must not see: one over the
// limits below, and one whose "%T" tabulation fills with "%", on which its parse writes past its table.
#pragma once

#include <cstddef>
#include <string>

// A format is one line that places one value; a longer text is no format.
inline constexpr std::size_t kKVBMaxResultFormat = 64 * 1024;
// A width, precision or argument number above this is no layout of one value: Boost.Format would pad
// to it or size its tables by it.
inline constexpr int kKVBMaxResultFormatNumber = 1024;

std::string KVBFormatResult(const std::string& format, double value);
