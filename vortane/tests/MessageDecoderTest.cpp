// KVBMessageDecoder as scripts and the other libraries use it: created from libvortane by class id
// and called through IDispatch, over header blocks and data objects handed in from outside.
#include "platform/win32/CodePage.h"
#include "vortane/MessageDecoderInterface.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/LibraryTestSupport.h"
#include "vortane/tests/TestMimeObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using vlm::test::DataObjectOver;
using vlm::test::SameObject;
using vlm::test::ScriptCall;
using vlm::test::ScriptCallForObject;
using vlm::test::WindowOf;

// Late-bound callers that want a value back usually ask for method and property get at once, so
// the call to Parse below is made with both flags set.
constexpr WORD kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Googletest builds the fixture anew for each test, so no test sees a header block or a default
// encoding that another one set. Within a test both stay in force from call to call until they are
// set again.
class MessageDecoderTest : public vlm::test::RegisteredVortane {
protected:
    // The base set-up runs first because Create asks for the decoder by its class id. A fatal
    // failure here keeps the test body from running, so the tests use decoder and headers without
    // checking them again.
    void SetUp() override {
        RegisteredVortane::SetUp();
        decoder = vlm::test::Create<IDispatch>(CLSID_KVBMessageDecoder);
        ASSERT_TRUE(decoder);
        ASSERT_EQ(vlm::CreateObject(headers), S_OK);
    }

    // headers with one field, or none; then decoder.Parameters = headers.
    void UseHeaders(std::optional<std::u16string> name, std::u16string value = u"") {
        // One block serves a whole table of cases. Clearing it also removes a field that
        // AssembleObject wrote during the previous case.
        headers->pairs.clear();
        if (name)
            headers->pairs.emplace_back(*name, value);
        // With no name an empty block is still handed over. That is a different state from
        // Parameters = null, where the decoder holds no block at all.
        ASSERT_EQ(ScriptCall(decoder.Get(), u"Parameters", DISPATCH_PROPERTYPUT,
                             {vlm::Variant(static_cast<IDispatch*>(headers.Get()))}),
                  S_OK);
    }

    void SetDefaultTextEncoding(int32_t number) {
        ASSERT_EQ(
            ScriptCall(decoder.Get(), u"DefaultTextEncoding", DISPATCH_PROPERTYPUT, {vlm::Variant(number)}),
            S_OK);
    }

    // decoder.<method>(data), expected to succeed.
    ComPtr<IKVBDataObject> Call(const char16_t* method, IKVBDataObject* data) {
        // ASSERT macros need a function that returns void, so a failing call is only recorded here
        // and the test goes on; the returned object may then be null.
        ComPtr<IKVBDataObject> result;
        EXPECT_EQ(
            ScriptCallForObject(decoder.Get(), method, {vlm::Variant(static_cast<IDispatch*>(data))}, result),
            S_OK);
        return result;
    }

    // Nothing means that the field is absent, which is not the same as a field with an empty
    // value. The lower-case name also has to find a field stored as "Content-Transfer-Encoding".
    std::optional<std::string> TransferEncodingField() const {
        std::optional<std::u16string> value = headers->Value(u"content-transfer-encoding");
        return value ? std::optional(vlm::WideToAnsi(*value)) : std::nullopt;
    }

    // Held as plain IDispatch so that calls go by name, as from a script. The typed interface is
    // asked for only where a null out pointer has to be passed.
    ComPtr<IDispatch> decoder;
    // The test keeps this reference of its own, so the fields and the reference count can still be
    // read after the decoder has let the block go.
    ComPtr<TestHeaderBlock> headers;
};

} // namespace

// Object identity tells the two outcomes apart. A body that was decoded, even to nothing, comes
// back as a new object, while a body left alone is the given object itself and not a copy. A bad
// quoted-printable escape belongs to the second group: "a=4" comes back whole, not decoded up to
// the fault.
TEST_F(MessageDecoderTest, ParseObjectUndoesTheFieldsEncodingOrHandsTheBodyBackAsReceived) {
    struct Case {
        const char* what;
        std::optional<std::u16string> field; // value of Content-Transfer-Encoding, or no field
        std::string body;
        std::optional<std::string> decoded; // nothing: the given object comes back
    };
    // The last rows carry "YWJj", which would decode to "abc", so they show that the field alone
    // decides. In "#86)C" the first character gives the length, 35 - 32 = 3. "M" promises 77 - 32
    // = 45 bytes, yet the four characters behind it yield just three. In the long quoted-printable
    // row the blanks before the line end go, "=\r\n" joins two lines and a bare LF becomes CR LF.
    const Case cases[] = {
        {"base64", u"base64", "YWJj", "abc"},
        {"base64 in capitals, broken into lines", u"BASE64", "YW Jj\r\nZA==\r\n", "abcd"},
        {"base64 of high bytes and zeros", u"Base64", "/+7dAADM", std::string("\xff\xee\xdd\x00\x00\xcc", 6)},
        {"base64 with a stray byte, which readers skip", u"base64", "YW.Jj", "abc"},
        {"base64 that is only padding", u"base64", "====", ""},
        {"an empty base64 body", u"base64", "", ""},
        {"quoted-printable", u"quoted-printable", "a=3Db  \r\nsoft=\r\nbreak\n=E9",
         "a=b\r\nsoftbreak\r\n\xE9"},
        {"quoted-printable with a bad escape", u"Quoted-Printable", "a=4", std::nullopt},
        {"quoted-printable with a non-digit escape", u"quoted-printable", "a=G1b", std::nullopt},
        {"uuencoded lines", u"x-uuencode", "#86)C\r\n`\r\n", "abc"},
        {"uuencoded lines cut short", u"x-uuencode", "M86)C", "abc"},
        {"uuencoded block with its begin and end lines", u"x-uuencode",
         "\r\nbegin 644 a b.txt\r\n#86)C\r\n`\r\nend\r\n", "abc"},
        {"uuencoded body of only a begin line", u"x-uuencode", "begin 600 x", ""},
        {"7bit", u"7bit", "YWJj", std::nullopt},
        {"8bit", u"8bit", "YWJj", std::nullopt},
        {"binary", u"binary", "YWJj", std::nullopt},
        {"an unknown encoding", u"x-gzip64", "YWJj", std::nullopt},
        {"an empty field", u"", "YWJj", std::nullopt},
        {"no field", std::nullopt, "YWJj", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing field passes no name and leaves the block empty, while the empty-field row
        // passes the name with the value "". Both have to leave the body alone.
        UseHeaders(c.field ? std::optional<std::u16string>(u"Content-Transfer-Encoding") : std::nullopt,
                   c.field.value_or(u""));
        ComPtr<IKVBDataObject> body = DataObjectOver(c.body);
        ComPtr<IKVBDataObject> result = Call(u"ParseObject", body.Get());
        ASSERT_TRUE(result);
        if (!c.decoded) {
            EXPECT_TRUE(SameObject(result.Get(), body.Get()));
            EXPECT_EQ(WindowOf(result.Get()), c.body);
            continue;
        }
        EXPECT_FALSE(SameObject(result.Get(), body.Get()));
        EXPECT_EQ(WindowOf(result.Get()), *c.decoded);
        // Starting at -1 makes a getter that writes nothing fail the check. A decoded object has
        // to be ready for reading from its first byte.
        LONG position = -1;
        result->get_Position(&position);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(WindowOf(body.Get()), c.body) << "the given object is left alone";
    }
}

// Position and Length describe a window on a shared array and can hold values that do not fit it.
// Decoding has to clamp them: whatever lies outside the array yields fewer bytes or none, not an
// error and not a null result.
TEST_F(MessageDecoderTest, ReadsOnlyTheWindowAndSurvivesWindowsOutsideTheArray) {
    UseHeaders(u"Content-Transfer-Encoding", u"base64");
    struct Case {
        LONG position;
        LONG length;
        // "junk" is itself valid base64 for 8E E9 E4, so bytes taken from beside the window show
        // up in the result. In the third row position -20 becomes 0 while the length stays 8. That
        // row is written as two literals because "\xe4abc" would be read as one long hex escape.
        std::string decoded;
    };
    // The array holds "junkYWJjjunk": the window 4..8 is "YWJj".
    const Case cases[] = {
        {4, 4, "abc"},
        {4, 400, "abc\x8e\xe9\xe4"}, // clamped to the end of the array: "YWJjjunk"
        {-20, 8,
         "\x8e\xe9\xe4"
         "abc"}, // clamped to the start: "junkYWJj"
        {400, 4, ""},
        {4, -5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + "," + std::to_string(c.length));
        ComPtr<IKVBDataObject> body = DataObjectOver("junkYWJjjunk");
        // The puts succeed even for -20, 400 and -5, so a caller gets no warning of a window that
        // does not fit; the check that counts is what ParseObject then reads.
        ASSERT_EQ(ScriptCall(body.Get(), u"Position", DISPATCH_PROPERTYPUT, {vlm::Variant(c.position)}),
                  S_OK);
        ASSERT_EQ(ScriptCall(body.Get(), u"Length", DISPATCH_PROPERTYPUT, {vlm::Variant(c.length)}), S_OK);
        ComPtr<IKVBDataObject> result = Call(u"ParseObject", body.Get());
        ASSERT_TRUE(result);
        EXPECT_EQ(WindowOf(result.Get()), c.decoded);
    }
}

TEST_F(MessageDecoderTest, HostileBodiesComeBackAsObjectsUnderEveryField) {
    const std::u16string fields[] = {u"base64", u"quoted-printable", u"x-uuencode", u"8bit"};
    // Fragments that mean something to one of the decoders: soft line breaks, escapes cut short,
    // uuencode length characters, a "begin" line and padding. Strung together they reach states
    // that evenly spread bytes seldom do.
    const std::vector<std::string> pieces = {"=",    "=\r\n", "\r\n", "\n", " ",  "\t", "=4",    "=G",
                                             "\x00", "\xff",  "`",    "M",  "YW", "==", "begin", "\r"};
    std::vector<std::string> bodies = vlm::test::RandomInputs(7, 60, 300, pieces);
    std::vector<std::string> noise = vlm::test::RandomInputs(11, 40, 300);
    bodies.insert(bodies.end(), noise.begin(), noise.end());
    // The block is set once per field and then serves all the bodies, so a call must not depend on
    // what the body before it contained.
    for (const std::u16string& field : fields) {
        UseHeaders(u"Content-Transfer-Encoding", field);
        for (const std::string& bytes : bodies) {
            ComPtr<IKVBDataObject> body = DataObjectOver(bytes);
            ComPtr<IKVBDataObject> result = Call(u"ParseObject", body.Get());
            ASSERT_TRUE(result) << vlm::test::Escaped(bytes);
            // Content cannot be predicted for such input, so the result is checked for consistency
            // instead: the length it reports must equal the number of bytes that can be read. An
            // untouched -1 turns into a huge size and fails.
            LONG length = -1;
            result->get_Length(&length);
            EXPECT_EQ(WindowOf(result.Get()).size(), static_cast<std::size_t>(length))
                << "the window lies inside the array";
        }
    }
}

// 1 and 2 encode and write the field even into an empty block. 0 leaves the data alone and writes
// "8bit", but only beside a Content-Type field. Other numbers, negative ones included, change
// neither data nor headers.
TEST_F(MessageDecoderTest, AssembleObjectEncodesByDefaultTextEncodingAndNamesIt) {
    struct Case {
        int32_t encoding;
        bool hasContentType;
        std::optional<std::string> encoded; // nothing: the given object comes back
        std::optional<std::string> field;   // Content-Transfer-Encoding afterwards
    };
    // Both the "=" and the byte above 0x7F need an escape in quoted-printable, which gives
    // "a=3Db=E9". The same four bytes fill one base64 group and start a second, hence the "==" at
    // its end.
    const std::string body = "a=b\xE9";
    const Case cases[] = {
        {1, false, "a=3Db=E9", "quoted-printable"},
        {2, false, "YT1i6Q==\r\n", "base64"},
        {0, true, std::nullopt, "8bit"},
        {0, false, std::nullopt, std::nullopt},
        {3, true, std::nullopt, std::nullopt},
        {-1, true, std::nullopt, std::nullopt},
        {99, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        // Starting from a fresh set of fields matters here, because the field written for one case
        // would otherwise be counted in the next.
        if (c.hasContentType)
            UseHeaders(u"Content-Type", u"text/plain");
        else
            UseHeaders(std::nullopt);
        SetDefaultTextEncoding(c.encoding);
        ComPtr<IKVBDataObject> given = DataObjectOver(body);
        ComPtr<IKVBDataObject> result = Call(u"AssembleObject", given.Get());
        ASSERT_TRUE(result);
        EXPECT_EQ(SameObject(result.Get(), given.Get()), !c.encoded);
        EXPECT_EQ(WindowOf(result.Get()), c.encoded.value_or(body));
        EXPECT_EQ(TransferEncodingField(), c.field);
        // For encoding 0 with a Content-Type the sum is 1 + 1 = 2; for encoding 1 on an empty
        // block it is 0 + 1 = 1. A field added twice under the same name would exceed the sum.
        EXPECT_EQ(headers->pairs.size(), (c.hasContentType ? 1u : 0u) + (c.field ? 1u : 0u))
            << "nothing else is written";
    }
}

TEST_F(MessageDecoderTest, WhatAssembleObjectEncodesParseObjectReadsBackThroughTheSameBlock) {
    std::string lines;
    // Blanks before a line end have to be escaped, since the quoted-printable reader drops plain
    // ones there. Lines that begin with "From " or a dot are added as further text that must come
    // back unchanged.
    for (int i = 0; i < 40; ++i)
        lines += "From line " + std::to_string(i) + " with a trailing blank \r\n.\tand a dot\r\n";
    std::string binary;
    // 7 shares no factor with 256, so the low byte runs through all 256 values before it repeats,
    // and 3000 steps cover them more than eleven times.
    for (int i = 0; i < 3000; ++i)
        binary.push_back(static_cast<char>(i * 7));
    for (int32_t encoding : {1, 2}) {
        for (const std::string& body : {lines, binary, std::string()}) {
            SCOPED_TRACE(encoding);
            // The block starts out with "7bit", which AssembleObject has to replace. Were it left
            // in place, ParseObject would hand back the encoded text as it is and the comparison
            // below would fail.
            UseHeaders(u"Content-Transfer-Encoding", u"7bit");
            SetDefaultTextEncoding(encoding);
            ComPtr<IKVBDataObject> encoded = Call(u"AssembleObject", DataObjectOver(body).Get());
            ASSERT_TRUE(encoded);
            const std::string text = WindowOf(encoded.Get());
            // Walks the lines without their CR LF, against the 76 characters that MIME allows an
            // encoded line. When no further CR LF is found, find gives npos and min turns it into
            // the text size, which ends the loop. An empty text has no line to check.
            for (std::size_t start = 0, end; start < text.size(); start = end + 2) {
                end = std::min(text.find("\r\n", start), text.size());
                EXPECT_LE(end - start, 76u);
            }
            ComPtr<IKVBDataObject> decoded = Call(u"ParseObject", encoded.Get());
            ASSERT_TRUE(decoded);
            EXPECT_EQ(WindowOf(decoded.Get()), body);
        }
    }
}

TEST_F(MessageDecoderTest, ParsePartTakesThePartsHeadersForLaterCalls) {
    ComPtr<TestMessagePart> part;
    ASSERT_EQ(vlm::CreateObject(part), S_OK);
    ComPtr<TestHeaderBlock> partHeaders;
    ASSERT_EQ(vlm::CreateObject(partHeaders), S_OK);
    partHeaders->pairs.emplace_back(u"Content-Transfer-Encoding", u"base64");
    partHeaders->pairs.emplace_back(u"Content-Type", u"text/plain");
    part->headers = partHeaders;
    part->body = DataObjectOver("YWJj");
    // Read as quoted-printable, "YWJj" would stay "YWJj". The "abc" expected below therefore shows
    // that the part's own block was used and not this one.
    UseHeaders(u"Content-Transfer-Encoding", u"quoted-printable");

    ComPtr<IKVBDataObject> decoded;
    ASSERT_EQ(ScriptCallForObject(decoder.Get(), u"ParsePart",
                                  {vlm::Variant(static_cast<IDispatch*>(part.Get()))}, decoded),
              S_OK);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(WindowOf(decoded.Get()), "abc");

    // The part's block is now the one AssembleObject writes into; the earlier one is let go.
    SetDefaultTextEncoding(0);
    // The part's block has a Content-Type, so encoding 0 writes "8bit" over its "base64" and
    // returns the same object. The fixture's block must keep "quoted-printable".
    ComPtr<IKVBDataObject> same = Call(u"AssembleObject", decoded.Get());
    EXPECT_TRUE(SameObject(same.Get(), decoded.Get()));
    EXPECT_EQ(partHeaders->Value(u"content-transfer-encoding"), u"8bit");
    EXPECT_EQ(TransferEncodingField(), "quoted-printable");
    // Release returns the count that is left, so the pair reads the count without changing it.
    headers->AddRef();
    EXPECT_EQ(headers->Release(), 1u) << "only the test holds the earlier block";

    // A part without a body: nothing to decode, nothing handed out.
    part->body = nullptr;
    // decoded still holds the object from the first call, so the null expected afterwards has to
    // come from this one.
    ASSERT_EQ(ScriptCallForObject(decoder.Get(), u"ParsePart",
                                  {vlm::Variant(static_cast<IDispatch*>(part.Get()))}, decoded),
              S_OK);
    EXPECT_FALSE(decoded);
}

TEST_F(MessageDecoderTest, PropertiesNullArgumentsAndTheUnimplementedParse) {
    vlm::Variant number;
    // A decoder that was never told otherwise answers 0, the number that encodes nothing. The
    // value comes back as VT_I4, the type scripts see.
    ASSERT_EQ(ScriptCall(decoder.Get(), u"DefaultTextEncoding", DISPATCH_PROPERTYGET, {}, &number), S_OK);
    EXPECT_EQ(number->vt, VT_I4);
    EXPECT_EQ(number->lVal, 0);
    SetDefaultTextEncoding(-7);
    ASSERT_EQ(ScriptCall(decoder.Get(), u"DefaultTextEncoding", DISPATCH_PROPERTYGET, {}, &number), S_OK);
    EXPECT_EQ(number->lVal, -7) << "stored unchecked";

    vlm::Variant text;
    EXPECT_EQ(ScriptCall(decoder.Get(), u"Parse", kCall, {vlm::Variant(u"YWJj")}, &text), E_NOTIMPL);

    // Parameters = null lets the block go: bodies then come back as they are.
    UseHeaders(u"Content-Transfer-Encoding", u"base64");
    // An empty variant is accepted as null here. The reference count below then shows that the
    // decoder gave up its own reference and did not merely stop using the block.
    ASSERT_EQ(ScriptCall(decoder.Get(), u"Parameters", DISPATCH_PROPERTYPUT, {vlm::Variant()}), S_OK);
    headers->AddRef();
    EXPECT_EQ(headers->Release(), 1u);
    ComPtr<IKVBDataObject> body = DataObjectOver("YWJj");
    EXPECT_TRUE(SameObject(Call(u"ParseObject", body.Get()).Get(), body.Get()));
    SetDefaultTextEncoding(2);
    ComPtr<IKVBDataObject> encoded = Call(u"AssembleObject", body.Get());
    EXPECT_EQ(WindowOf(encoded.Get()), "WVdKag==\r\n") << "without a block the data is still encoded";

    // Null data objects give null results; a null part is refused.
    for (const char16_t* method : {u"ParseObject", u"AssembleObject"}) {
        // Starting with a real object shows that a null argument clears the result instead of
        // leaving the old one in place.
        ComPtr<IKVBDataObject> result = DataObjectOver("x");
        EXPECT_EQ(ScriptCallForObject(decoder.Get(), method, {vlm::Variant()}, result), S_OK);
        EXPECT_FALSE(result);
    }
    ComPtr<IKVBDataObject> none;
    EXPECT_EQ(ScriptCallForObject(decoder.Get(), u"ParsePart", {vlm::Variant()}, none), E_POINTER);
    // Called by name, the helper provides the place for the result, so a null out pointer can be
    // passed only through the typed interface.
    ComPtr<IKVBMessageDecoder> direct;
    ASSERT_EQ(decoder.As(direct), S_OK);
    EXPECT_EQ(direct->ParseObject(body.Get(), nullptr), E_POINTER);
}
