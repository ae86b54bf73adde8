/*
 * Reads and writes the small pieces of which mail addresses consist. The readers share the
 * caller's cursor, skip the opening byte without checking it and leave the cursor behind the
 * piece, so they can be chained over one text. Quoted strings and comments come back as copies,
 * while angle addresses and trimmed texts are views that need the original text to stay alive.
 */
#include "vortane/AddressSyntax.h"

#include "vortane/FieldSyntax.h"

#include <algorithm>

namespace vlm {

std::string TakeQuotedString(std::string_view text, std::size_t& at) {
    std::string value;
    for (++at; at < text.size();) {
        char c = text[at++];
        if (c == '"')
            break;
        // A backslash that is the last byte has nothing to escape and is kept.
        if (c == '\\' && at < text.size())
            c = text[at++];
        value += c;
    }
    return value;
}

std::string TakeComment(std::string_view text, std::size_t& at) {
    std::string value;
    int depth = 1;
    for (++at; at < text.size();) {
        char c = text[at++];
        if (c == '\\' && at < text.size()) {
            value += text[at++];
            continue;
        }
        if (c == '(' && depth < kMaxCommentDepth) {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            // Only the outermost parenthesis ends the loop before being appended: (a(b)c) gives
            // a(b)c.
            break;
        }
        value += c;
    }
    return value;
}

std::string_view TakeAngleAddress(std::string_view text, std::size_t& at) {
    const std::size_t start = at + 1;
    const std::size_t close = text.find('>', start);
    const std::size_t end = close == std::string_view::npos ? text.size() : close;
    at = close == std::string_view::npos ? text.size() : close + 1;
    return text.substr(start, end - start);
}

std::string_view UpToZero(std::string_view text) {
    // Without a zero byte find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find('\0'));
}

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

namespace {

// Bytes above 0x7F count as atext (RFC 6532).
bool IsAtext(char c) {
    return (ClassOf(c) & (kControl | kSpace | kRfc822Special)) == 0;
}

bool IsDotAtomText(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos)
        return false;
    return std::ranges::all_of(text, [](char c) { return c == '.' || IsAtext(c); });
}

} // namespace

bool HasEightBitByte(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

void AppendQuotedString(std::string& field, std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    field += '"';
    // Escaping comes first, so the surrounding quotes stay unescaped.
    AppendUnbroken(field, escaped);
    field += '"';
}

void AppendLocalPart(std::string& address, std::string_view text) {
    // Empty text is not dot-atom text and becomes "".
    if (IsDotAtomText(text))
        address += text;
    else
        AppendQuotedString(address, text);
}

} // namespace vlm
