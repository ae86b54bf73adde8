/*
 * Splits a text into lines without carriage returns, each cut to maxLine bytes; "a\r\n\nb\n" gives
 * "a", "" and "b", as a final newline adds no empty line.
 */
#include "programs/ScriptVariableLines.h"

#include <algorithm>

std::vector<std::string> KVBSplitVariableLines(std::string_view list, std::size_t maxLine) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find('\n', at);
        if (end == std::string_view::npos)
            end = list.size();
        std::string line(list.substr(at, end - at));
        std::erase(line, '\r');
        if (line.size() > maxLine)
            line.resize(maxLine);
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}
