/*
 * Sorts bytes into classes with a table built at compile time, and picks the form of a command
 * argument from them. The predicates are single lookups in that table, and FormOf makes its choice
 * in one pass over the text. Quoted escapes without checking, so FormOf has to be asked first.
 */
#include "connectors/imap/IMAPText.h"

#include <array>

namespace imap {
namespace {

enum : unsigned char { kAstring = 1, kDigit = 2, kLetter = 4 };

constexpr std::array<unsigned char, 256> MakeClasses() {
    std::array<unsigned char, 256> classes{};
    for (int c = 0x21; c <= 0x7E; ++c)
        classes[c] = kAstring;
    for (char c : std::string_view("(){%*\"\\"))
        classes[static_cast<unsigned char>(c)] = 0;
    // Added with |=, so a digit stays an ASTRING-CHAR too: '7' ends as kAstring | kDigit, 3.
    for (int c = '0'; c <= '9'; ++c)
        classes[c] |= kDigit;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] |= kLetter;
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] |= kLetter;
    return classes;
}

constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

} // namespace

bool IsAstringChar(unsigned char c) {
    return kClasses[c] & kAstring;
}

bool IsDigit(unsigned char c) {
    return kClasses[c] & kDigit;
}

bool IsLetter(unsigned char c) {
    return kClasses[c] & kLetter;
}

ArgumentForm FormOf(std::string_view text, bool allowAtom) {
    bool atom = allowAtom && !text.empty();
    bool quotable = true;
    for (unsigned char c : text) {
        if (c == '\r' || c == '\n')
            return ArgumentForm::Refused;
        // RFC 3501 TEXT-CHAR is 7-bit and not NUL.
        if (c == 0 || c >= 0x80)
            quotable = false;
        // A space only rules out the atom: "My Box" goes quoted, "Box" as an atom if allowed, and
        // a byte from 0x80 up forces a literal. Empty text is quoted.
        if (!IsAstringChar(c))
            atom = false;
    }
    if (atom)
        return ArgumentForm::Atom;
    return quotable ? ArgumentForm::Quoted : ArgumentForm::Literal;
}

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace imap
