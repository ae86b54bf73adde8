// A command line as the platform reads one: the program's name first (up to the next blank, or between
// quotes with no escapes), then the arguments split at blanks and tabs, where quotes group blanks into
// an argument, 2n backslashes before a quote give n backslashes and a grouping quote, 2n+1 give n
// backslashes and a literal quote, and "" inside a quoted stretch gives a literal quote. Backslashes
// anywhere else are plain characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlm {

// The program's name and its arguments; empty for a line of blanks only.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The text to splice into a command line, inside or outside quotes the user wrote, so that it reads back
// as the same characters and can neither end those quotes nor start an argument of its own: quotes are
// escaped, backslashes before a quote or at the end doubled, and blanks outside quotes protected.
std::string EscapeCommandLineText(std::string_view text, bool insideQuotes);

} // namespace vlm
