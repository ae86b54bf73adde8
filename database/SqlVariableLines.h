// The "SQLVariables" setting of Database Access: lines "variable=column". A line is read as the
// framework's line reader reads it (CR, LF or CR LF ends it; 4095 bytes kept), blanks cut at both ends,
// split at its first "=", both sides cut again; a line with an empty side counts for nothing. The
// column side is compared without regard to case: KVBLoweredColumn gives the form kept.
#pragma once

#include <string>
#include <vector>

struct KVBSqlVariableLine {
    std::string variable;
    std::string column;
};

std::vector<KVBSqlVariableLine> KVBSqlVariableLines(const std::string& text);
std::string KVBLoweredColumn(std::string column);

// The output variables as the rule editor lists them: the text of every line up to its first "=",
// uncut, when not empty; a line without "=" runs on into the following lines up to the next "=".
std::vector<std::string> KVBSqlOutputVariables(const std::string& text);
