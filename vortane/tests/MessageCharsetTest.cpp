/*
 * Checks how a message charset converter reads and writes body text between a declared charset and
 * the ANSI code page, which these tests take to be UTF-8. A small fake message part stands in for
 * the real one and hands the converter its headers, body and code page. Most tests run a table
 * through a fresh converter, because a charset it has once found stays with it. They compare the
 * bytes in the result's window, and often also whether the very object given came back, which is
 * how the converter reports that nothing needed converting. The writing tests also read the header
 * block afterwards, since assembling a body rewrites its Content-Type.
 */
#include "vortane/MessageCharset.h"

#include "vortane/DataObjectBytes.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include "platform/com/VariantHolder.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace message_charset_test {

// A part with headers, a body and a code page, as the charset converter reads them.
class CharsetTestPart final : public vlm::ComClass<CharsetTestPart, vlm::DispatchImpl<IKVBMessagePart>> {
public:
    // NewPart writes to the headers right after creating the part, so the collection has to exist
    // once construction is over.
    HRESULT FinalConstruct() { return vlm::CreateObject(headers); }

    HRESULT get_Body(IKVBDataObject** out) override { return body.CopyTo(out); }
    HRESULT put_Body(IKVBDataObject* value) override {
        body = value;
        return S_OK;
    }
    HRESULT get_Headers(IKVBMessageParameters** out) override {
        // The field is typed to the concrete class, so a temporary interface pointer is made to
        // copy from. The caller gets the same collection the part holds, so header changes made by
        // AssemblePart show up in part->headers.
        return ComPtr<IKVBMessageParameters>(headers).CopyTo(out);
    }
    // Members that answer E_NOTIMPL take no part in these tests. If the converter came to depend
    // on one, it would meet a failure here and the member would need a real body.
    HRESULT Parse(BSTR) override { return E_NOTIMPL; }
    HRESULT ParseObject(IKVBDataObject*) override { return E_NOTIMPL; }
    HRESULT get_BinaryBody(IKVBDataObject**) override { return E_NOTIMPL; }
    HRESULT put_BinaryBody(IKVBDataObject*) override { return E_NOTIMPL; }
    // AssemblePart takes its target code page from here, and the writing test then finds the same
    // value in the converter's own DefaultEncoding.
    HRESULT get_DefaultEncoding(LONG* out) override {
        *out = codePage;
        return S_OK;
    }
    HRESULT put_DefaultEncoding(LONG value) override {
        codePage = value;
        return S_OK;
    }
    HRESULT get_DefaultTextEncoding(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DefaultTextEncoding(LONG) override { return E_NOTIMPL; }
    HRESULT get_Allow8BitHeaders(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Allow8BitHeaders(LONG) override { return E_NOTIMPL; }
    HRESULT Assemble(BSTR*) override { return E_NOTIMPL; }
    HRESULT AssembleObject(IKVBDataObject**) override { return E_NOTIMPL; }
    HRESULT get_ContentType(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ContentType(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ContentDisposition(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ContentDisposition(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ContentTransferEncoding(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ContentTransferEncoding(BSTR) override { return E_NOTIMPL; }

    ComPtr<CKVBMessageParameters> headers;
    ComPtr<IKVBDataObject> body;
    // Zero names no charset, so the declared charset decides the conversion while this value
    // stands.
    LONG codePage = 0;
};

namespace {
using vlm::test::AnsiBstr;
using vlm::test::Contents;
using vlm::test::Escaped;
using vlm::test::NewBlock;
using vlm::test::ObjectOver;
using vlm::test::Pairs;
using vlm::test::WindowOf;
using vlm::testing::DispatchGet;
using vlm::testing::DispatchOutcome;
using vlm::testing::DispIdOf;

// The default of -1 means that no encoding is preset, which leaves the choice to the declared
// charset. EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
// a function that returns one; hence also the null check before the setter.
ComPtr<CKVBMessageCharset> NewMessageCharset(LONG defaultEncoding = -1) {
    ComPtr<CKVBMessageCharset> charset;
    EXPECT_EQ(vlm::CreateObject(charset), S_OK);
    if (charset)
        charset->put_DefaultEncoding(defaultEncoding);
    return charset;
}

// Builds a part whose headers keep the order of the given pairs, which matters because later
// comparisons of Contents are ordered. The body is always an object, even for empty text; a test
// that needs no body has to clear the field itself.
ComPtr<CharsetTestPart> NewPart(const Pairs& headers, LONG codePage, std::string_view body) {
    ComPtr<CharsetTestPart> part;
    EXPECT_EQ(vlm::CreateObject(part), S_OK);
    for (const auto& [name, value] : headers)
        part->headers->KVBSetParamByName(name, value);
    part->codePage = codePage;
    part->body = ObjectOver(body);
    return part;
}

// One text in each charset, as UTF-8 (the ANSI code page) and as the charset's own bytes.
struct Sample {
    // The spelling used in the declaration, which may differ in case from webCharset. Writing to
    // the declared charset keeps this spelling, while writing by code page puts in the web name,
    // as with ISO-8859-2 and iso-8859-2.
    const char* charset;
    LONG codePage;
    const char* webCharset; // the name the service gives the code page
    std::string text;
    std::string bytes;
};

// Some byte strings are split in two because a hex escape takes in every hex digit that follows:
// "\xDF" directly before "e" would be read as one longer escape. In the utf-8 row text and bytes
// are equal, so that row tests the path without conversion.
const Sample kSamples[] = {
    {"iso-8859-1", 28591, "iso-8859-1", "Grüße, café",
     "Gr\xFC\xDF"
     "e, caf\xE9"},
    {"ISO-8859-2", 28592, "iso-8859-2", "Zażółć gęślą", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1"},
    {"iso-8859-5", 28595, "iso-8859-5", "Привет", "\xBF\xE0\xD8\xD2\xD5\xE2"},
    {"iso-8859-15", 28605, "iso-8859-15", "Prix 5€ œuvre", "Prix 5\xA4 \xBDuvre"},
    {"windows-1251", 1251, "windows-1251", "Съешь ещё", "\xD1\xFA\xE5\xF8\xFC \xE5\xF9\xB8"},
    {"Windows-1252", 1252, "windows-1252", "“Smart” – 5€", "\x93Smart\x94 \x96 5\x80"},
    {"koi8-r", 20866, "koi8-r", "Жук и ёж", "\xF6\xD5\xCB \xC9 \xA3\xD6"},
    {"Shift_JIS", 932, "shift_jis", "日本語テキスト",
     "\x93\xFA\x96{\x8C\xEA\x83"
     "e\x83L\x83X\x83g"},
    {"utf-8", 65001, "utf-8", "naïve 日本 Ж", "naïve 日本 Ж"},
};

// The exact form the converter writes: the parameter is folded onto a new line with CR LF and a
// tab, and the name is quoted. For koi8-r the second line is a tab followed by charset="koi8-r".
std::string Declaring(std::string_view charset) {
    return "text/plain;\r\n\tcharset=\"" + std::string(charset) + "\"";
}

// Reading converts from the declared charset into the ANSI code page, also when the text grows.
TEST(MessageCharset, ReadsBodiesInTheirDeclaredCharset) {
    for (const auto& s : kSamples) {
        auto charset = NewMessageCharset();
        charset->put_Parameters(
            NewBlock({{"Content-Type", std::string("text/plain; charset=") + s.charset}}).Get());
        // The extra text lies around the window, so a conversion that read the whole buffer would
        // bring "head" or "tail" into the result.
        auto body = ObjectOver(s.bytes, "head", "tail");
        ComPtr<IKVBDataObject> converted;
        ASSERT_EQ(charset->ParseObject(body.Get(), converted.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(converted);
        EXPECT_EQ(Escaped(WindowOf(converted.Get())), Escaped(s.text)) << s.charset;
        // Only for UTF-8 are source and target the same code page, so only then must the given
        // object itself come back.
        EXPECT_EQ(converted.Get() == body.Get(), s.codePage == 65001) << s.charset;

        // Here the charset value is quoted, where the block above had it bare, so both spellings
        // of the parameter are read. Code page 0 leaves the declaration in charge.
        auto part =
            NewPart({{"Content-Type", std::string("text/plain; charset=\"") + s.charset + "\""}}, 0, s.bytes);
        ComPtr<IKVBDataObject> fromPart;
        auto partReader = NewMessageCharset();
        ASSERT_EQ(partReader->ParsePart(part.Get(), fromPart.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(fromPart);
        EXPECT_EQ(Escaped(WindowOf(fromPart.Get())), Escaped(s.text)) << s.charset;
    }
}

// Sending converts into the declared charset, or into DefaultEncoding named by its web charset.
TEST(MessageCharset, WritesBodiesInTheTargetCharset) {
    for (const auto& s : kSamples) {
        auto charset = NewMessageCharset();
        auto block = NewBlock({{"Content-Type", std::string("text/plain; charset=") + s.charset}});
        charset->put_Parameters(block.Get());
        auto body = ObjectOver(s.text);
        ComPtr<IKVBDataObject> converted;
        ASSERT_EQ(charset->AssembleObject(body.Get(), converted.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(converted);
        EXPECT_EQ(Escaped(WindowOf(converted.Get())), Escaped(s.bytes)) << s.charset;
        // The name stays as declared, but the field is still rewritten from the bare, single-line
        // form into the folded and quoted one.
        EXPECT_EQ(Contents(*block), (Pairs{{"Content-Type", Declaring(s.charset)}}));

        // The declared us-ascii is there to be overruled: the part's code page picks the target,
        // and the header must end up naming that charset instead.
        auto part = NewPart({{"MIME-Version", "1.0"}, {"Content-Type", "text/plain; charset=us-ascii"}},
                            s.codePage, s.text);
        auto writer = NewMessageCharset();
        ComPtr<IKVBDataObject> fromPart;
        ASSERT_EQ(writer->AssemblePart(part.Get(), fromPart.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(fromPart);
        EXPECT_EQ(Escaped(WindowOf(fromPart.Get())), Escaped(s.bytes)) << s.charset;
        EXPECT_EQ(Contents(*part->headers),
                  (Pairs{{"MIME-Version", "1.0"}, {"Content-Type", Declaring(s.webCharset)}}));
        // The writer was created with -1, so this value can only have come from the part.
        LONG codePage = 0;
        EXPECT_EQ(writer->get_DefaultEncoding(&codePage), S_OK);
        EXPECT_EQ(codePage, s.codePage);
    }
}

// The order of choice is a known declared charset, then DefaultEncoding, then no conversion at
// all. The same three bytes show which one won: they read as "Жук" in windows-1251 and as "Æóê" in
// iso-8859-1. With utf-8 declared they come back untouched although they are not valid UTF-8,
// because source and target are equal.
TEST(MessageCharset, ReadsUndeclaredOrUnknownCharsetsByDefaultEncoding) {
    const std::string cp1251 = "\xC6\xF3\xEA";
    struct Case {
        Pairs block;
        LONG defaultEncoding;
        std::string expected; // the given bytes: the given object comes back
    } cases[] = {
        {{}, -1, cp1251},
        {{}, 1251, "Жук"},
        {{}, 99999, cp1251},
        {{{"Content-Type", "text/plain"}}, 1251, "Жук"},
        {{{"Content-Type", "text/plain; charset=x-unknown"}}, -1, cp1251},
        {{{"Content-Type", "text/plain; charset=x-unknown"}}, 1251, "Жук"},
        {{{"Content-Type", "text/plain; charset=iso-8859-1"}}, 1251, "Æóê"},
        {{{"Content-Type", "text/plain; charset=utf-8"}}, 1251, cp1251},
    };
    for (const auto& c : cases) {
        auto charset = NewMessageCharset(c.defaultEncoding);
        // An empty block in the table means that Parameters is never set, which is a different
        // state from a block without a charset.
        if (!c.block.empty())
            charset->put_Parameters(NewBlock(c.block).Get());
        auto body = ObjectOver(cp1251);
        ComPtr<IKVBDataObject> converted;
        ASSERT_EQ(charset->ParseObject(body.Get(), converted.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(Escaped(WindowOf(converted.Get())), Escaped(c.expected)) << c.defaultEncoding;
        // Matching bytes alone would not tell an untouched object from a copy, so identity is
        // checked as well.
        EXPECT_EQ(converted.Get() == body.Get(), c.expected == cp1251) << c.defaultEncoding;
    }
}

// The declared charset is looked up once; an unknown name is looked up again at the next need.
TEST(MessageCharset, KeepsTheFirstDeclaredCharsetItFound) {
    auto charset = NewMessageCharset();
    charset->put_Parameters(NewBlock({{"Content-Type", "text/plain; charset=x-unknown"}}).Get());
    ComPtr<IKVBDataObject> converted;
    // One byte tells the charsets apart: 0xF6 is "Ж" in koi8-r but "ö" in iso-8859-1.
    auto body = ObjectOver("\xF6");
    ASSERT_EQ(charset->ParseObject(body.Get(), converted.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(converted.Get(), body.Get());

    // The failed lookup of x-unknown was not kept, so the same converter picks up koi8-r from the
    // new block.
    charset->put_Parameters(NewBlock({{"Content-Type", "text/plain; charset=koi8-r"}}).Get());
    ASSERT_EQ(charset->ParseObject(body.Get(), converted.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(WindowOf(converted.Get()), "Ж");

    // Now a charset has been found, and replacing Parameters no longer changes it: the result is
    // still "Ж" and not "ö". Reading a message in another charset therefore takes a new converter.
    charset->put_Parameters(NewBlock({{"Content-Type", "text/plain; charset=iso-8859-1"}}).Get());
    ASSERT_EQ(charset->ParseObject(body.Get(), converted.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(WindowOf(converted.Get()), "Ж");
}

// Follows the header and the body together. A missing Content-Type is added as text/plain if
// MIME-Version is present, but not if both are absent, though the body is converted in either
// case. A code page without a record drops the charset parameter and leaves the text alone, and a
// subtype such as text/html survives the rewrite.
TEST(MessageCharset, WritesTheCharsetItConvertsTo) {
    const std::string text = "Жук";
    struct Case {
        const char* label;
        Pairs before;
        LONG defaultEncoding;
        Pairs after;
        std::string expected; // text itself: the given object comes back
    } cases[] = {
        {"no charset declared",
         {{"MIME-Version", "1.0"}, {"Content-Type", "text/plain"}},
         -1,
         {{"MIME-Version", "1.0"}, {"Content-Type", "text/plain"}},
         text},
        {"only MIME-Version",
         {{"MIME-Version", "1.0"}},
         1251,
         {{"MIME-Version", "1.0"}, {"Content-Type", Declaring("windows-1251")}},
         "\xC6\xF3\xEA"},
        {"neither field", {{"Subject", "x"}}, 20866, {{"Subject", "x"}}, "\xF6\xD5\xCB"},
        {"unknown declared name",
         {{"Content-Type", "text/plain; charset=x-unknown"}},
         -1,
         {{"Content-Type", Declaring("x-unknown")}},
         text},
        {"code page without a record",
         {{"Content-Type", "text/plain; charset=koi8-r"}},
         99999,
         {{"Content-Type", "text/plain"}},
         text},
        // A part's initial DefaultEncoding 0 names no charset but converts into the declared one.
        {"code page 0",
         {{"Content-Type", "text/plain; charset=koi8-r"}},
         0,
         {{"Content-Type", Declaring("koi8-r")}},
         "\xF6\xD5\xCB"},
        {"DefaultEncoding over the declared charset",
         {{"Content-Type", "text/html; charset=koi8-r"}},
         28595,
         {{"Content-Type", "text/html;\r\n\tcharset=\"iso-8859-5\""}},
         "\xB6\xE3\xDA"},
        {"characters the target lacks",
         {{"Content-Type", "text/plain; charset=iso-8859-1"}},
         -1,
         {{"Content-Type", Declaring("iso-8859-1")}},
         "???"},
    };
    for (const auto& c : cases) {
        auto charset = NewMessageCharset(c.defaultEncoding);
        auto block = NewBlock(c.before);
        charset->put_Parameters(block.Get());
        auto body = ObjectOver(text);
        ComPtr<IKVBDataObject> converted;
        ASSERT_EQ(charset->AssembleObject(body.Get(), converted.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(Escaped(WindowOf(converted.Get())), Escaped(c.expected)) << c.label;
        EXPECT_EQ(converted.Get() == body.Get(), c.expected == text) << c.label;
        // The block passed to put_Parameters is changed in place, so the test reads its own
        // reference and not one fetched from the converter.
        EXPECT_EQ(Contents(*block), c.after) << c.label;
    }
}

TEST(MessageCharset, ConvertsOnlyTheWindow) {
    auto charset = NewMessageCharset(28591);
    ComPtr<IKVBDataObject> converted;
    ASSERT_EQ(charset->ParseObject(ObjectOver("\xE9\xE9", "\xFF\xFF", "\xFF").Get(),
                                   converted.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(WindowOf(converted.Get()), "éé");
    // Starting from -1 makes a getter that writes nothing fail the checks. The converted data
    // begins at position 0, without the bytes that stood before the source window, and its length
    // is 4 because each "é" takes two bytes in UTF-8.
    LONG position = -1, length = -1;
    converted->get_Position(&position);
    converted->get_Length(&length);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(length, 4);

    // DefaultEncoding would call for a conversion here, but an empty window has nothing to
    // convert, so the given object comes back despite the bytes around it.
    auto empty = ObjectOver("", "\xE9", "\xE9");
    ASSERT_EQ(charset->ParseObject(empty.Get(), converted.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(converted.Get(), empty.Get());
}

// Equal code pages, an unknown source, a source of 0 and a target of -1 all end in the given
// object. None of them is an error that leaves the result empty, which is why an object is
// demanded in every row.
TEST(MessageCharset, ConvertsBetweenCodePagesOrHandsBackTheObject) {
    struct Case {
        LONG source, target;
        std::string bytes, expected;
        // Whether the result must be the given object itself and not merely equal bytes.
        bool same;
    } cases[] = {
        {932, 65001, "\x93\xFA\x96{", "日本", false},
        {65001, 932, "日本", "\x93\xFA\x96{", false},
        {0, 65001, "\xE9", "\xE9", true},
        {28591, 28591, "\xE9", "\xE9", true},
        {99999, 65001, "\xE9", "\xE9", true},
        {28591, -1, "\xE9", "\xE9", true},
    };
    for (const auto& c : cases) {
        auto charset = NewMessageCharset();
        auto data = ObjectOver(c.bytes);
        ComPtr<IKVBDataObject> out;
        charset->KVBConvertCodePage(c.source, data.Get(), c.target, out.ReleaseAndGetAddressOf());
        ASSERT_TRUE(out);
        EXPECT_EQ(Escaped(WindowOf(out.Get())), Escaped(c.expected)) << c.source << " " << c.target;
        EXPECT_EQ(out.Get() == data.Get(), c.same) << c.source << " " << c.target;
    }
}

TEST(MessageCharset, ChoosesSourceAndTargetCodePages) {
    // DefaultEncoding and the declaration disagree on purpose, so the answer 20866 shows that the
    // declared koi8-r goes before 1251 when reading.
    auto declared = NewMessageCharset(1251);
    declared->put_Parameters(NewBlock({{"Content-Type", "text/plain; charset=koi8-r"}}).Get());
    EXPECT_EQ(declared->KVBBodySourceCodePage(65001), 20866);
    EXPECT_EQ(declared->KVBBodySourceCodePage(0), 20866);
    // An argument that is no known code page gives -1 even though a charset is declared.
    EXPECT_EQ(declared->KVBBodySourceCodePage(99999), -1);

    auto undeclared = NewMessageCharset(1251);
    EXPECT_EQ(undeclared->KVBBodySourceCodePage(65001), 1251);
    undeclared->put_DefaultEncoding(-1);
    // With neither a declaration nor a DefaultEncoding, the argument itself becomes the source.
    // For 65001 that makes source and target equal, so the body stays as it is; for 0 the answer
    // is -1.
    EXPECT_EQ(undeclared->KVBBodySourceCodePage(65001), 65001);
    EXPECT_EQ(undeclared->KVBBodySourceCodePage(0), -1);

    // A code page of -1 falls back to the declared charset, not to the DefaultEncoding of 1251.
    // Any other value is returned as given, and the name is filled only if the code page is known,
    // so 99999 and 0 pass through with an empty name.
    struct Case {
        LONG codePage;
        LONG expected;
        std::string name;
    } targets[] = {
        {-1, 20866, "koi8-r"},
        {28591, 28591, "iso-8859-1"},
        {932, 932, "shift_jis"},
        {99999, 99999, ""},
        {0, 0, ""},
    };
    for (const auto& c : targets) {
        std::string name;
        EXPECT_EQ(declared->KVBBodyTargetCodePage(c.codePage, name), c.expected) << c.codePage;
        EXPECT_EQ(name, c.name) << c.codePage;
    }
    std::string name;
    EXPECT_EQ(undeclared->KVBBodyTargetCodePage(-1, name), -1);
    EXPECT_EQ(name, "");
}

TEST(MessageCharset, AnswersCharsetCodePages) {
    struct Case {
        const char* charset;
        LONG codePage;
        // The code page answered for HTML text, which can be broader than the charset's own:
        // iso-8859-1 is 28591 but answers 1252, and iso-2022-jp is 50220 but answers 932. Where
        // the two are the same, as for Shift_JIS, the number is repeated.
        LONG html;
    } cases[] = {
        {"iso-8859-1", 28591, 1252},  {"latin1", 28591, 1252},   {"windows-1252", 1252, 1252},
        {"UTF-8", 65001, 65001},      {"koi8-r", 20866, 1251},   {"iso-8859-5", 28595, 1251},
        {"windows-1251", 1251, 1251}, {"x-sjis", 932, 932},      {"Shift_JIS", 932, 932},
        {"iso-8859-2", 28592, 1250},  {"us-ascii", 20127, 1252}, {"iso-2022-jp", 50220, 932},
    };
    auto charset = NewMessageCharset();
    for (const auto& c : cases) {
        LONG codePage = 0;
        EXPECT_EQ(charset->get_CharsetCodePage(AnsiBstr(c.charset).Get(), &codePage), S_OK);
        EXPECT_EQ(codePage, c.codePage) << c.charset;
        EXPECT_EQ(charset->get_HTMLCharsetCodePage(AnsiBstr(c.charset).Get(), &codePage), S_OK);
        EXPECT_EQ(codePage, c.html) << c.charset;
    }
    // Names have to match in full, so "utf-8 " with its trailing space is unknown, though case is
    // ignored, as UTF-8 above shows. On failure the out value is still written, as -1.
    for (const char* unknown : {"x-unknown", "", "utf-8 ", "\xC3\xA9"}) {
        LONG codePage = 0;
        EXPECT_TRUE(FAILED(charset->get_CharsetCodePage(AnsiBstr(unknown).Get(), &codePage))) << unknown;
        EXPECT_EQ(codePage, -1);
        // Reset so that the -1 left by the first getter cannot pass for an answer from the second.
        codePage = 0;
        EXPECT_TRUE(FAILED(charset->get_HTMLCharsetCodePage(AnsiBstr(unknown).Get(), &codePage))) << unknown;
        EXPECT_EQ(codePage, -1);
    }
}

TEST(MessageCharset, AnswersPartsWithoutBodiesAndRefusesNulls) {
    auto charset = NewMessageCharset();
    auto part = NewPart({{"Content-Type", "text/plain; charset=koi8-r"}}, 1251, "");
    // NewPart made an object over empty text, which is not the same as having no body, so the
    // field is cleared here. A part without a body is no error: both directions answer S_OK with a
    // null result.
    part->body = nullptr;
    IKVBDataObject* out = nullptr;
    EXPECT_EQ(charset->AssemblePart(part.Get(), &out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(charset->ParsePart(part.Get(), &out), S_OK);
    EXPECT_EQ(out, nullptr);

    // A real object is needed so that the null out pointer is the only thing wrong in the second
    // call.
    auto data = ObjectOver("x");
    EXPECT_EQ(charset->ParseObject(nullptr, &out), E_POINTER);
    EXPECT_EQ(charset->ParseObject(data.Get(), nullptr), E_POINTER);
    EXPECT_EQ(charset->AssembleObject(nullptr, &out), E_POINTER);
    EXPECT_EQ(charset->ParsePart(nullptr, &out), E_POINTER);
    EXPECT_EQ(charset->AssemblePart(nullptr, &out), E_POINTER);
    // Parse, the string form of reading, is refused with E_NOTIMPL, and its out string must stay
    // null so that the caller has nothing to free.
    BSTR parsed = nullptr;
    EXPECT_EQ(charset->Parse(AnsiBstr("x").Get(), &parsed), E_NOTIMPL);
    EXPECT_EQ(parsed, nullptr);
}

// Scripts reach the object by name through IDispatch.
TEST(MessageCharset, AnswersScriptsThroughItsDispatchTable) {
    auto charset = NewMessageCharset();
    // Borrowed from charset, which has to outlive every call made through it.
    IDispatch* dispatch = charset.Get();
    struct Case {
        const char16_t* name;
        DISPID id;
    } names[] = {{u"Parameters", 1},     {u"Parse", 2},           {u"ParseObject", 3},
                 {u"ParsePart", 4},      {u"DefaultEncoding", 5}, {u"AssemblePart", 6},
                 {u"AssembleObject", 7}, {u"charsetCodePage", 8}, {u"HTMLCharsetCodePage", 9}};
    // The numbers are pinned as well as the names, because COM clients may bind to a dispatch id
    // early and never ask for the name again.
    for (const auto& c : names)
        EXPECT_EQ(DispIdOf(dispatch, c.name), c.id);
    // The property takes an argument, so the charset name travels with the property get. The
    // status is asserted before the result is read, as a failed call need not leave a usable
    // value; the number must arrive as a 32-bit integer variant.
    const DispatchOutcome codePage = DispatchGet(dispatch, u"charsetCodePage", {vlm::Variant(u"koi8-r")});
    ASSERT_EQ(codePage.hr, S_OK);
    EXPECT_EQ(codePage.result->vt, VT_I4);
    EXPECT_EQ(codePage.result->lVal, 20866);
}

} // namespace

} // namespace message_charset_test
