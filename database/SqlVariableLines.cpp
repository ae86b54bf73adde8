/*
 * Reads text made of variable=column lines in two separate ways, and lowers column names.
 * KVBSqlVariableLines trims blanks and drops a line that lacks either side, while
 * KVBSqlOutputVariables takes just the names before "=", with their blanks as they stand.
 */
#include "database/SqlVariableLines.h"

#include <cctype>

namespace sql_variable_lines {

constexpr std::size_t kMaxSettingLine = 4095;

std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace sql_variable_lines

std::vector<KVBSqlVariableLine> KVBSqlVariableLines(const std::string& text) {
    std::vector<KVBSqlVariableLine> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", i);
        // A line counts up to 4095 bytes; the rest of a longer one is dropped, since i moves on
        // from the real end of the line.
        const std::string line = sql_variable_lines::TrimBlanks(
            text.substr(i, std::min(end == std::string::npos ? text.size() - i : end - i,
                                    sql_variable_lines::kMaxSettingLine)));
        // The first "=" splits the line, so " x = a=b " gives x and a=b.
        if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            KVBSqlVariableLine entry{sql_variable_lines::TrimBlanks(line.substr(0, equals)),
                                     sql_variable_lines::TrimBlanks(line.substr(equals + 1))};
            if (!entry.variable.empty() && !entry.column.empty())
                lines.push_back(std::move(entry));
        }
        if (end == std::string::npos)
            break;
        // CR LF is one line break and is stepped over as a whole.
        i = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::string KVBLoweredColumn(std::string column) {
    for (char& c : column)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return column;
}

std::vector<std::string> KVBSqlOutputVariables(const std::string& text) {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t equals = text.find('=', i);
        if (equals == std::string::npos)
            break;
        if (equals > i)
            names.push_back(text.substr(i, equals - i));
        // The search for the line's end begins at the "=", so "x=a=b" gives just x.
        const std::size_t end = text.find_first_of("\r\n", equals);
        if (end == std::string::npos)
            break;
        i = text.find_first_not_of("\r\n", end);
        if (i == std::string::npos)
            break;
    }
    return names;
}
