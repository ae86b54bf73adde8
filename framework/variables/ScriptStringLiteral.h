// A setting's text (a header name, say) written into a rule script as a double-quoted JScript string
// literal, so that no text can end the literal or the statement around it.
#pragma once

#include <string>
#include <string_view>

// The ANSI (UTF-8) text between double quotes: '"' and '\' escaped, control bytes, DEL and the
// two line separators U+2028 and U+2029 (which end a line inside a literal) written as escapes;
// every other byte is kept.
std::string KVBScriptStringLiteral(std::string_view text);
