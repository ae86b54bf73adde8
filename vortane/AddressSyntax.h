// Pieces of the address syntax (RFC 5322) shared by the mailbox and the address list readers and
// writers. Each reader starts at its opening byte, moves `at` behind what it read and never past the
// end of the text: an unclosed piece runs to the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm {

// Comments nest; parentheses deeper than this are read as comment text, so hostile nesting costs no
// more than flat text.
inline constexpr int kMaxCommentDepth = 32;

// At '"': the quoted text, each backslash taking the byte after it literally (quoted pairs).
std::string TakeQuotedString(std::string_view text, std::size_t& at);
// At '(': the text inside the outermost parentheses, nested comments kept whole with their
// parentheses, quoted pairs read as in quoted strings.
std::string TakeComment(std::string_view text, std::size_t& at);
// At '<': the text up to the next '>', stepping over that '>'.
std::string_view TakeAngleAddress(std::string_view text, std::size_t& at);

// The text before its first zero byte: texts arriving from outside are read as terminated strings.
std::string_view UpToZero(std::string_view text);
// Without TAB, space, CR and LF at either end.
std::string_view TrimBlanks(std::string_view text);
bool HasEightBitByte(std::string_view text);

// Appends text as a quoted string: '"' and '\' escaped, every run of CR and LF turned into one space.
void AppendQuotedString(std::string& field, std::string_view text);
// Appends the text of a quoted string read from an address: as it stands when it is dot-atom text
// (runs of atext and bytes above 0x7F joined by single dots, RFC 5322 3.2.3), else quoted as above,
// so "john"@host gives john@host and "a@b"@host keeps its quotes.
void AppendLocalPart(std::string& address, std::string_view text);

} // namespace vlm
