// A text from the settings written into a rule script as a double-quoted string literal, so that the
// script compiles whatever the text holds and hands the script's callee the same text back.
//
// Escaped: '"', '\', the line ends and every other control character, U+2028 and U+2029 (line ends
// inside a literal for the language), and every surrogate code unit, so that a lone one (a byte
// that was no UTF-8 in the ANSI form) reaches the script engine as plain ASCII and comes back as
// the same code unit.
#pragma once

#include <string>
#include <string_view>

std::u16string KVBScriptStringLiteral(std::u16string_view text);
