/*
 * Tests the object that decodes and encodes header text: encoded words, plain text in a declared
 * or default code page, and the charset mark it leaves in a message's headers. Parse and
 * DecodeField turn a value into UTF-8, the first from its argument and the second from a field of
 * the held block; Assemble goes the other way. The object carries state between calls:
 * DefaultTextEncoding is set by the words that were decoded and then steers encoding, while
 * DefaultEncoding and the held block help choose the code page. Most tests therefore start with a
 * new object. The last ones check the conversion service underneath and the access by name for
 * scripts.
 */
#include "vortane/HeaderCharset.h"
#include "vortane/Base64.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include "platform/com/VariantHolder.h"
#include "platform/testing/DispatchCall.h"
#include "platform/win32/CodePageTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace header_charset_test {

namespace {
using namespace std::string_literals;
using vlm::test::AnsiBstr;
using vlm::test::Contents;
using vlm::test::Escaped;
using vlm::test::New;
using vlm::test::NewBlock;
using vlm::test::Pairs;
using vlm::test::Taken;
using vlm::testing::DispatchCall;
using vlm::testing::DispatchOutcome;
using vlm::testing::DispIdOf;

// Runs Parse and turns its out string into an optional: nothing when it was left null, which means
// that decoding would not change the value.
std::optional<std::string> Parsed(IKVBHeaderCharset* charset, std::string_view value) {
    BSTR decoded = nullptr;
    EXPECT_EQ(charset->Parse(AnsiBstr(value).Get(), &decoded), S_OK);
    return Taken(decoded);
}

// The counterpart for Assemble. Nothing means that there is no encoded form, because the value
// does not need one or the text encoding has none.
std::optional<std::string> Assembled(IKVBHeaderCharset* charset, std::string_view value) {
    BSTR encoded = nullptr;
    EXPECT_EQ(charset->Assemble(AnsiBstr(value).Get(), &encoded), S_OK);
    return Taken(encoded);
}

// The variable starts at -99, a value no test sets, so a getter that leaves it alone shows up.
LONG TextEncoding(IKVBHeaderCharset* charset) {
    LONG encoding = -99;
    EXPECT_EQ(charset->get_DefaultTextEncoding(&encoding), S_OK);
    return encoding;
}

// Text stands in quotes and a missing result does not, so an empty string and no result never
// compare equal.
std::string Shown(const std::optional<std::string>& text) {
    return text ? "\"" + Escaped(*text) + "\"" : "no result";
}

// 600 letters, a to z over and over, for a plain value that is longer than the other rows of the
// decoding table.
const std::string kPlain600 = [] {
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}();

TEST(HeaderCharset, DecodesEncodedWordsAndPlainText) {
    struct Case {
        // The defaults describe the common row: the text encoding stays at its initial 2, there is
        // no default code page and no block is held.
        Case(std::string value, std::optional<std::string> decoded, LONG textEncodingAfter = 2,
             LONG defaultEncoding = 0, std::string contentType = {})
            : value(std::move(value)), decoded(std::move(decoded)), textEncodingAfter(textEncodingAfter),
              defaultEncoding(defaultEncoding), contentType(std::move(contentType)) {}
        // A word runs to the first "?=" behind its start. In "=?x?Q?a =?x?Q?b?=" the text is
        // therefore "a =?x?Q?b"; its space is kept, its three question marks go, and "a =xQb" is
        // left. In "=?x?B?YW!j?=" the "!" is skipped: YWj carries 18 bits, which give the two
        // bytes of "ah" with two bits left over.
        std::string value;
        std::optional<std::string> decoded; // nothing: Parse leaves its out string null
        // 1 after a Q word and 2 after a B word. It is 0 when the last start of a word was
        // malformed, never closed or of an unknown letter, even if a good word came before it.
        // Plain text without such a start leaves the 2 in place.
        LONG textEncodingAfter;
        // Serves bytes whose charset is missing or unknown: with 28591 the byte E9 becomes é,
        // while 0 and the unusable 99999 leave it as it is.
        LONG defaultEncoding;
        std::string contentType; // of a held block, when not empty
    } cases[] = {
        // Plain values: only a change gives a result.
        {"abc", std::nullopt},
        {"  abc", "abc"},
        {"\t\x01 abc", "abc"},
        {"", std::nullopt},
        {"   ", ""},
        {"a=b", std::nullopt},
        {"a\r\n b", "a b"},
        {"a\n\t \tb", "a\t \tb"},
        {"Subject that\r\n wraps", "Subject that wraps"},
        {"a\rb", "ab"},
        {" " + kPlain600, kPlain600},
        {"=", std::nullopt},
        // Q and B, either letter case; the letter of the last word stays in DefaultTextEncoding.
        {"=?us-ascii?Q?a_b?=", "a b", 1},
        {"=?US-ASCII?q?a=3Db=3F?=", "a=b?", 1},
        {"=?utf-8?B?Y2Fmw6k=?=", "café", 2},
        {"=?utf-8?b?Y2Fmw6k=?= =?utf-8?q?x?=", "caféx", 1},
        {"=?iso-8859-1?Q?caf=E9?=", "café", 1},
        {"=?iso-8859-2?Q?Za=BF=F3=B3=E6?=", "Zażółć", 1},
        {"=?koi8-r?B?9tXL?=", "Жук", 2},
        {"=?windows-1251?Q?=D1=FA=E5=F8=FC?=", "Съешь", 1},
        // Two bytes of Shift-JIS become three of UTF-8: the text grows.
        {"=?shift_jis?B?k/qWe4zq?=", "日本語", 2},
        {"=?iso-2022-jp?B?GyRCRnxLXBsoQg==?=", "日本", 2},
        // Blanks between adjacent words go, blanks beside plain words stay.
        {"=?x?Q?a?= =?x?Q?b?=", "ab", 1},
        {"=?x?Q?a?=\r\n =?x?Q?b?=", "ab", 1},
        {"=?x?Q?a?= \t\r\n\t =?x?B?Yg==?=", "ab", 2},
        {"=?x?Q?a?= b =?x?Q?c?=", "a b c", 1},
        {"plain =?utf-8?Q?caf=C3=A9?= words", "plain café words", 1},
        {"x=?x?Q?a?=y", "xay", 1},
        {"=?x?Q?a?= =?bad", "a =?bad", 0},
        // Inside a word a space splits the text and is kept; a lone "?" is dropped.
        {"=?x?Q?a b?=", "a b", 1},
        {"=?x?Q?a?b?=", "ab", 1},
        {"=?x?Q?a\r\n  b?=", "ab", 1},
        {"=?x?B?YQ== Yg==?=", "a b", 2},
        // Words that do not decode are copied as their encoded text. (The base64 reader skips bytes
        // outside its alphabet, so B text always decodes.)
        {"=?x?Z?abc?=", "abc", 0},
        {"=?x?B?YW!j?=", "ah", 2},
        {"=?x?Q?=3d?=", "=3d", 1},
        {"=?x?Q?=4?=", "=4", 1},
        // A malformed start is kept as it stands and what follows is read on.
        {"x =?bad", std::nullopt, 0},
        {"=?utf-8 =?utf-8?Q?=C3=A9?=", "=?utf-8 é", 1},
        {"=?utf-8?Qx =?utf-8?B?w6k=?=", "=?utf-8?Qx é", 2},
        {"=?utf-8?", std::nullopt, 0},
        {"=?=?x?Q?a?=", "=?a", 1},
        // A word never closed is plain text, however many there are.
        {"=?x?Q?abc", std::nullopt, 0},
        {"a =?x?Q?b c", std::nullopt, 0},
        {"=?x?Q?abc =?x?Q?abc =?x?Q?abc ", std::nullopt, 0},
        {"=?x?Q?a?b", std::nullopt, 0},
        {"=?x?Q?a?= =?x?Q?b c", "a =?x?Q?b c", 0},
        {"=?x?Q?a?= =?x?Q?=C3=A9", "a =?x?Q?=C3=A9", 0},
        {"=?x?Q?a =?x?Q?b?=", "a =xQb", 1},
        // Undeclared and unknown charsets: DefaultEncoding, else the bytes as they are.
        {"=?x-unknown?B?YWJj?=", "abc", 2, 28591},
        {"=?x-unknown?Q?caf=E9?=", "café", 1, 28591},
        {"=?x-unknown?Q?caf=E9?=", "caf\xE9", 1, 0},
        {"=?x-unknown?Q?caf=E9?=", "caf\xE9", 1, 99999},
        {"\xC4rger", "Ärger", 2, 1252},
        // Plain text in the declared charset, and behind a word in that word's charset.
        {"caf\xE9", "café", 2, 0, "text/plain; charset=iso-8859-1"},
        {"caf\xE9", "café", 2, 1251, "text/plain; charset=iso-8859-1"},
        {"\xC4rger", "Дrger", 2, 1251, "text/plain; charset=x-unknown"},
        {"=?koi8-r?Q?=F6?= \xF6", "Ж Ж", 1},
        {"=?koi8-r?Q?=F6?= \xF6", "Ж Ж", 1, 0, "text/plain; charset=iso-8859-1"},
        // Plain text that is valid UTF-8 is UTF-8 whatever is declared; the rest is taken as before.
        {"Gr\xC3\xBC\xC3\x9F\x65", std::nullopt, 2, 1251, "text/plain; charset=iso-8859-1"},
        {"\xF0\x9F\x93\x8E caf\xC3\xA9", std::nullopt, 2, 0, "text/plain; charset=koi8-r"},
        {"=?koi8-r?Q?=F6?= caf\xC3\xA9", "Ж café", 1},
        {"caf\xC3\xA9 \xE9", "cafÃ© é", 2, 0, "text/plain; charset=iso-8859-1"},
        {"caf\xC3\xA9 =?x?Q?x?= \xE9", "café x é", 1, 0, "text/plain; charset=iso-8859-1"},
        {"\xC0\xAF \xED\xA0\x80", "À¯ í\xC2\xA0\xC2\x80", 2, 0, "text/plain; charset=iso-8859-1"},
        // ASCII text is taken as is only in charsets that keep it: UTF-7, UTF-16 and HZ read it as
        // their own encoding.
        {"Order +AGE- ~{<:Ky2;S{#,NpJ)l6HK!#~} done", std::nullopt, 2, 0, "text/plain; charset=us-ascii"},
        {"Order +AGE- ~{<:Ky2;S{#,NpJ)l6HK!#~} done", std::nullopt, 2, 0, "text/plain; charset=windows-1252"},
        {"Order +AGE- done", "Order a done", 2, 0, "text/plain; charset=utf-7"},
        {"Order ~{<:Ky2;S{#,NpJ)l6HK!#~} done", "Order 己所不欲，勿施於人。 done", 2, 0,
         "text/plain; charset=hz-gb-2312"},
        {"Order done", "牏敤⁲潤敮", 2, 0, "text/plain; charset=utf-16"},
        {"=?utf-7?Q?a+AGE-?= plain +AGE-", "aa plain a", 1},
        {"=?iso-8859-1?Q?caf=E9?= plain", "café plain", 1, 0, "text/plain; charset=utf-7"},
        {"plain \xE9 =?utf-8?B?w6k=?= plain", "plain é é plain", 2, 0, "text/plain; charset=iso-8859-1"},
        // Bytes of one UTF-8 sequence from separate words form one character.
        {"=?x-unknown?Q?=C3?= =?x-unknown?Q?=A9?=", "\xC3\xA9", 1},
        {"=?x-unknown?Q?=F0=9F?= =?x-unknown?Q?=93?= =?x-unknown?Q?=8E_=A9?=", "\xF0\x9F\x93\x8E \xA9", 1},
        {"=?x-unknown?Q?=E9?= =?x-unknown?Q?=80=80=80=80=80?= x", "\xE9\x80\x80\x80\x80\x80 x", 1},
    };
    // Every row runs twice, through Parse and through DecodeField on a held block, each time with
    // a new object, since a decoding changes DefaultTextEncoding.
    for (const auto& c : cases) {
        auto charset = New<CKVBHeaderCharset>();
        charset->put_DefaultEncoding(c.defaultEncoding);
        // The temporary block is released at the end of this statement, so the object must hold a
        // reference of its own for the Parse below.
        if (!c.contentType.empty())
            charset->put_Parameters(NewBlock({{"Content-Type", c.contentType}}).Get());
        EXPECT_EQ(Shown(Parsed(charset.Get(), c.value)), Shown(c.decoded)) << Escaped(c.value);
        EXPECT_EQ(TextEncoding(charset.Get()), c.textEncodingAfter) << Escaped(c.value);

        // The same value read from a held block decodes alike and is the value itself unchanged.
        auto fieldCharset = New<CKVBHeaderCharset>();
        fieldCharset->put_DefaultEncoding(c.defaultEncoding);
        Pairs fields = {{"Subject", c.value}};
        if (!c.contentType.empty())
            fields.emplace_back("Content-Type", c.contentType);
        fieldCharset->put_Parameters(NewBlock(fields).Get());
        // DecodeField belongs to a second interface of the same object; what it does to
        // DefaultTextEncoding is read through the object itself below.
        ComPtr<IKVBHeaderFieldDecoder> decoder;
        ASSERT_EQ(fieldCharset.As(decoder), S_OK);
        BSTR text = nullptr;
        EXPECT_EQ(decoder->DecodeField(AnsiBstr("SUBJECT").Get(), &text), S_OK);
        // Where Parse reports an unchanged value by giving nothing, DecodeField gives the field's
        // value itself, hence value_or. The field is also asked for in another letter case than it
        // was stored in.
        EXPECT_EQ(Shown(Taken(text)), Shown(c.decoded.value_or(c.value))) << Escaped(c.value);
        EXPECT_EQ(TextEncoding(fieldCharset.Get()), c.textEncodingAfter) << Escaped(c.value);
    }
}

// A field of many words drains its decoding piece by piece, and what is missing gives nothing.
TEST(HeaderCharset, DecodesFieldsOfTheHeldBlock) {
    // 667 rounds of three words. The blanks between adjacent words go, those around the plain w
    // stay. C3 and A9 come from two words of an unknown charset and must end up side by side as
    // the two bytes of é, even when the decoding is drained between them.
    std::string value, decoded;
    for (int i = 0; i < 2001; ++i) {
        value += i % 3 == 0   ? "=?utf-8?q?caf=C3=A9?= "
                 : i % 3 == 1 ? "=?x-unknown?q?=C3?= "
                              : "=?x?q?=A9?= w ";
        decoded += i % 3 == 0 ? "café" : i % 3 == 1 ? "\xC3" : "\xA9 w ";
    }
    auto charset = New<CKVBHeaderCharset>();
    ComPtr<IKVBHeaderFieldDecoder> decoder;
    ASSERT_EQ(charset.As(decoder), S_OK);
    BSTR text = nullptr;
    // No block is held yet: the call succeeds and leaves the string null. A field that the block
    // lacks behaves the same way below.
    EXPECT_EQ(decoder->DecodeField(AnsiBstr("Subject").Get(), &text), S_OK);
    EXPECT_EQ(text, nullptr);
    charset->put_Parameters(NewBlock({{"Subject", value}}).Get());
    EXPECT_EQ(decoder->DecodeField(AnsiBstr("To").Get(), &text), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(decoder->DecodeField(AnsiBstr("subject").Get(), &text), S_OK);
    EXPECT_EQ(Shown(Taken(text)), Shown(decoded));
    EXPECT_EQ(Shown(Parsed(charset.Get(), value)), Shown(decoded));
    // DecodeField insists on an out pointer, while Parse accepts null.
    EXPECT_EQ(decoder->DecodeField(AnsiBstr("subject").Get(), nullptr), E_POINTER);
}

// A short field is decoded once and a long one counted first, each as Parse decodes it, whatever
// the pieces drained between the words of a long one.
TEST(HeaderCharset, DecodesShortAndLongFieldsAlike) {
    // Texts that depend on their neighbours: characters split over two words, plain bytes read in
    // the charset of the word before them, a malformed start, a fold, and a UTF-8 sequence that is
    // cut off.
    const std::string words[] = {"=?x-unknown?Q?=C3?= =?x-unknown?Q?=A9?=",
                                 "=?x-unknown?Q?=F0=9F?= =?x-unknown?Q?=93=8E?=",
                                 "caf\xC3\xA9 \xE9",
                                 "=?koi8-r?Q?=F6?= \xF6",
                                 "=?x?Q?a?= =?bad",
                                 "plain\r\n text",
                                 "\xF0\x9F\x93"};
    // The padding moves the interesting words from the start of the value to behind 70,000 bytes,
    // so both ways of decoding see them.
    for (const std::size_t padding : {0u, 100u, 5000u, 70000u}) {
        for (const std::string& word : words) {
            // The word stands there twice, so what the first one leaves behind meets the second.
            // With no padding the value opens with a blank, which decoding drops.
            const std::string value = std::string(padding, 'p') + " " + word + " " + word;
            auto charset = New<CKVBHeaderCharset>();
            auto block = NewBlock({{"Subject", value}, {"Content-Type", "text/plain; charset=iso-8859-1"}});
            charset->put_Parameters(block.Get());
            ComPtr<IKVBHeaderFieldDecoder> decoder;
            ASSERT_EQ(charset.As(decoder), S_OK);
            BSTR text = nullptr;
            EXPECT_EQ(decoder->DecodeField(AnsiBstr("Subject").Get(), &text), S_OK);
            const std::optional<std::string> field = Taken(text);
            // Parse serves as the reference; where it gives nothing, the value itself is expected.
            EXPECT_EQ(Shown(field), Shown(Parsed(charset.Get(), value).value_or(value)))
                << padding << " " << Escaped(word);
        }
    }
}

// A caller that only wants DefaultTextEncoding set passes no out string.
TEST(HeaderCharset, ParsesWithoutAnOutString) {
    auto charset = New<CKVBHeaderCharset>();
    EXPECT_EQ(charset->Parse(AnsiBstr("=?x?Q?a?=").Get(), nullptr), S_OK);
    // The Q word has changed the encoding from 2 to 1 although no text was asked for. Assemble
    // shows the effect: é becomes a Q word, where the initial 2 would have given base64.
    EXPECT_EQ(TextEncoding(charset.Get()), 1);
    EXPECT_EQ(Assembled(charset.Get(), "é"), "=?utf-8?Q?=C3=A9?=");
}

// One object decodes many values: the word charset and the declared charset are found afresh each time.
TEST(HeaderCharset, StartsEachValueAfresh) {
    auto charset = New<CKVBHeaderCharset>();
    auto latin = NewBlock({{"Content-Type", "text/plain; charset=iso-8859-1"}});
    charset->put_Parameters(latin.Get());
    // The KOI8-R word comes first on purpose: the same byte F6 is Ж there and ö in the declared
    // ISO-8859-1, so the second call would show a word charset carried over from the first.
    EXPECT_EQ(Parsed(charset.Get(), "=?koi8-r?Q?=F6?="), "Ж");
    EXPECT_EQ(Parsed(charset.Get(), "\xF6"), "ö");
    charset->put_Parameters(NewBlock({{"Content-Type", "text/plain; charset=koi8-r"}}).Get());
    EXPECT_EQ(Parsed(charset.Get(), "\xF6"), "Ж");
    charset->put_Parameters(nullptr);
    // Without a block there is no charset for F6, the byte stays as it is, and an unchanged value
    // gives nothing.
    EXPECT_EQ(Parsed(charset.Get(), "\xF6"), std::nullopt);
}

// The defaults are no code page and text encoding 2. The setters store numbers without checking
// them: 7 and -5 come back as given, and an unusable number has its effect only when a value is
// decoded or encoded.
TEST(HeaderCharset, StartsWithItsDefaults) {
    auto charset = New<CKVBHeaderCharset>();
    LONG codePage = -99;
    EXPECT_EQ(charset->get_DefaultEncoding(&codePage), S_OK);
    EXPECT_EQ(codePage, 0);
    EXPECT_EQ(TextEncoding(charset.Get()), 2);
    EXPECT_EQ(charset->put_DefaultTextEncoding(7), S_OK);
    EXPECT_EQ(TextEncoding(charset.Get()), 7);
    EXPECT_EQ(charset->put_DefaultEncoding(-5), S_OK);
    EXPECT_EQ(charset->get_DefaultEncoding(&codePage), S_OK);
    EXPECT_EQ(codePage, -5);
}

// Only a byte from 0x80 up makes a value need encoding; "abc" gives nothing under any setting.
// With such a byte, 2 gives a base64 word, 1 a Q word, 0 the value itself, and other numbers give
// nothing. In a Q word the blank becomes "_", so a real "_" has to be written as =5F.
TEST(HeaderCharset, EncodesByTextEncodingAndEightBitBytes) {
    // 40 + 2 + 60 = 102 bytes, which make 136 base64 characters. They are expected in a single
    // word without a line break.
    const std::string longValue = std::string(40, 'x') + "é" + std::string(60, 'y');
    struct Case {
        LONG textEncoding;
        std::string value;
        std::optional<std::string> encoded;
    } cases[] = {
        {2, "abc", std::nullopt},
        {2, "", std::nullopt},
        {2, "café", "=?utf-8?B?Y2Fmw6k=?="},
        {2, "\xFF\x80", "=?utf-8?B?/4A=?="},
        {2, longValue, "=?utf-8?B?" + vlm::Base64EncodeNoBreaks(longValue) + "?="},
        {1, "a café?", "=?utf-8?Q?a_caf=C3=A9=3F?="},
        {1, "_=\t\xE9", "=?utf-8?Q?=5F=3D=09=E9?="},
        {1, "abc", std::nullopt},
        {0, "café", "café"},
        {0, "abc", std::nullopt},
        {-1, "café", std::nullopt},
        {-1, "abc", std::nullopt},
        {3, "café", std::nullopt},
        {3, "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        auto charset = New<CKVBHeaderCharset>();
        charset->put_DefaultTextEncoding(c.textEncoding);
        EXPECT_EQ(Shown(Assembled(charset.Get(), c.value)), Shown(c.encoded))
            << c.textEncoding << " " << Escaped(c.value);
        // Encoding reads the setting and leaves it alone, unlike decoding.
        EXPECT_EQ(TextEncoding(charset.Get()), c.textEncoding);
    }
}

// A value that needs a charset marks the held block: MIME-Version 1.0 and the charset in Content-Type.
TEST(HeaderCharset, StampsTheHeldBlock) {
    // The form of a Content-Type written by the object: each parameter on a folded line of its
    // own, with its value in quotes. The type is text/plain when the block has no Content-Type or
    // an empty one.
    const std::string plainUtf8 = "text/plain;\r\n\tcharset=\"utf-8\"";
    struct Case {
        LONG textEncoding;
        std::string value;
        // A field that is there keeps its place and spelling and only its value changes:
        // Mime-Version: 1.0 (x) becomes 1.0 under the same name. Missing fields are added at the
        // end, MIME-Version before Content-Type. The charset replaces an earlier one, and other
        // parameters such as boundary stay.
        Pairs before, after;
    } cases[] = {
        {2, "café", {}, {{"MIME-Version", "1.0"}, {"Content-Type", plainUtf8}}},
        {1,
         "café",
         {{"Subject", "x"}},
         {{"Subject", "x"}, {"MIME-Version", "1.0"}, {"Content-Type", plainUtf8}}},
        {0, "café", {}, {{"MIME-Version", "1.0"}, {"Content-Type", plainUtf8}}},
        {2,
         "café",
         {{"content-type", "text/html; charset=iso-8859-1"}, {"Mime-Version", "1.0 (x)"}},
         {{"content-type", "text/html;\r\n\tcharset=\"utf-8\""}, {"Mime-Version", "1.0"}}},
        {2,
         "café",
         {{"Content-Type", "multipart/mixed; boundary=\"b\""}},
         {{"Content-Type", "multipart/mixed;\r\n\tboundary=\"b\";\r\n\tcharset=\"utf-8\""},
          {"MIME-Version", "1.0"}}},
        {2, "café", {{"Content-Type", ""}}, {{"Content-Type", plainUtf8}, {"MIME-Version", "1.0"}}},
        // No result, no mark.
        {2, "abc", {{"Content-Type", "text/html"}}, {{"Content-Type", "text/html"}}},
        {0, "abc", {}, {}},
        {3, "café", {}, {}},
    };
    for (const auto& c : cases) {
        auto charset = New<CKVBHeaderCharset>();
        auto block = NewBlock(c.before);
        charset->put_Parameters(block.Get());
        charset->put_DefaultTextEncoding(c.textEncoding);
        // The encoded text is of no interest here, only what the call does to the block. Encoding
        // 0 returns the value unencoded and still marks the block, because its bytes need a
        // charset all the same.
        Assembled(charset.Get(), c.value);
        EXPECT_EQ(Contents(*block), c.after) << c.textEncoding << " " << Escaped(c.value);
    }
}

// Called directly, the stamp does not declare MIME by itself: a block with neither MIME-Version
// nor Content-Type stays as it was, while either of them is enough to have the charset written.
// MIME-Version is not added here, unlike when Assemble marks a block. An old charset is replaced
// at its place, so format=flowed still follows it.
TEST(HeaderCharset, StampsOnlyBlocksThatDeclareMime) {
    struct Case {
        Pairs before, after;
    } cases[] = {
        {{}, {}},
        {{{"Subject", "x"}}, {{"Subject", "x"}}},
        {{{"MIME-Version", "1.0"}},
         {{"MIME-Version", "1.0"}, {"Content-Type", "text/plain;\r\n\tcharset=\"koi8-r\""}}},
        {{{"Content-Type", "text/plain; charset=\"x\"; format=flowed"}},
         {{"Content-Type", "text/plain;\r\n\tcharset=\"koi8-r\";\r\n\tformat=\"flowed\""}}},
    };
    for (const auto& c : cases) {
        auto charset = New<CKVBHeaderCharset>();
        auto block = NewBlock(c.before);
        charset->put_Parameters(block.Get());
        charset->KVBStampContentTypeCharset("koi8-r");
        EXPECT_EQ(Contents(*block), c.after);
    }
}

// Setting null ends the connection to the block: the value is still encoded, but the mark that
// Assemble would leave in a held block no longer reaches the old one.
TEST(HeaderCharset, LetsGoOfTheBlock) {
    auto charset = New<CKVBHeaderCharset>();
    auto block = NewBlock({});
    charset->put_Parameters(block.Get());
    charset->put_Parameters(nullptr);
    EXPECT_EQ(Assembled(charset.Get(), "café"), "=?utf-8?B?Y2Fmw6k=?=");
    EXPECT_TRUE(Contents(*block).empty());
}

// The code page that header text is taken in, in order of preference, each only when convertible.
TEST(HeaderCharset, ChoosesTheCodePageOfHeaderText) {
    // The charset declared in the held block comes first, then DefaultEncoding, then the target
    // itself, and -1 when not even that can be used. koi8-r therefore gives 20866 although 1252 is
    // set, and x-unknown falls back to 1252. Only a parameter named charset counts, in any letter
    // case: neither x-charset nor the same text inside a quoted boundary is taken for it.
    struct Case {
        std::string contentType;
        LONG defaultEncoding;
        // The code page the text is to be converted to. A candidate counts only if it can be
        // converted to this one, so with the unusable 99999 as target nothing is left.
        LONG target;
        LONG expected;
    } cases[] = {
        {"", 0, 65001, 65001},
        {"", 1252, 65001, 1252},
        {"", 99999, 65001, 65001},
        {"text/plain; charset=koi8-r", 1252, 65001, 20866},
        {"text/plain; charset=x-unknown", 1252, 65001, 1252},
        {"Text/Plain; format=flowed;\r\n\tCharSet=KOI8-R", 1252, 65001, 20866},
        {"text/plain; CHARSET=\"koi8-r\"", 1252, 65001, 20866},
        {"multipart/mixed; boundary=\"charset=koi8-r\"", 1252, 65001, 1252},
        {"text/plain; x-charset=koi8-r", 1252, 65001, 1252},
        {"text/plain", 0, 65001, 65001},
        {"", 0, 99999, -1},
    };
    for (const auto& c : cases) {
        auto charset = New<CKVBHeaderCharset>();
        if (!c.contentType.empty())
            charset->put_Parameters(NewBlock({{"Content-Type", c.contentType}}).Get());
        charset->put_DefaultEncoding(c.defaultEncoding);
        EXPECT_EQ(charset->KVBHeaderCharsetCodePage(c.target), c.expected) << c.contentType;
    }
}

TEST(HeaderCharset, LooksUpCharsetNamesAndCodePages) {
    auto charset = New<CKVBHeaderCharset>();
    EXPECT_EQ(charset->KVBCharsetNameToCodePage("ISO-8859-1"), 28591);
    EXPECT_EQ(charset->KVBCharsetNameToCodePage("latin1"), 28591);
    // An unknown name and an empty one both give -1, which no code page uses.
    EXPECT_EQ(charset->KVBCharsetNameToCodePage("x-unknown"), -1);
    EXPECT_EQ(charset->KVBCharsetNameToCodePage(""), -1);
    // The text starts with "<" to show that the name is appended and does not replace what is
    // there.
    std::string name = "<";
    EXPECT_EQ(charset->KVBHeaderCharsetOfCodePage(20866, name), 20866);
    EXPECT_EQ(name, "<koi8-r");
    name.clear();
    // An unknown code page comes back as the number it was, and the text gets nothing appended.
    EXPECT_EQ(charset->KVBHeaderCharsetOfCodePage(99999, name), 99999);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(charset->KVBIsConvertible(932, 65001));
    EXPECT_FALSE(charset->KVBIsConvertible(932, 99999));
}

// Text grows and shrinks through conversion; refused conversions append the bytes as they are.
TEST(HeaderCharset, AppendsConvertedText) {
    // The text starts with "<", so a conversion that overwrites instead of appending fails. 93 FA
    // 96 7B are two characters of two bytes, the last byte being written as "{", and they grow to
    // six bytes of UTF-8; ééé shrinks from six bytes to three. The row with a zero byte shows that
    // length, not a terminator, ends the input.
    struct Case {
        LONG source, target;
        std::string bytes, appended;
    } cases[] = {
        {932, 65001, "\x93\xFA\x96{", "日本"}, {28591, 65001, "\xE9\xE9\xE9", "ééé"},
        {65001, 28591, "ééé", "\xE9\xE9\xE9"}, {65001, 1251, "Жук", "\xC6\xF3\xEA"},
        {65001, 65001, "\xFF", "\xFF"},        {0, 65001, "\xE9", "\xE9"},
        {-1, 65001, "\xE9", "\xE9"},           {99999, 65001, "\xE9", "\xE9"},
        {28591, 65001, "a\0b"s, "a\0b"s},      {28591, 65001, "", ""},
    };
    for (const auto& c : cases) {
        auto charset = New<CKVBHeaderCharset>();
        std::string text = "<";
        charset->KVBAppendConverted(text, c.source, c.target, c.bytes);
        EXPECT_EQ(Escaped(text), Escaped("<" + c.appended)) << c.source << " " << c.target;
    }
}

// The service's own conversion of bytes, as KVBAppendConverted would make it without taking ASCII as is.
std::optional<std::string> ConvertedByService(IMultiLanguage* service, LONG source, LONG target,
                                              std::string bytes) {
    // Zero starts a conversion without any state from an earlier one.
    DWORD mode = 0;
    UINT count = static_cast<UINT>(bytes.size());
    // Eight bytes of room for each byte of input, and 16 more so that an empty input still has a
    // buffer.
    std::string out(8 * bytes.size() + 16, '\0');
    // Goes in as the size of the buffer and comes back as the number of bytes written, to which
    // the buffer is cut below.
    UINT produced = static_cast<UINT>(out.size());
    // Anything but S_OK counts as no result, including success codes such as S_FALSE.
    if (service->ConvertString(&mode, static_cast<DWORD>(source), static_cast<DWORD>(target),
                               reinterpret_cast<BYTE*>(bytes.data()), &count,
                               reinterpret_cast<BYTE*>(out.data()), &produced) != S_OK)
        return std::nullopt;
    out.resize(produced);
    return out;
}

// Taking ASCII bytes as they are is what the service's conversion gives between every two code pages
// said to keep ASCII, and those it is refused for would change them.
TEST(HeaderCharset, TakesAsciiAsIsOnlyBetweenCodePagesThatKeepIt) {
    auto charset = New<CKVBHeaderCharset>();
    IMultiLanguage* service = charset->Service();
    ASSERT_TRUE(service);
    // All 128 ASCII bytes, the zero and the control bytes among them, since a code page may give a
    // special meaning to any of these.
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    std::vector<LONG> keeping;
    for (const vlm::CodePageInfo& page : vlm::CodePages()) {
        const auto number = static_cast<LONG>(page.number);
        // Both conditions are needed: a page may be said to keep ASCII while the service cannot
        // convert it, and then there would be nothing to compare with.
        if (KVBCharsetBase::KVBKeepsAscii(number) && charset->KVBIsConvertible(number, 65001))
            keeping.push_back(number);
    }
    // Without a lower bound the loops below would pass on an empty list. 25 pages already mean 625
    // pairs.
    EXPECT_GE(keeping.size(), 25u) << "the ISO 8859, Windows, US-ASCII and UTF-8 pages";
    for (const LONG source : keeping)
        for (const LONG target : keeping)
            EXPECT_EQ(Shown(ConvertedByService(service, source, target, ascii)), Shown(ascii))
                << source << " to " << target;

    // Code pages that read ASCII bytes as something else, each with bytes that show it: in 65000
    // the text a+AGE-b means aab, and in 1200 the two bytes of ab form one character.
    const struct {
        LONG codePage;
        std::string ascii;
    } changing[] = {
        {65000, "a+AGE-b"},         {1200, "ab"},    {1201, "ab"},    {52936, "~{<:~}"},
        {50220, "\x1B$B$\"\x1B(B"}, {20106, "[\\]"}, {12000, "abcd"},
    };
    for (const auto& c : changing) {
        EXPECT_FALSE(KVBCharsetBase::KVBKeepsAscii(c.codePage)) << c.codePage;
        // This alone would also hold if the service refused the conversion. The last comparison
        // rules that out, because appended text is shown in quotes and a refusal is not.
        EXPECT_NE(Shown(ConvertedByService(service, c.codePage, 65001, c.ascii)), Shown(c.ascii))
            << c.codePage;
        std::string appended;
        charset->KVBAppendConverted(appended, c.codePage, 65001, c.ascii);
        EXPECT_EQ(Shown(appended), Shown(ConvertedByService(service, c.codePage, 65001, c.ascii)))
            << c.codePage;
    }
}

// Scripts reach the object by name through IDispatch.
TEST(HeaderCharset, AnswersScriptsThroughItsDispatchTable) {
    auto charset = New<CKVBHeaderCharset>();
    IDispatch* dispatch = charset.Get();
    // The numbers are part of the interface: a caller may look a name up once and go on using its
    // number. parse is written in lower case to show that names are found without regard to case.
    struct Case {
        const char16_t* name;
        DISPID id;
    } names[] = {{u"Parameters", 1},
                 {u"parse", 2},
                 {u"DefaultEncoding", 3},
                 {u"Assemble", 4},
                 {u"DefaultTextEncoding", 5}};
    for (const auto& c : names)
        EXPECT_EQ(DispIdOf(dispatch, c.name), c.id);
    // The script passes the value alone; what Parse hands back through its out string arrives as
    // the result of the call, a BSTR in UTF-16.
    const DispatchOutcome parsed = DispatchCall(dispatch, u"Parse", {vlm::Variant(u"=?utf-8?Q?=C3=A9?=")});
    ASSERT_EQ(parsed.hr, S_OK);
    ASSERT_EQ(parsed.result.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string_view(parsed.result->bstrVal), u"é");
}

} // namespace

} // namespace header_charset_test
