/*
 * Searches, compares and cuts up byte text, handing results back through return values or the
 * caller's containers, so no state is shared between calls. The buffer searches work on counted
 * ranges, while the text searches and comparisons stop at a terminator. Both public comparisons go
 * through CompareBytes, and the searches that take a flag only pick an exact or a case-folding
 * routine. Line splitting is left to an attached cursor that fills one reused line buffer.
 */
#include "framework/text/TextFunctions.h"
#include "platform/win32/AsciiCase.h"

#include <cstring>
#include <string_view>

namespace {
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Folding to lower case puts '_' and the other bytes between 'Z' and 'a' after the letters, as the
// C runtime's case-insensitive comparisons do.
int CompareBytes(const char* a, const char* b, int n, bool matchCase) {
    a = a ? a : "";
    b = b ? b : "";
    for (int i = 0; i < n; ++i) {
        // '_' is 95: against 'A' it gives -1 when case is ignored, as 'A' folds to 97, but 1 when
        // case counts, as 'A' is 65.
        const char ca = matchCase ? a[i] : vlm::AsciiToLower(a[i]);
        const char cb = matchCase ? b[i] : vlm::AsciiToLower(b[i]);
        if (ca != cb)
            return Sign(static_cast<unsigned char>(ca) - static_cast<unsigned char>(cb));
        // Both bytes are equal here, so a null means the texts ended together; a shorter text has
        // already differed at its terminator and sorts first.
        if (ca == 0)
            return 0;
    }
    return 0;
}
} // namespace

const char* KVBReadToken(const char* src, CKVBTextBuffer<256>& out, const char* delimiters) {
    if (!src)
        return nullptr;
    const char* p = src;
    for (; *p; ++p) {
        if (delimiters && std::strchr(delimiters, *p))
            return p + 1;
        out.AppendChar(*p);
    }
    // A delimiter in last place leads here too: with "," as the set, "a" and "a," both return the
    // terminator's position, so the result alone does not tell them apart.
    return p;
}

void KVBSplitLines(const char* text, std::vector<std::string>& lines) {
    lines.clear();
    CKVBTextCursor cursor;
    cursor.Attach(text);
    CKVBTextBuffer<4096> line;
    while (!cursor.AtEnd()) {
        cursor.ReadLineInto(line);
        lines.emplace_back(line.Data(), line.Length());
    }
}

const char* KVBFindBytes(const char* data, int length, const char* s, int n) {
    if (!s || n < 0)
        return nullptr;
    if (n == 0)
        n = static_cast<int>(std::strlen(s));
    if (!data || length < n)
        return nullptr;
    if (n == 0)
        return data;
    if (length == n)
        return std::memcmp(data, s, n) == 0 ? data : nullptr;
    const char* last = data + (length - n);
    for (const char* p = data; p <= last; ++p) {
        // Only starts up to last are tried, so memcmp stays within the range: with length 10 and n
        // 3, last is data + 7, which leaves 8 possible starts.
        p = static_cast<const char*>(std::memchr(p, s[0], last - p + 1));
        if (!p)
            return nullptr;
        if (std::memcmp(p, s, n) == 0)
            return p;
    }
    return nullptr;
}

const char* KVBFindBytesNoCase(const char* data, int length, const char* s, int n) {
    if (!s || n < 0)
        return nullptr;
    if (n == 0)
        n = static_cast<int>(std::strlen(s));
    if (!data || length < n)
        return nullptr;
    if (n == 0)
        return data;
    const char upper = vlm::AsciiToUpper(s[0]);
    const char lower = vlm::AsciiToLower(s[0]);
    const char* last = data + (length - n);
    for (const char* p = data; p <= last; ++p)
        if ((*p == upper || *p == lower) && vlm::EqualsNoCase(std::string_view(p, n), std::string_view(s, n)))
            return p;
    return nullptr;
}

const char* KVBFindInBuffer(const char* data, int length, const char* s, int n, BOOL exact) {
    return exact ? KVBFindBytes(data, length, s, n) : KVBFindBytesNoCase(data, length, s, n);
}

const char* KVBFindText(const char* text, const char* s, BOOL matchCase) {
    if (!text || !s)
        return nullptr;
    // A UTF-8 needle cannot match inside another character, so a byte search is multibyte-safe.
    return matchCase ? std::strstr(text, s) : KVBFindTextNoCase(text, s);
}

const char* KVBFindTextNoCase(const char* text, const char* s) {
    if (!text || !s)
        return nullptr;
    const size_t n = std::strlen(s);
    for (const char* p = text;; ++p) {
        size_t i = 0;
        while (i < n && p[i] && vlm::AsciiToLower(p[i]) == vlm::AsciiToLower(s[i]))
            ++i;
        // Tested before the terminator, so an empty s matches at once, even in an empty text.
        if (i == n)
            return p;
        if (!*p)
            return nullptr;
    }
}

int KVBCompareText(const char* a, const char* b, BOOL matchCase) {
    return CompareBytes(a, b, INT_MAX, matchCase);
}

int KVBCompareTextN(const char* a, const char* b, int n, BOOL matchCase) {
    return CompareBytes(a, b, n, matchCase);
}

int KVBWideToNarrowLength(const OLECHAR* w) {
    if (!w)
        return 0;
    return static_cast<int>(vlm::WideToAnsi(std::u16string_view(w)).size());
}
