/*
 * Finds password values inside a connection string and rewrites them in place, to mask them for
 * logs, seal them for storage or open them for use. ForEachPassword is the common scanner: it
 * spots a keyword with IsPasswordKeyword, lets ValueEnd delimit the content and puts back what the
 * callback returns, so the public functions differ mainly in their callback. Sealing and opening
 * note an error and still go on with the remaining values.
 */
#include "database/ConnectionPassword.h"

#include "platform/seal/PasswordSeal.h"

#include <cctype>
#include <functional>

namespace {
// The keywords are lower-case, so only the text's side is folded. On success valueStart is the
// position right after the "=": for "PWD =x" at 0 it is 5. On false it is left untouched.
bool IsPasswordKeyword(const std::string& text, std::size_t at, std::size_t& valueStart) {
    for (const std::string_view keyword : {std::string_view("password"), std::string_view("pwd")}) {
        if (at + keyword.size() > text.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < keyword.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(text[at + k])) == keyword[k];
        if (!same)
            continue;
        std::size_t i = at + keyword.size();
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i < text.size() && text[i] == '=') {
            valueStart = i + 1;
            return true;
        }
    }
    return false;
}

// Where a value that starts at start ends: at the closing quote or brace of a quoted or braced value,
// else at ";" or at a quote that closes the enclosing value.
std::size_t ValueEnd(const std::string& text, std::size_t start, std::size_t& contentStart,
                     std::size_t& contentEnd) {
    if (start < text.size() && (text[start] == '{' || text[start] == '\'' || text[start] == '"')) {
        const char close = text[start] == '{' ? '}' : text[start];
        contentStart = start + 1;
        std::size_t i = contentStart;
        while (i < text.size()) {
            if (text[i] == close) {
                // A doubled closing character belongs to the value and does not end it: {a}}b} has
                // the content a}}b, still doubled.
                if (i + 1 < text.size() && text[i + 1] == close) {
                    i += 2;
                    continue;
                }
                break;
            }
            ++i;
        }
        // Without a closing character the whole rest of the text is content.
        contentEnd = i;
        return std::min(i + 1, text.size());
    }
    contentStart = start;
    std::size_t i = start;
    while (i < text.size() && text[i] != ';' && text[i] != '"' && text[i] != '\'')
        ++i;
    contentEnd = i;
    return i;
}

// Calls change on the content of every password value; change gives the new content.
void ForEachPassword(std::string& text, const std::function<std::string(const std::string&)>& change) {
    std::size_t i = 0;
    while (i < text.size()) {
        // A keyword counts only at a boundary, so the "pwd" in "oldpwd=x" is passed over.
        const bool atKeywordStart =
            i == 0 || text[i - 1] == ';' || text[i - 1] == '"' || text[i - 1] == '\'' || text[i - 1] == ' ';
        std::size_t valueStart = 0;
        if (!atKeywordStart || !IsPasswordKeyword(text, i, valueStart)) {
            ++i;
            continue;
        }
        while (valueStart < text.size() && text[valueStart] == ' ')
            ++valueStart;
        std::size_t contentStart = 0, contentEnd = 0;
        ValueEnd(text, valueStart, contentStart, contentEnd);
        const std::string replaced = change(text.substr(contentStart, contentEnd - contentStart));
        text.replace(contentStart, contentEnd - contentStart, replaced);
        // Goes on behind the new content and the character that ended it. Masking "pwd=ab;uid=c"
        // gives contentStart 4 and 5 new characters, so i becomes 10, the "u" of uid.
        i = contentStart + replaced.size() + 1;
    }
}

// Searching backwards from position 0 can match only there, so this tests the prefix without
// scanning the value.
bool IsSealed(const std::string& value) {
    return value.rfind(kKVBSealedPasswordPrefix, 0) == 0;
}
} // namespace

std::string KVBMaskConnectionPasswords(const std::string& text) {
    std::string masked = text;
    ForEachPassword(masked,
                    [](const std::string& value) { return value.empty() ? value : std::string("*****"); });
    return masked;
}

std::string KVBSealConnectionPasswords(std::string& text) {
    std::string problem;
    ForEachPassword(text, [&](const std::string& value) {
        // Skipping sealed values lets a text be treated again without sealing twice.
        if (value.empty() || IsSealed(value))
            return value;
        std::string sealed;
        const std::string error = vlm::accounts::SealPasswordText(value, sealed);
        if (!error.empty()) {
            problem = error;
            return value;
        }
        return kKVBSealedPasswordPrefix + sealed;
    });
    return problem;
}

std::string KVBOpenConnectionPasswords(std::string& text) {
    // Every run opens its string: one without a sealed value is left as it is without a scan.
    if (text.find(kKVBSealedPasswordPrefix) == std::string::npos)
        return std::string();
    std::string problem;
    ForEachPassword(text, [&](const std::string& value) {
        if (!IsSealed(value))
            return value;
        std::string password;
        const std::string error = vlm::accounts::OpenPasswordText(
            value.substr(std::string_view(kKVBSealedPasswordPrefix).size()), password);
        if (!error.empty()) {
            problem = error;
            // A value that cannot be opened becomes empty, so its sealed form is not passed on as
            // a password.
            return std::string();
        }
        return password;
    });
    return problem;
}
