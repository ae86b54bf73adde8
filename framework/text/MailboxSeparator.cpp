#include "framework/text/MailboxSeparator.h"

#include <array>

namespace {

// The separator is read word by word, as the words are runs of non-blanks between blanks (the C
// locale's space characters): "From ", the sender word, weekday, month, day, time, an optional zone
// and the year, then blanks only. That is the line rule
//   From \s*[^\s]*\s+\w\w\w\s+\w\w\w\s+\d?\d\s+\d?\d:\d\d(:\d\d)?(\s+[^\s]+)?\s+\d\d\d\d\s*$
// ([^\s]+ for a required sender word), read in one pass with no backtracking: every line of an mbox is
// looked at.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsWordChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsName(std::string_view word) { // weekday or month: three word characters
    return word.size() == 3 && IsWordChar(word[0]) && IsWordChar(word[1]) && IsWordChar(word[2]);
}
bool IsDigits(std::string_view word, std::size_t fewest, std::size_t most) {
    if (word.size() < fewest || word.size() > most)
        return false;
    for (char c : word)
        if (!IsDigit(c))
            return false;
    return true;
}
bool IsTime(std::string_view word) { // h:mm or hh:mm, then :ss or nothing
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos || !IsDigits(word.substr(0, colon), 1, 2))
        return false;
    word.remove_prefix(colon + 1);
    return (word.size() == 2 && IsDigits(word, 2, 2)) ||
           (word.size() == 5 && IsDigits(word.substr(0, 2), 2, 2) && word[2] == ':' &&
            IsDigits(word.substr(3), 2, 2));
}

// Whether the words, the sender word left out, are weekday, month, day, time, an optional zone, year.
bool IsDateWords(const std::string_view* words, std::size_t count) {
    if (count != 5 && count != 6)
        return false;
    return IsName(words[0]) && IsName(words[1]) && IsDigits(words[2], 1, 2) && IsTime(words[3]) &&
           IsDigits(words[count - 1], 4, 4);
}

} // namespace

bool KVBIsMailboxSeparator(std::string_view chunkText, bool senderWordRequired) {
    constexpr std::string_view kFrom = "From ";
    if (!chunkText.starts_with(kFrom))
        return false;
    std::string_view rest = chunkText.substr(kFrom.size());
    // A sender word may be left out only where one more blank follows "From ".
    const bool blankFirst = !rest.empty() && IsBlank(rest.front());
    // Sender word and seven more words at the most; a line with more is no separator.
    std::array<std::string_view, 8> words;
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        while (at < rest.size() && IsBlank(rest[at]))
            ++at;
        if (at == rest.size())
            break;
        const std::size_t start = at;
        while (at < rest.size() && !IsBlank(rest[at]))
            ++at;
        if (count == words.size())
            return false;
        words[count++] = rest.substr(start, at - start);
    }
    if (count > 0 && IsDateWords(words.data() + 1, count - 1))
        return true;
    return !senderWordRequired && blankFirst && IsDateWords(words.data(), count);
}
