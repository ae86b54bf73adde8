// The POP3 command words as the broker reads a client's lines, at login and in the session, and as
// every log shows them: one table, one rule for letter case (ASCII only), one mask for secrets.
#pragma once

#include <string_view>

enum class KVBPOP3Word { None, User, Pass, Quit, Stat, List, Retr, Dele, Noop, Rset, Uidl, Top };

// What a log shows in place of a PASS line.
inline constexpr std::string_view kKVBMaskedPass = "PASS *****";

// The command word line begins with, in any case, compared over the word's length only: "noopx" is
// NOOP, as the session reads its commands.
KVBPOP3Word KVBPOP3WordOf(std::string_view line);

// Whether line is word and nothing else, or word and a blank before the rest, in any case: the login's
// stricter reading, so "USERx" names no user.
bool KVBIsPOP3Command(std::string_view line, KVBPOP3Word word);

// line as a log may show it: a line whose first word, blanks before it skipped, begins PASS or AUTH
// in any case is "PASS *****" or "AUTH *****", so no password reaches a log.
std::string_view KVBPOP3LoggedLine(std::string_view line);

// The password of a PASS line: what follows its first five characters, blanks at both ends removed.
std::string_view KVBPOP3PassArgument(std::string_view passLine);
