// The character classes of IMAP responses (RFC 3501 section 9) and the forms in which a command
// argument can travel, shared by the engine's reader and its command writer.
#pragma once

#include "platform/win32/AsciiCase.h"

#include <string>
#include <string_view>

namespace imap {

// RFC 3501 ASTRING-CHAR: printable ASCII but "(", ")", "{", "%", "*", the double quote and the
// backslash; "[" and "]" belong to it. Control characters and 8-bit bytes belong to no class.
bool IsAstringChar(unsigned char c);
bool IsDigit(unsigned char c);
bool IsLetter(unsigned char c);

// How an argument travels: as it is (an atom), as a quoted string with "\" before each double
// quote and backslash, or as a literal ("{n}" CR LF, the server's continuation, then the bytes),
// which alone carries 8-bit bytes and NUL. CR and LF travel in no form here: a command with
// them is refused before anything is sent.
enum class ArgumentForm { Atom, Quoted, Literal, Refused };

// The lightest form that carries text; Atom only when allowAtom and the text is a non-empty run
// of ASTRING-CHARs.
ArgumentForm FormOf(std::string_view text, bool allowAtom);
// text between double quotes, escaped.
std::string Quoted(std::string_view text);

} // namespace imap
