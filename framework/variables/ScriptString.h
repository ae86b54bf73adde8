// Stored text written into a rule script as a string value: a double-quoted string literal that the
// script reads back as exactly the UTF-16 text the ANSI text converts to.
#pragma once

#include <string>
#include <string_view>

// text (ANSI) as a double-quoted script string literal of printable ASCII alone: '"' and '\' are
// escaped, as are the line breaks, tabs and other control characters, and every character beyond
// ASCII is written as \uXXXX, so no byte of the text can end the literal, break the line or reach
// the script's parser in an encoding it might read otherwise. A byte that is not UTF-8 comes back as
// that byte when the script hands the string back.
std::string KVBScriptStringLiteral(std::string_view text);
