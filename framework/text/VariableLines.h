// A list of variable names, one a line, taken apart: lines end at a line feed, a carriage return is no
// part of a line, and what follows the last line feed is a line only when it holds more than carriage
// returns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Every line, empty ones included, each cut to maxLine characters (the rest of a longer line is
// skipped).
std::vector<std::string> KVBSplitVariableLines(std::string_view list, std::size_t maxLine);
