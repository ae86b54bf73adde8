// A setting's text written into a rule script as a double-quoted JScript string literal, so that a
// header name or any other stored text stays one string whatever bytes it holds: a quote or a
// backslash cannot end the literal early, and no byte can break the line.
//
// The text is ANSI (UTF-8 here): '"' and '\' get a backslash, LF, CR and TAB become \n, \r and \t, the
// other control bytes and DEL \u00XX, and the line separators U+2028 and U+2029 (which end a line
// inside a literal in older dialects) \u2028 and \u2029. Every other byte is copied as it is.
#pragma once

#include <string>
#include <string_view>

// The literal, quotes included.
std::string KVBScriptStringLiteral(std::string_view text);
