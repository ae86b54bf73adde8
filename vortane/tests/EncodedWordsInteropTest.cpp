// Encoded words against Python's email.header as an independent reader and writer.
#include "vortane/HeaderCharset.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {
using vlm::test::Escaped;
using vlm::test::New;
using vlm::test::RandomInputs;
using vlm::test::RunPython;

constexpr const char* kEmailHeader = "__import__('email.header').header";

std::string Decoded(std::string_view value) {
    auto charset = New<CKVBHeaderCharset>();
    const std::string* decoded = charset->KVBDecodeEncodedWords(value);
    return decoded ? *decoded : std::string(value);
}

// Characters each charset can carry, as UTF-8 (the ANSI code page), mixed with ASCII words and blanks.
const std::map<std::string, std::vector<std::string>> kAlphabets = {
    {"iso-8859-1", {"é", "ü", "ß", "Ç", "¿", "ñ", "©", "\xC2\xA0"}},
    {"iso-8859-2", {"ą", "ż", "ó", "ł", "ć", "ě", "ř", "Ő"}},
    {"iso-8859-5", {"Ж", "у", "к", "Я", "ё", "№", "ъ"}},
    {"iso-8859-15", {"€", "œ", "Š", "ž", "Ÿ", "é"}},
    {"windows-1251", {"Ж", "щ", "ё", "Ї", "є", "—", "№"}},
    {"windows-1252", {"“", "”", "–", "€", "™", "é", "Œ"}},
    {"koi8-r", {"Ж", "у", "к", "ё", "Ъ", "я"}},
    {"shift_jis", {"日", "本", "語", "テ", "キ", "ス", "ト", "の"}},
    {"utf-8", {"é", "Ж", "日", "€", "𝄞", "ą"}},
};

std::vector<std::string> WithAscii(std::vector<std::string> pieces) {
    for (const char* ascii : {"a", "Re:", " ", " ", "word", "x=y", "?", "_", "(1)", "\"q\"", ".", "0"})
        pieces.push_back(ascii);
    return pieces;
}

// Python's decode_header reads every word we write back to the bytes we encoded, and so do we.
TEST(EncodedWordsInterop, PythonDecodesWhatWeEncode) {
    std::vector<std::string> inputs = RandomInputs(2047, 300, 40,
                                                   {"é", "日本", "\xFF", "\x80", std::string(1, '\0'), "a",
                                                    "b c", " ", "\t", "?", "=", "_", "?=", "=?", "\r\n"});
    std::vector<std::vector<std::string>> cases;
    for (std::string& input : inputs) {
        if (std::ranges::none_of(input, [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
            input += "\xE9";
        for (LONG textEncoding : {1, 2}) {
            auto charset = New<CKVBHeaderCharset>();
            charset->put_DefaultTextEncoding(textEncoding);
            const std::string* encoded = charset->KVBEncodeEncodedWords(input);
            ASSERT_NE(encoded, nullptr) << Escaped(input);
            EXPECT_EQ(Escaped(Decoded(*encoded)), Escaped(input)) << Escaped(*encoded);
            cases.push_back({*encoded, input});
        }
    }
    const std::string joined =
        std::string("b''.join(p if isinstance(p, bytes) else p.encode('latin-1') for p, c in ") +
        kEmailHeader + ".decode_header(d[0].decode('ascii')))";
    const auto results = RunPython({joined}, cases);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Escaped(results[i][0]), Escaped(cases[i][1])) << Escaped(cases[i][0]);
}

// Python's Header writes a value in one charset as words of at most 76 characters, folded between
// words; we read them back to the value.
TEST(EncodedWordsInterop, WeDecodeWhatPythonEncodesInEachCharset) {
    std::vector<std::vector<std::string>> cases;
    unsigned seed = 2045;
    for (const auto& [charset, alphabet] : kAlphabets)
        for (const std::string& text : RandomInputs(seed++, 40, 120, WithAscii(alphabet)))
            cases.push_back({text, charset});
    const auto results = RunPython(
        {std::string(kEmailHeader) + ".Header(d[0].decode('utf-8'), d[1].decode()).encode().encode()"},
        cases);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Escaped(Decoded(results[i][0])), Escaped(cases[i][0]))
            << cases[i][1] << ": " << Escaped(results[i][0]);
}

// Plain words between words in several charsets: blanks beside plain words are kept, blanks between
// two encoded words dropped, as Python reads its own output.
TEST(EncodedWordsInterop, WeDecodeMixedPlainAndEncodedWordsAsPythonDoes) {
    std::vector<std::string> charsets;
    for (const auto& entry : kAlphabets)
        charsets.push_back(entry.first);
    const std::vector<std::string> plainWords = {"Re:", "Fwd:", "hello", "x", "(a)", "42", "a.b", "Subject"};
    std::mt19937 rng(2231);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<std::vector<std::string>> cases;
    for (int i = 0; i < 200; ++i) {
        std::vector<std::string> chunks; // charset ("" for plain text), then text, per chunk
        for (std::size_t k = 1 + pick(5); k > 0; --k) {
            std::string text;
            if (pick(3) == 0) {
                for (std::size_t w = 1 + pick(3); w > 0; --w)
                    text += (text.empty() ? "" : " ") + plainWords[pick(plainWords.size())];
                chunks.insert(chunks.end(), {"", text});
            } else {
                const std::string& charset = charsets[pick(charsets.size())];
                const auto& alphabet = kAlphabets.at(charset);
                for (std::size_t c = 1 + pick(8); c > 0; --c)
                    text += pick(4) == 0 ? " " : alphabet[pick(alphabet.size())];
                chunks.insert(chunks.end(), {charset, text});
            }
        }
        cases.push_back(chunks);
    }
    const std::string header = std::string(kEmailHeader) +
                               ".make_header([(d[i + 1].decode('utf-8'), d[i].decode() or None) "
                               "for i in range(0, len(d), 2)], maxlinelen=0).encode()";
    const auto results =
        RunPython({header + ".encode()", "str(" + std::string(kEmailHeader) + ".make_header(" + kEmailHeader +
                                             ".decode_header(" + header + "))).encode('utf-8')"},
                  cases);
    ASSERT_EQ(results.size(), cases.size());
    for (const auto& result : results)
        EXPECT_EQ(Escaped(Decoded(result[0])), Escaped(result[1])) << Escaped(result[0]);
}

// Words never closed behind closed and plain words: Python reads them as plain text, and so do we.
// (A closed word further on would close an earlier open one for both readers, each its own way.)
TEST(EncodedWordsInterop, WeReadUnclosedWordsAsPlainTextAsPythonDoes) {
    const std::vector<std::string> closed = {"=?utf-8?Q?caf=C3=A9?=", "=?utf-8?B?w6k=?=", "Re:", "x"};
    const std::vector<std::string> unclosed = {"=?utf-8?Q?abc", "=?utf-8?B?YWJj",     "=?utf-8?Q?a?b", "x",
                                               "=?utf-8?",      "=?utf-8?Q?caf=C3=A9"};
    std::mt19937 rng(6532);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<std::vector<std::string>> cases;
    for (int i = 0; i < 200; ++i) {
        std::string value;
        for (std::size_t k = pick(4); k > 0; --k)
            value += closed[pick(closed.size())] + " ";
        for (std::size_t k = 1 + pick(4); k > 0; --k)
            value += unclosed[pick(unclosed.size())] + " ";
        cases.push_back({value});
    }
    const auto results = RunPython({"str(" + std::string(kEmailHeader) + ".make_header(" + kEmailHeader +
                                    ".decode_header(d[0].decode('ascii')))).encode('utf-8')"},
                                   cases);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Escaped(Decoded(cases[i][0])), Escaped(results[i][0])) << Escaped(cases[i][0]);
}

} // namespace
