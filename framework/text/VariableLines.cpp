/*
 * Splits the list in one pass, with open recording that the unfinished line has had a character
 * other than CR, even one cut off by maxLine.
 */
#include "framework/text/VariableLines.h"

std::vector<std::string> KVBSplitVariableLines(std::string_view list, std::size_t maxLine) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (char c : list) {
        if (c == '\n') {
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is emptied before reuse.
            line.clear();
            open = false;
        } else if (c != '\r') {
            if (line.size() < maxLine)
                line += c;
            open = true;
        }
    }
    if (open)
        lines.push_back(std::move(line));
    return lines;
}
