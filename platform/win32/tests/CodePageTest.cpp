#include "platform/win32/CodePage.h"
#include "platform/win32/CodePageTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {
using namespace std::string_literals;

// Size query, then conversion into a buffer of exactly that size.
std::u16string ToWide(UINT codePage, std::string_view bytes, DWORD flags = 0) {
    int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    EXPECT_GT(n, 0) << "code page " << codePage << ", last error " << GetLastError();
    std::u16string out(static_cast<std::size_t>(std::max(n, 0)), u'\0');
    EXPECT_EQ(
        MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    return out;
}

std::string ToBytes(UINT codePage, std::u16string_view wide, BOOL* used = nullptr,
                    LPCSTR defaultChar = nullptr, DWORD flags = 0) {
    int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                defaultChar, used);
    EXPECT_GT(n, 0) << "code page " << codePage << ", last error " << GetLastError();
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                                  defaultChar, used),
              n);
    return out;
}

TEST(CodePage, AnsiKeepsEveryByteInAnyOrder) {
    std::mt19937 rng(20240611);
    std::vector<std::string> inputs;
    std::string all(256, '\0');
    std::iota(all.begin(), all.end(), '\0');
    for (int i = 0; i < 20; ++i) {
        std::shuffle(all.begin(), all.end(), rng);
        inputs.push_back(all);
    }
    // Valid sequences mixed with the invalid forms next to them: truncated, overlong, encoded
    // surrogates, past U+10FFFF, and a 4-byte character whose low surrogate lies in the escape range.
    const std::string pieces[] = {"\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "\xF0\x90\x82\x80",
                                  "\xC3",
                                  "\xE2\x82",
                                  "\xC0\xAF",
                                  "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80",
                                  "\x80",
                                  "\xFF",
                                  "a"};
    for (int i = 0; i < 500; ++i) {
        std::string s;
        int parts = 1 + static_cast<int>(rng() % 24);
        for (int k = 0; k < parts; ++k)
            s += rng() % 3 ? pieces[rng() % std::size(pieces)] : std::string(1, static_cast<char>(rng()));
        inputs.push_back(s);
    }
    for (UINT cp : {CP_ACP, CP_THREAD_ACP, CP_UTF8}) {
        for (const auto& in : inputs) {
            std::u16string wide = ToWide(cp, in);
            ASSERT_EQ(ToBytes(cp, wide), in) << "code page " << cp;
        }
    }
}

// The ASCII run in front of a text converts on its own: whatever its length, a character or an invalid
// byte after it, or a whole ASCII text, converts as it does alone, both ways.
TEST(CodePage, ATextConvertsTheSameWhateverTheAsciiRunInFrontOfIt) {
    struct Piece {
        std::string bytes;
        std::u16string units;
    } pieces[] = {
        {"", u""},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\x80", u"\xDC80"},
        {"\xC3", u"\xDCC3"},
        {"\x7F\xFF", u"\x7F\xDCFF"},
    };
    for (const Piece& piece : pieces) {
        for (std::size_t run = 0; run <= 19; ++run) {
            const std::string ascii(run, 'a');
            const std::u16string wideAscii(run, u'a');
            const std::string bytes = ascii + piece.bytes + "z.";
            const std::u16string wide = wideAscii + piece.units + u"z.";
            SCOPED_TRACE("run " + std::to_string(run) + " before " + std::to_string(piece.bytes.size()) +
                         " bytes");
            EXPECT_EQ(vlm::Utf16LengthPreserving(bytes), wide.size());
            EXPECT_EQ(vlm::Utf8ToUtf16Preserving(bytes), wide);
            EXPECT_EQ(vlm::Utf16ToUtf8Preserving(wide), bytes);
        }
    }
}

TEST(CodePage, OutputThatGrowsIsNeverCut) {
    struct Case {
        UINT codePage;
        std::u16string wide;
        std::string bytes;
    };
    std::u16string manyE(300, u'\u00E9');
    std::string manyEUtf8;
    for (int i = 0; i < 300; ++i)
        manyEUtf8 += "\xC3\xA9";
    const Case cases[] = {
        {CP_UTF8, manyE, manyEUtf8},
        {CP_ACP, std::u16string(100, u'\u20AC'),
         [] {
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += "\xE2\x82\xAC";
             return s;
         }()},
        {50220, u"a\u3042b\u3044c", "a\x1B$B$\"\x1B(Bb\x1B$B$$\x1B(Bc"},
        {CP_UTF7, u"\u00E9\u00E9\u00E9", "+AOkA6QDp-"},
        {54936, u"\U00010000", "\x90\x30\x81\x30"},
        {1200, u"ab", "a\0b\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        const int units = static_cast<int>(c.wide.size());
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.wide.data(), units, nullptr, 0, nullptr, nullptr),
                  static_cast<int>(c.bytes.size()));
        EXPECT_EQ(ToBytes(c.codePage, c.wide), c.bytes);
        std::string small(c.bytes.size() - 1, '\0');
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.wide.data(), units, small.data(),
                                      static_cast<int>(small.size()), nullptr, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(ToWide(c.codePage, c.bytes), c.wide);
    }

    // Chained through UTF-16, the way text moves between pages: one byte in 1252 is two in UTF-8, and
    // UTF-8 Japanese gains escape sequences in ISO-2022-JP.
    EXPECT_EQ(ToBytes(CP_UTF8, ToWide(1252, std::string(300, '\xE9'))), manyEUtf8);
    EXPECT_EQ(ToBytes(50220, ToWide(CP_UTF8, "x\xE3\x81\x82y\xE3\x81\x82z")),
              "x\x1B$B$\"\x1B(By\x1B$B$\"\x1B(Bz");
}

TEST(CodePage, TerminatorIsCountedOnlyForMinusOne) {
    for (UINT cp : {CP_ACP, CP_UTF8, 1252u, 932u, 50220u, CP_UTF7}) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "abc", -1, nullptr, 0), 4);
        OLECHAR wide[5] = {u'x', u'x', u'x', u'x', u'x'};
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "abc", -1, wide, 5), 4);
        EXPECT_EQ(std::u16string(wide, 5), u"abc\0x"s);
        std::fill(std::begin(wide), std::end(wide), u'x');
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "abc", 3, wide, 5), 3);
        EXPECT_EQ(std::u16string(wide, 5), u"abcxx");
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "abc", -1, wide, 3), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4);
        char bytes[5] = {'x', 'x', 'x', 'x', 'x'};
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", -1, bytes, 5, nullptr, nullptr), 4);
        EXPECT_EQ(std::string(bytes, 5), "abc\0x"s);
        std::fill(std::begin(bytes), std::end(bytes), 'x');
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", 3, bytes, 5, nullptr, nullptr), 3);
        EXPECT_EQ(std::string(bytes, 5), "abcxx");
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", -1, bytes, 3, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
}

TEST(CodePage, BadArgumentsFailWithTheirError) {
    OLECHAR wide[8];
    char bytes[8];
    BOOL used = FALSE;
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"unknown page in", [&] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"unknown page out",
         [&] { return WideCharToMultiByte(12345, 0, u"a", 1, bytes, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"empty input", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"length below -1", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", -2, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"null input", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"null output with a size", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 8); },
         ERROR_INVALID_PARAMETER},
        {"negative output size", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, wide, -1); },
         ERROR_INVALID_PARAMETER},
        {"empty wide input",
         [&] { return WideCharToMultiByte(CP_ACP, 0, u"a", 0, bytes, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"one buffer both ways",
         [&] {
             bytes[0] = 'a';
             return MultiByteToWideChar(CP_ACP, 0, bytes, 1, reinterpret_cast<OLECHAR*>(bytes), 4);
         },
         ERROR_INVALID_PARAMETER},
        {"default char with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 8, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"default char with UTF-7",
         [&] { return WideCharToMultiByte(CP_UTF7, 0, u"a", 1, bytes, 8, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return MultiByteToWideChar(1252, 0x1000, "a", 1, wide, 8); },
         ERROR_INVALID_FLAGS},
        {"precomposed and composite",
         [&] { return MultiByteToWideChar(1252, MB_PRECOMPOSED | MB_COMPOSITE, "a", 1, wide, 8); },
         ERROR_INVALID_FLAGS},
        {"precomposed with UTF-8",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 8); }, ERROR_INVALID_FLAGS},
        {"any flag with UTF-7",
         [&] { return MultiByteToWideChar(CP_UTF7, MB_ERR_INVALID_CHARS, "a", 1, wide, 8); },
         ERROR_INVALID_FLAGS},
        {"strict wide flag on 1252",
         [&] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, bytes, 8, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
        {"best-fit flag with UTF-8",
         [&] {
             return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, bytes, 8, nullptr, nullptr);
         },
         ERROR_INVALID_FLAGS},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The flags code written for the platform passes with the ANSI page keep working.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "a", 1, wide, 8), 1);
    EXPECT_EQ(
        WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS, u"a", 1, bytes, 8, "?", &used),
        1);
    EXPECT_EQ(used, FALSE);
}

TEST(CodePage, KnownCharacterConvertsBothWays) {
    struct Case {
        UINT codePage;
        std::string bytes;
        std::u16string wide;
    };
    const Case cases[] = {
        {1250, "\x8A", u"\u0160"},
        {1251, "\xC0", u"\u0410"},
        {1252, "\xE9", u"\u00E9"},
        {1252, "\x80", u"\u20AC"},
        {1253, "\xC1", u"\u0391"},
        {1254, "\xD0", u"\u011E"},
        {1255, "\xE0", u"\u05D0"},
        {1256, "\xC7", u"\u0627"},
        {1257, "\xC0", u"\u0104"},
        {1258, "\xC3", u"\u0102"},
        {28591, "\xE9", u"\u00E9"},
        {28592, "\xA1", u"\u0104"},
        {28595, "\xB0", u"\u0410"},
        {28597, "\xC1", u"\u0391"},
        {28605, "\xA4", u"\u20AC"},
        {28606, "\xA1", u"\u0104"},
        {20866, "\xC0", u"\u044E"},
        {21866, "\xA4", u"\u0454"},
        {932, "\x82\xA0", u"\u3042"},
        {932, "\x5C\x7E", u"\\~"},
        {936, "\xC4\xE3", u"\u4F60"},
        {949, "\xB0\xA1", u"\uAC00"},
        {950, "\xA4\x40", u"\u4E00"},
        {51932, "\xA4\xA2", u"\u3042"},
        {50220, "\x1B$B$\"\x1B(B", u"\u3042"},
        {51949, "\xB0\xA1", u"\uAC00"},
        {54936, "\x90\x30\x81\x30", u"\U00010000"},
        {20127, "Az", u"Az"},
        {CP_UTF7, "+AOk-", u"\u00E9"},
        {437, "\x82", u"\u00E9"},
        {850, "\x82", u"\u00E9"},
        {866, "\x80", u"\u0410"},
        {874, "\xA1", u"\u0E01"},
        {1200, "A\0"s, u"A"},
        {1201, "\0A"s, u"A"},
        {10000, "\x8E", u"\u00E9"},
        {CP_OEMCP, "\x82", u"\u00E9"},
        {CP_MACCP, "\x8E", u"\u00E9"},
        {CP_UTF8, "\xE2\x82\xAC", u"\u20AC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(ToWide(c.codePage, c.bytes), c.wide);
        EXPECT_EQ(ToBytes(c.codePage, c.wide), c.bytes);
    }
}

TEST(CodePage, UnmappableCharactersTakeTheDefault) {
    struct Case {
        UINT codePage;
        std::u16string wide;
        LPCSTR defaultChar;
        std::string bytes;
        BOOL used;
    };
    const Case cases[] = {
        {1252, u"a\u4E00b", nullptr, "a?b", TRUE},
        {1252, u"a\u4E00b", "*", "a*b", TRUE},
        {1252, u"abc", nullptr, "abc", FALSE},
        // A supplementary character is one character, so one default.
        {28591, u"<\U0001F600>", nullptr, "<?>", TRUE},
        // The shift state goes back to ASCII before the default and returns for the next character.
        {50220, u"\u3042\u0100\u3042", nullptr, "\x1B$B$\"\x1B(B?\x1B$B$\"\x1B(B", TRUE},
        {1200, u"a\xD800", nullptr, "a\0?\0"s, TRUE},
        {54936, u"a\xDC00", nullptr, "a?", TRUE},
        // The ANSI page keeps an escaped byte and never uses the default.
        {CP_ACP, u"a\xDC80", nullptr, "a\x80", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        BOOL used = c.used ? FALSE : TRUE;
        EXPECT_EQ(ToBytes(c.codePage, c.wide, &used, c.defaultChar), c.bytes);
        EXPECT_EQ(used, c.used);
    }
}

TEST(CodePage, InvalidInputIsReplacedOrRejectedOnRequest) {
    struct Case {
        UINT codePage;
        std::string bytes;
        std::u16string lenient; // without MB_ERR_INVALID_CHARS
        bool strictFails;
    };
    const Case cases[] = {
        {932, "\x82", u"\uFFFD", true},
        {932, "a\x82", u"a\uFFFD", true},
        {932, "\x82 b", u"\uFFFD b", true},
        {1252, "\x81", u"\uFFFD", true},
        {20127,
         "\x80"
         "A",
         u"\uFFFDA", true},
        {1200, "A\0B"s, u"A\uFFFD", true},
        {CP_UTF8, "\xC0\x41",
         u"\xDCC0"
         u"A",
         true},
        {CP_UTF8, "\xF0\x90\x82\x80", u"\U00010080", false},
        {CP_ACP, "\xFF", u"\xDCFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.codePage << " " << ::testing::PrintToString(c.bytes));
        EXPECT_EQ(ToWide(c.codePage, c.bytes), c.lenient);
        OLECHAR wide[8];
        SetLastError(0);
        int n = MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                    static_cast<int>(c.bytes.size()), wide, 8);
        if (c.strictFails) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        } else {
            EXPECT_EQ(std::u16string(wide, static_cast<std::size_t>(n)), c.lenient);
        }
    }

    char bytes[8];
    for (UINT cp : {CP_UTF8, 54936u}) {
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(cp, WC_ERR_INVALID_CHARS, u"a\xDC80", 2, bytes, 8, nullptr, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_EQ(
            WideCharToMultiByte(cp, WC_ERR_INVALID_CHARS, u"a\U00010080", 3, bytes, 8, nullptr, nullptr), 5);
    }
}

// Text a script made may hold surrogates no bytes stand for: each lone one becomes U+FFFD, while the
// escaped bytes and whole pairs convert as WideToAnsi converts them, after an ASCII run or without.
TEST(CodePage, LoneSurrogatesOfAScriptBecomeTheReplacementCharacter) {
    const struct {
        std::u16string wide;
        std::string bytes;
    } cases[] = {
        {u"a\xD800"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {u"\xDBFF", "\xEF\xBF\xBD"},
        {u"\xDC00\xDC7F\xDD00\xDFFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xD83D\xDE00\xDC80\xDCFF\u00e9", "\xF0\x9F\x98\x80\x80\xFF\xC3\xA9"},
    };
    for (const auto& c : cases)
        for (const std::u16string& ascii : {std::u16string(), std::u16string(13, u'x')}) {
            EXPECT_EQ(vlm::WideToAnsiReplacingLoneSurrogates(ascii + c.wide),
                      std::string(ascii.begin(), ascii.end()) + c.bytes);
        }
    const std::u16string kept = u"\xD83D\xDE00\xDC80\xDCFF\u00e9";
    EXPECT_EQ(vlm::WideToAnsiReplacingLoneSurrogates(kept), vlm::WideToAnsi(kept));
}

TEST(CodePage, EveryTablePageIsValidAndConverts) {
    for (const auto& page : vlm::CodePages()) {
        SCOPED_TRACE(page.number);
        if (!(page.uses & vlm::kUseNls)) {
            EXPECT_FALSE(IsValidCodePage(page.number));
            EXPECT_EQ(MultiByteToWideChar(page.number, 0, "A", 1, nullptr, 0), 0);
            continue;
        }
        EXPECT_TRUE(IsValidCodePage(page.number));
        EXPECT_EQ(ToWide(page.number, ToBytes(page.number, u"A")), u"A");
    }
    EXPECT_TRUE(IsValidCodePage(CP_UTF8));
    EXPECT_TRUE(IsValidCodePage(CP_UTF7));
    EXPECT_FALSE(IsValidCodePage(CP_ACP));
    EXPECT_FALSE(IsValidCodePage(12345));
    EXPECT_EQ(GetACP(), CP_UTF8);
    EXPECT_EQ(GetOEMCP(), 437u);
}

TEST(CodePage, ThreadsConvertAndFailIndependently) {
    const std::u16string text = u"a\u3042b\u00E9\u4E00";
    const std::string jis = ToBytes(50220, text);
    const std::string sjis = ToBytes(932, text);
    SetLastError(ERROR_INVALID_FLAGS);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                char out[64];
                int n = WideCharToMultiByte(t % 2 ? 50220 : 932, 0, text.data(),
                                            static_cast<int>(text.size()), out, sizeof out, nullptr, nullptr);
                if (std::string(out, static_cast<std::size_t>(std::max(n, 0))) != (t % 2 ? jis : sjis))
                    ++mismatches[t];
                MultiByteToWideChar(12345, 0, "a", 1, nullptr, 0);
                if (GetLastError() != ERROR_INVALID_PARAMETER)
                    ++mismatches[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}
} // namespace
