#include "framework/text/TextFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

TEST(TextFunctionsTest, SplitLinesDropsCrAndTheEmptyLastLine) {
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"a\r\nb", {"a", "b"}}, {"a\n", {"a"}}, {"a\n\n", {"a", ""}}, {"", {}},
        {nullptr, {}},          {"\n", {""}},   {"a\rb\r", {"ab"}},   {"\r\n\r\nx", {"", "", "x"}},
    };
    for (const auto& c : cases) {
        Lines lines{"left over"};
        KVBSplitLines(c.text, lines);
        EXPECT_EQ(lines, c.lines) << (c.text ? c.text : "(null)");
    }
}

TEST(TextFunctionsTest, SplitLinesKeeps4094BytesOfALongLine) {
    const struct {
        int length;
        int kept;
    } cases[] = {{5000, 4094}, {4095, 4094}, {4094, 4094}, {4093, 4093}};
    for (const auto& c : cases) {
        std::string line;
        for (int i = 0; i < c.length; ++i)
            line += static_cast<char>('a' + i % 26);
        Lines lines;
        KVBSplitLines((line + "\r\nnext\n").c_str(), lines);
        ASSERT_EQ(lines.size(), 2u) << c.length;
        EXPECT_EQ(lines[0], line.substr(0, c.kept)) << c.length;
        EXPECT_EQ(lines[1], "next") << c.length;
    }
}

TEST(TextFunctionsTest, ReadTokenStopsAfterTheFirstDelimiter) {
    const struct {
        const char* src;
        const char* delimiters;
        const char* token;
        int next; // offset of the returned position
    } cases[] = {
        {"name=value", "=", "name", 5}, {"novalue", "=", "novalue", 7},
        {"a,b;c", ",;", "a", 2},        {";b", ",;", "", 1},
        {"a=b", nullptr, "a=b", 3},     {"", "=", "", 0},
    };
    for (const auto& c : cases) {
        CKVBTextBuffer<256> out;
        out.Append("<");
        const char* next = KVBReadToken(c.src, out, c.delimiters);
        EXPECT_EQ(next, c.src + c.next) << c.src;
        EXPECT_EQ(std::string(out.CStr()), std::string("<") + c.token) << c.src;
        EXPECT_EQ(out.End(), 1) << "token bytes are appended as single characters";
    }
    CKVBTextBuffer<256> out;
    EXPECT_EQ(KVBReadToken(nullptr, out, "="), nullptr);
}

TEST(TextFunctionsTest, ReadTokenWalksAList) {
    const char* p = "one,two,,three";
    Lines tokens;
    while (*p) {
        CKVBTextBuffer<256> token;
        p = KVBReadToken(p, token, ",");
        tokens.emplace_back(token.CStr(), token.Length());
    }
    EXPECT_EQ(tokens, (Lines{"one", "two", "", "three"}));
}

struct FindCase {
    std::string data;
    const char* s;
    int n;
    int found; // offset, or -1 for null
};

void ExpectFind(const char* (*find)(const char*, int, const char*, int), const FindCase& c) {
    const char* result = find(c.data.data(), static_cast<int>(c.data.size()), c.s, c.n);
    const int offset = result ? static_cast<int>(result - c.data.data()) : -1;
    EXPECT_EQ(offset, c.found) << '"' << c.data << "\" / " << (c.s ? c.s : "(null)") << " n=" << c.n;
}

TEST(TextFunctionsTest, FindBytesMatchesExactly) {
    const FindCase cases[] = {
        {"abc", "abcd", 4, -1},  // n larger than the length
        {"xxabcd", "bcd", 0, 3}, // n = 0: the whole of s
        {"xxabcd", "bcz", 2, 3}, // only n bytes of s count
        {"abab", "abab", 0, 0},  // equal lengths
        {"abac", "abab", 0, -1},
        {"aaab", "aab", 0, 1},                 // first-byte hits that fail before the match
        {std::string("a\0bc", 4), "bc", 0, 2}, // NUL bytes in the data are data
        {"abc", "ABC", 0, -1},
        {"abc", nullptr, 0, -1},
        {"abc", "", 0, 0},
        {"", "a", 0, -1},
        {"xyz", "z", 0, 2}, // at the very end
    };
    for (const FindCase& c : cases)
        ExpectFind(KVBFindBytes, c);
}

TEST(TextFunctionsTest, FindBytesNoCaseIgnoresAsciiCaseOnly) {
    const FindCase cases[] = {
        {"Hello World", "WORLD", 0, 6},
        {"xAbC", "abc", 0, 1},
        {"ABC", "abcd", 0, -1},
        {"a[b", "A{B", 0, -1},     // [ and { are not a case pair
        {"\xC4x", "\xE4x", 0, -1}, // nor are bytes above 127
        {"zzzZ", "z", 0, 0},
        {"--Ab", "aB", 0, 2},
    };
    for (const FindCase& c : cases)
        ExpectFind(KVBFindBytesNoCase, c);
}

TEST(TextFunctionsTest, FindInBufferChoosesByExactness) {
    const std::string data = "one TWO three";
    const int length = static_cast<int>(data.size());
    EXPECT_EQ(KVBFindInBuffer(data.data(), length, "two", 0, TRUE), nullptr);
    EXPECT_EQ(KVBFindInBuffer(data.data(), length, "two", 0, FALSE), data.data() + 4);
    EXPECT_EQ(KVBFindInBuffer(data.data(), 6, "TWO", 0, TRUE), nullptr) << "the length bounds the search";
}

TEST(TextFunctionsTest, FindTextFindsTheFirstOccurrence) {
    const struct {
        const char* text;
        const char* s;
        BOOL matchCase;
        int found;
    } cases[] = {
        {"Subject: Hello", "hello", TRUE, -1},
        {"Subject: Hello", "hello", FALSE, 9},
        {"Subject: Hello", "Hello", TRUE, 9},
        {"abc", "", TRUE, 0},
        {"abc", "", FALSE, 0},
        {"", "", FALSE, 0},
        {"ab", "abc", FALSE, -1},
        {"aAaB", "AB", FALSE, 2},
    };
    for (const auto& c : cases) {
        const char* result = KVBFindText(c.text, c.s, c.matchCase);
        EXPECT_EQ(result ? static_cast<int>(result - c.text) : -1, c.found) << c.text << " / " << c.s;
    }
    EXPECT_EQ(KVBFindText(nullptr, "a", FALSE), nullptr);
}

TEST(TextFunctionsTest, CompareTextOrdersBytesOrFoldedLetters) {
    const struct {
        const char* a;
        const char* b;
        BOOL matchCase;
        int order;
    } cases[] = {
        {"a", "B", TRUE, 1}, // byte order puts upper case first
        {"a", "B", FALSE, -1},
        {"abc", "ABC", FALSE, 0},
        {"abc", "ABC", TRUE, 1},
        {"_", "a", FALSE, -1}, // letters fold to lower case, so '_' sorts before them
        {"_", "A", TRUE, 1},
        {"ab", "abc", TRUE, -1},
        {"\xC4", "\xE4", FALSE, -1}, // only ASCII letters fold
        {"\xE4", "a", TRUE, 1},      // bytes compare unsigned
        {nullptr, "", TRUE, 0},
        {nullptr, "a", FALSE, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBCompareText(c.a, c.b, c.matchCase), c.order)
            << (c.a ? c.a : "(null)") << " vs " << c.b << " matchCase=" << c.matchCase;
}

TEST(TextFunctionsTest, CompareTextNComparesAtMostNBytes) {
    const struct {
        const char* a;
        const char* b;
        int n;
        BOOL matchCase;
        int order;
    } cases[] = {
        {"abcX", "abcY", 3, TRUE, 0},  {"abcX", "abcY", 4, TRUE, -1}, {"ab", "abc", 3, TRUE, -1},
        {"ab", "ab", 10, TRUE, 0}, // stops at the terminator
        {"ABCd", "abcD", 4, FALSE, 0}, {"ABCd", "abcD", 4, TRUE, -1}, {"x", "y", 0, TRUE, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBCompareTextN(c.a, c.b, c.n, c.matchCase), c.order)
            << c.a << " vs " << c.b << " n=" << c.n;
}

TEST(TextFunctionsTest, WideToNarrowLengthCountsAnsiBytes) {
    const struct {
        const OLECHAR* w;
        int bytes;
    } cases[] = {
        {u"abc", 3},    {u"\u00E9", 2}, {u"\u20AC", 3}, {u"\U0001F600", 4},
        {u"\xDC80", 1}, {u"", 0},       {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBWideToNarrowLength(c.w), c.bytes);
}
} // namespace
