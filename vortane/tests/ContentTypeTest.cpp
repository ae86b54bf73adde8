#include "vortane/ContentType.h"
#include "vortane/Boundary.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include "platform/com/VariantHolder.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace content_type_test {

namespace {
using namespace std::string_literals;
using vlm::test::AnsiBstr;
using vlm::test::Contents;
using vlm::test::Escaped;
using vlm::test::Pairs;
using vlm::test::Taken;
using vlm::testing::DispatchCall;
using vlm::testing::DispatchGet;
using vlm::testing::DispatchOutcome;
using vlm::testing::DispIdOf;

ComPtr<CKVBMessageContentType> NewContentType(std::string_view text = {}) {
    ComPtr<CKVBMessageContentType> type;
    EXPECT_EQ(vlm::CreateObject(type), S_OK);
    if (type && !text.empty()) {
        EXPECT_EQ(type->Parse(AnsiBstr(text).Get()), S_OK);
    }
    return type;
}

std::string Assembled(IKVBMessageContentType* type) {
    BSTR text = nullptr;
    EXPECT_EQ(type->Assemble(&text), S_OK);
    return Taken(text).value_or("<null>");
}

TEST(ContentType, ParsesTypeSubtypeAndParameters) {
    struct Case {
        std::string text, type, subtype;
        Pairs parameters;
    } cases[] = {
        {"text/plain; charset=\"ISO-8859-1\"", "text", "plain", {{"charset", "ISO-8859-1"}}},
        {"TEXT/Plain; CharSet=\"x\"", "TEXT", "Plain", {{"CharSet", "x"}}},
        {"text;charset=x", "text", "", {}},
        {"text / plain", "text", "", {}},
        {"text/ plain", "text", "plain", {}},
        {"application/vnd.ms-excel; name=a.xls", "application", "vnd.ms-excel", {{"name", "a.xls"}}},
        {"multipart/mixed; boundary=abc==", "multipart", "mixed", {{"boundary", "abc=="}}},
        {"multipart/mixed;\r\n\tboundary=\"----=_x\"", "multipart", "mixed", {{"boundary", "----=_x"}}},
        {"a/b; x=\"q\\\"uote\"", "a", "b", {{"x", "q\"uote"}}},
        {"a/b; x=\"back\\\\slash\"", "a", "b", {{"x", "back\\slash"}}},
        {"a/b; x=\"C:\\dir\\f.txt\"", "a", "b", {{"x", "C:\\dir\\f.txt"}}},
        {"a/b; x=\"semi;colon\"; y=2", "a", "b", {{"x", "semi;colon"}, {"y", "2"}}},
        {"a/b; x=\"folded\r\n value\"", "a", "b", {{"x", "folded\r\n value"}}},
        {"a/b; n=1; N=2", "a", "b", {{"n", "2"}}},
        {"a/b;a = 1 ;b=2", "a", "b", {{"a", "1"}, {"b", "2"}}},
        {"a/b;;; ,a=1", "a", "b", {{"a", "1"}}},
        {"a/b; a=; b=2", "a", "b", {{"a", ""}, {"b", "2"}}},
        {"a/b; a", "a", "b", {}},
        {"a/b; a; b=2", "a", "b", {}},
        {"a/b; a=1 junk; b=2", "a", "b", {{"a", "1 junk"}, {"b", "2"}}},
        {"a/b; name=Two words.doc", "a", "b", {{"name", "Two words.doc"}}},
        {"a/b; a=\"x\"y; b=2", "a", "b", {{"a", "x"}}},
        {"a/b; x=\"unclosed", "a", "b", {{"x", "unclosed"}}},
        {"a/b; a=1\0; b=2"s, "a", "b", {{"a", "1"}}},
        {"a/b; a=1 \0 2; b=2"s, "a", "b", {{"a", "1"}}},
        {"a/b; a=\xE9t\xE9", "a", "b", {{"a", "\xE9t\xE9"}}},
        {"/plain", "", "plain", {}},
        {"", "", "", {}},
        {"  ;;", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.text));
        auto type = NewContentType(c.text);
        EXPECT_EQ(type->TypeText(), c.type);
        EXPECT_EQ(type->SubTypeText(), c.subtype);
        EXPECT_EQ(Contents(type->Parameters()), c.parameters);
    }
}

// Parse empties the list in place: holders of the Parameters pointer see the new parameters.
TEST(ContentType, ParseReplacesEverythingInTheSharedParameterList) {
    auto type = NewContentType("multipart/mixed; boundary=b; x=1");
    ComPtr<IKVBMessageParameters> parameters;
    ASSERT_EQ(type->get_Parameters(parameters.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(type->Parse(AnsiBstr("text").Get()), S_OK);
    LONG count = -1;
    EXPECT_EQ(parameters->get_ParamCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(type->SubTypeText(), "");
    EXPECT_EQ(parameters->put_ParamByName(AnsiBstr("charset").Get(), AnsiBstr("utf-8").Get()), S_OK);
    EXPECT_EQ(Assembled(type.Get()), "text;\r\n\tcharset=\"utf-8\"");
}

TEST(ContentType, ReadsAndWritesTypeAndSubtypeCodes) {
    const std::vector<std::string> types = {"text",        "image",   "audio",    "video",
                                            "application", "message", "multipart"};
    const std::vector<std::string> subtypes = {
        "alternative", "appledouble", "applefile", "basic",          "delivery-status",
        "digest",      "encrypted",   "enriched",  "external-body",  "gif",
        "html",        "jpeg",        "mixed",     "mpeg",           "octet-stream",
        "plain",       "parallel",    "partial",   "postscript",     "report",
        "related",     "richtext",    "rfc822",    "rfc822-headers", "signed"};
    auto type = NewContentType();
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    LONG code = 0;
    BSTR text = nullptr;
    for (std::size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(types[i]);
        EXPECT_EQ(type->put_Type(static_cast<LONG>(i + 1)), S_OK);
        EXPECT_EQ(type->get_TypeStr(&text), S_OK);
        EXPECT_EQ(Taken(text), types[i]);
        EXPECT_EQ(type->put_TypeStr(AnsiBstr(upper(types[i])).Get()), S_OK);
        EXPECT_EQ(type->get_Type(&code), S_OK);
        EXPECT_EQ(code, static_cast<LONG>(i + 1));
    }
    for (std::size_t i = 0; i < subtypes.size(); ++i) {
        SCOPED_TRACE(subtypes[i]);
        EXPECT_EQ(type->put_SubType(static_cast<LONG>(i + 1)), S_OK);
        EXPECT_EQ(type->get_SubTypeStr(&text), S_OK);
        EXPECT_EQ(Taken(text), subtypes[i]);
        EXPECT_EQ(type->put_SubTypeStr(AnsiBstr(upper(subtypes[i])).Get()), S_OK);
        EXPECT_EQ(type->get_SubType(&code), S_OK);
        EXPECT_EQ(code, static_cast<LONG>(i + 1));
    }

    struct Special {
        bool subtype;
        LONG put;
        std::string text;
    } specials[] = {
        {false, 0, ""},     {false, 8, "unknown"}, {false, 9, "unknown"}, {false, -1, "unknown"},
        {true, 0, "empty"}, {true, 26, "unknown"}, {true, -7, "unknown"},
    };
    for (const auto& s : specials) {
        SCOPED_TRACE(std::to_string(s.put) + (s.subtype ? " subtype" : " type"));
        EXPECT_EQ(s.subtype ? type->put_SubType(s.put) : type->put_Type(s.put), S_OK);
        EXPECT_EQ(s.subtype ? type->get_SubTypeStr(&text) : type->get_TypeStr(&text), S_OK);
        EXPECT_EQ(Taken(text), s.text);
        EXPECT_EQ(s.subtype ? type->get_SubType(&code) : type->get_Type(&code), S_OK);
        EXPECT_EQ(code, -1);
    }
    for (const char* other : {"x-text", "texts", "tex", "plain"}) {
        EXPECT_EQ(type->put_TypeStr(AnsiBstr(other).Get()), S_OK);
        EXPECT_EQ(type->get_Type(&code), S_OK);
        EXPECT_EQ(code, -1) << other;
    }
}

TEST(ContentType, AssemblesEachParameterOnAFoldedLine) {
    struct Case {
        std::string text, assembled;
    } cases[] = {
        {"multipart/mixed; boundary=b1", "multipart/mixed;\r\n\tboundary=\"b1\""},
        {"text/plain", "text/plain"},
        {"text", "text"},
        {"text/plain; charset=us-ascii; format=flowed",
         "text/plain;\r\n\tcharset=\"us-ascii\";\r\n\tformat=\"flowed\""},
        {"a/b; x=\"q\\\"u\\\\o\\te\"", "a/b;\r\n\tx=\"q\\\"u\\\\o\\\\te\""},
        {"a/b; x=\"line\r\n break\"", "a/b;\r\n\tx=\"line  break\""},
        {"a/b; x=\"runs\r\r\n\n of breaks\n\"", "a/b;\r\n\tx=\"runs  of breaks \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.text));
        EXPECT_EQ(Escaped(Assembled(NewContentType(c.text).Get())), Escaped(c.assembled));
    }
}

// No text stored in the object can end the field's line or start a header of its own.
TEST(ContentType, KeepsLineBreaksOfStoredTextsOutOfTheField) {
    auto type = NewContentType();
    EXPECT_EQ(type->put_TypeStr(AnsiBstr("text\r\nBcc: x@y").Get()), S_OK);
    EXPECT_EQ(type->put_SubTypeStr(AnsiBstr("plain\n").Get()), S_OK);
    ComPtr<IKVBMessageParameters> parameters;
    ASSERT_EQ(type->get_Parameters(parameters.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(parameters->AddParamByName(AnsiBstr("n\r\nX-Evil").Get(), AnsiBstr("1").Get()), S_OK);
    EXPECT_EQ(parameters->AddParamByName(AnsiBstr("n\r\nX-Evil").Get(), AnsiBstr("2").Get()), S_OK);
    EXPECT_EQ(Assembled(type.Get()), "text Bcc: x@y/plain ;\r\n\tn X-Evil=\"1 2\"");
}

// Every byte but the zero byte, CR and LF goes into a quoted value and comes back unchanged.
TEST(ContentType, QuotedValuesCarryEveryByteThroughAssembleAndParse) {
    std::string value;
    for (int c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n')
            value += static_cast<char>(c);
    for (const std::string& v : {value, "\\"s, "\""s, "\\\""s, "\"\\"s, "a\\"s, ""s}) {
        SCOPED_TRACE(Escaped(v));
        auto type = NewContentType("a/b");
        type->Parameters().KVBSetParamByName("v", v);
        type->Parameters().KVBSetParamByName("after", "1");
        auto again = NewContentType(Assembled(type.Get()));
        EXPECT_EQ(Contents(again->Parameters()), (Pairs{{"v", v}, {"after", "1"}}));
    }
}

TEST(ContentType, BoundaryIsTheParameterNamedBoundary) {
    auto type = NewContentType("multipart/mixed; BOUNDARY=first");
    BSTR boundary = nullptr;
    EXPECT_EQ(type->get_Boundary(&boundary), S_OK);
    EXPECT_EQ(Taken(boundary), "first");
    EXPECT_EQ(type->put_Boundary(AnsiBstr("second").Get()), S_OK);
    EXPECT_EQ(Contents(type->Parameters()), (Pairs{{"BOUNDARY", "second"}}));

    auto plain = NewContentType("text/plain");
    boundary = SysAllocString(u"stale");
    BSTR stale = boundary;
    EXPECT_EQ(plain->get_Boundary(&boundary), S_OK);
    EXPECT_EQ(boundary, nullptr);
    SysFreeString(stale);
    EXPECT_EQ(plain->put_Boundary(AnsiBstr("b").Get()), S_OK);
    EXPECT_EQ(Assembled(plain.Get()), "text/plain;\r\n\tboundary=\"b\"");
}

// RFC 2231: a boundary with charset and language, or cut into sections, is the same boundary.
TEST(ContentType, BoundaryInAnExtendedFormIsDecoded) {
    struct Case {
        const char* field;
        std::optional<std::string> boundary;
    } cases[] = {
        {"multipart/signed; boundary*=\"ansi-x3.4-1968''EeQfGwPcQSOJBaQU\"", "EeQfGwPcQSOJBaQU"},
        {"multipart/mixed; boundary*=us-ascii'en'a%20b%3d%2Fc", "a b=/c"},
        {"multipart/mixed; boundary*=no-apostrophes", "no-apostrophes"},
        {"multipart/mixed; boundary*=''%4", "%4"},
        {"multipart/mixed; boundary*0=\"abc\"; boundary*1=def", "abcdef"},
        {"multipart/mixed; boundary*1=late; boundary*0=early", "earlylate"},
        {"multipart/mixed; boundary*0*=us-ascii''a%2D; boundary*1*=%2Db; boundary*2=%41", "a--b%41"},
        {"multipart/mixed; boundary*0=a; boundary*2=skipped", "a"},
        {"multipart/mixed; boundary*1=no-first-section", std::nullopt},
        // The plain parameter wins over an extended one.
        {"multipart/mixed; boundary*=''ext; boundary=plain", "plain"},
        {"multipart/mixed; boundary*0=", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto type = NewContentType(c.field);
        EXPECT_EQ(type->BoundaryValue(), c.boundary);
        BSTR boundary = nullptr;
        EXPECT_EQ(type->get_Boundary(&boundary), S_OK);
        EXPECT_EQ(Taken(boundary), c.boundary);
    }
}

TEST(ContentType, MakesBoundariesFromLevelClockAndUniquePart) {
    // 1234567890 is 0x499602D2, 46118400291 is 0xABCDEF123.
    struct Case {
        int32_t level;
        int64_t now;
        std::string start;
    } cases[] = {
        {0, 1234567890, "----=_NextPart_000_0987_2D2069940."},
        {7, 1234567890, "----=_NextPart_007_0987_2D2069940."},
        {12, 5, "----=_NextPart_012_5000_500000000."},
        {1234, 0, "----=_NextPart_234_0000_000000000."},
        {999, 46118400291, "----=_NextPart_999_1920_321FEDCBA."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string boundary = vlm::MakeBoundary(c.level, c.now);
        EXPECT_EQ(boundary.size(), 43u);
        EXPECT_EQ(boundary.substr(0, c.start.size()), c.start);
        EXPECT_TRUE(std::regex_match(boundary.substr(c.start.size()), std::regex("[0-9A-F]{9}"))) << boundary;
    }
    EXPECT_EQ(vlm::MakeBoundary(0, 0, 0xABCDEF123), "----=_NextPart_000_0000_000000000.321FEDCBA");
}

TEST(ContentType, BoundariesMadeInOneSecondNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 100000; ++i)
        ASSERT_TRUE(seen.insert(vlm::MakeBoundary(0, 1234567890)).second) << i;
}

TEST(ContentType, CreateBoundaryStoresAndReturnsTheBoundary) {
    auto type = NewContentType("multipart/mixed; boundary=old");
    BSTR made = nullptr;
    EXPECT_EQ(type->CreateBoundary(0, &made), S_OK);
    const std::optional<std::string> boundary = Taken(made);
    ASSERT_TRUE(boundary);
    EXPECT_TRUE(
        std::regex_match(*boundary, std::regex("----=_NextPart_000_[0-9]{4}_[0-9A-F]{9}\\.[0-9A-F]{9}")))
        << *boundary;
    EXPECT_EQ(Contents(type->Parameters()), (Pairs{{"boundary", *boundary}}));

    EXPECT_EQ(type->CreateBoundary(3, nullptr), S_OK);
    EXPECT_EQ(type->Parameters().KVBFindParamValue("boundary")->substr(0, 19), "----=_NextPart_003_");

    made = nullptr;
    const std::string kept(*type->Parameters().KVBFindParamValue("boundary"));
    EXPECT_EQ(type->CreateBoundary(-1, &made), E_INVALIDARG);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(*type->Parameters().KVBFindParamValue("boundary"), kept);
}

TEST(ContentType, AnswersScriptsThroughItsDispatchTable) {
    auto type = NewContentType("multipart/related; type=\"text/html\"");
    IDispatch* dispatch = static_cast<IKVBMessageContentType*>(type.Get());
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {{u"TypeStr", 1},        {u"SubTypeStr", 2}, {u"Parameters", 3},
                 {u"Parse", 4},          {u"Assemble", 5},   {u"Boundary", 6},
                 {u"CreateBoundary", 7}, {u"Type", 8},       {u"subtype", 9}};
    for (const auto& c : cases)
        EXPECT_EQ(DispIdOf(dispatch, c.name), c.id);
    const DispatchOutcome code = DispatchGet(dispatch, u"subtype");
    EXPECT_EQ(code.hr, S_OK);
    EXPECT_EQ(code.result->vt, VT_I4);
    EXPECT_EQ(code.result->lVal, 21);

    const DispatchOutcome parameters = DispatchGet(dispatch, u"Parameters");
    EXPECT_EQ(parameters.hr, S_OK);
    ASSERT_EQ(parameters.result->vt, VT_DISPATCH);
    EXPECT_EQ(CKVBMessageParameters::Implementation(parameters.result->pdispVal), &type->Parameters());

    const DispatchOutcome boundary = DispatchCall(dispatch, u"CreateBoundary", {vlm::Variant(int32_t{0})});
    EXPECT_EQ(boundary.hr, S_OK);
    ASSERT_EQ(boundary.result->vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(boundary.result->bstrVal), 43u);
}

} // namespace

} // namespace content_type_test
