/*
 * Matches the start of a client's line against one table of spellings. KVBPOP3WordOf takes the
 * first spelling the line begins with, while KVBIsPOP3Command looks up the spelling of one word
 * and also checks what follows it. The logging and password functions work on the line alone and
 * need no table.
 */
#include "framework/text/POP3Words.h"

#include "platform/win32/AsciiCase.h"

#include <array>
#include <utility>

namespace {

// No spelling begins another, so the order of the entries decides nothing.
constexpr std::array<std::pair<std::string_view, KVBPOP3Word>, 11> kPOP3Words{{
    {"USER", KVBPOP3Word::User},
    {"PASS", KVBPOP3Word::Pass},
    {"QUIT", KVBPOP3Word::Quit},
    {"STAT", KVBPOP3Word::Stat},
    {"LIST", KVBPOP3Word::List},
    {"RETR", KVBPOP3Word::Retr},
    {"DELE", KVBPOP3Word::Dele},
    {"NOOP", KVBPOP3Word::Noop},
    {"RSET", KVBPOP3Word::Rset},
    {"UIDL", KVBPOP3Word::Uidl},
    {"TOP", KVBPOP3Word::Top},
}};

constexpr std::string_view kMaskedAuth = "AUTH *****";

std::string_view SpellingOf(KVBPOP3Word word) {
    for (const auto& [spelling, known] : kPOP3Words)
        if (known == word)
            return spelling;
    return {};
}

} // namespace

KVBPOP3Word KVBPOP3WordOf(std::string_view line) {
    for (const auto& [spelling, word] : kPOP3Words)
        if (vlm::StartsWithNoCase(line, spelling))
            return word;
    return KVBPOP3Word::None;
}

bool KVBIsPOP3Command(std::string_view line, KVBPOP3Word word) {
    const std::string_view spelling = SpellingOf(word);
    // None has no spelling and so matches no line. The size is tested before the byte after the
    // word is read.
    return !spelling.empty() && vlm::StartsWithNoCase(line, spelling) &&
           (line.size() == spelling.size() || line[spelling.size()] == ' ');
}

std::string_view KVBPOP3LoggedLine(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return line;
    // The prefix is enough, so "passx" is masked as well.
    if (vlm::StartsWithNoCase(line.substr(start), "PASS"))
        return kKVBMaskedPass;
    return vlm::StartsWithNoCase(line.substr(start), "AUTH") ? kMaskedAuth : line;
}

std::string_view KVBPOP3PassArgument(std::string_view passLine) {
    // "PASS  a b " gives "a b": blanks inside the password stay.
    const std::string_view rest = passLine.size() > 5 ? passLine.substr(5) : std::string_view();
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return rest.substr(start, rest.find_last_not_of(" \t") - start + 1);
}
