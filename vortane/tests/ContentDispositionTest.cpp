#include "vortane/ContentDisposition.h"
#include "platform/testing/DispatchCall.h"
#include "vortane/tests/CodecTestSupport.h"
#include "vortane/tests/MimeTestSupport.h"

#include <gtest/gtest.h>

namespace content_disposition_test {

namespace {
using namespace std::string_literals;
using vlm::test::AnsiBstr;
using vlm::test::Contents;
using vlm::test::Escaped;
using vlm::test::Pairs;
using vlm::test::Taken;
using vlm::testing::DispIdOf;

ComPtr<CKVBMessageContentDisposition> NewDisposition(std::string_view text = {}) {
    ComPtr<CKVBMessageContentDisposition> disposition;
    EXPECT_EQ(vlm::CreateObject(disposition), S_OK);
    if (disposition && !text.empty()) {
        EXPECT_EQ(disposition->Parse(AnsiBstr(text).Get()), S_OK);
    }
    return disposition;
}

TEST(ContentDisposition, ParsesTypeAndParameters) {
    struct Case {
        std::string text, type;
        Pairs parameters;
    } cases[] = {
        {"attachment; filename=\"a b.txt\"", "attachment", {{"filename", "a b.txt"}}},
        {"inline", "inline", {}},
        {"  INLINE ;FileName=x.gif; size=10", "INLINE", {{"FileName", "x.gif"}, {"size", "10"}}},
        {"; filename=x", "", {{"filename", "x"}}},
        {"attachment; filename=a=b; size=1", "attachment", {{"filename", "a=b"}, {"size", "1"}}},
        // An unquoted value runs to the next ";", without the blanks at either end.
        {"attachment; filename=Two words.doc", "attachment", {{"filename", "Two words.doc"}}},
        {"attachment; filename=  Two words.doc \t;size=2",
         "attachment",
         {{"filename", "Two words.doc"}, {"size", "2"}}},
        {"attachment; filename=Report (final), v2.pdf",
         "attachment",
         {{"filename", "Report (final), v2.pdf"}}},
        {"attachment; filename=;size=2", "attachment", {{"filename", ""}, {"size", "2"}}},
        {"attachment; filename=\"a\" b; size=1", "attachment", {{"filename", "a"}}},
        {"attachment; filename=\"a=b\"; size=1", "attachment", {{"filename", "a=b"}, {"size", "1"}}},
        {"attachment;\r\n\tfilename=\"C:\\dir\\q\\\"x\\\".txt\"",
         "attachment",
         {{"filename", "C:\\dir\\q\"x\".txt"}}},
        {"attachment; filename=a; FILENAME=b", "attachment", {{"filename", "b"}}},
        {"attachment; filename", "attachment", {}},
        {"attachment filename=x", "attachment", {{"filename", "x"}}},
        {"\"quoted\"; a=1", "", {}},
        {"attachment; a=1\0; b=2"s, "attachment", {{"a", "1"}}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.text));
        auto disposition = NewDisposition(c.text);
        EXPECT_EQ(disposition->TypeText(), c.type);
        EXPECT_EQ(Contents(disposition->Parameters()), c.parameters);
    }
}

TEST(ContentDisposition, FilenameIsTheParameterNamedFilename) {
    auto disposition = NewDisposition("attachment; FILENAME=old.txt");
    BSTR text = nullptr;
    EXPECT_EQ(disposition->get_Filename(&text), S_OK);
    EXPECT_EQ(Taken(text), "old.txt");
    EXPECT_EQ(disposition->put_Filename(AnsiBstr("new \"1\".txt").Get()), S_OK);
    EXPECT_EQ(disposition->put_Type(AnsiBstr("inline").Get()), S_OK);
    EXPECT_EQ(disposition->get_Type(&text), S_OK);
    EXPECT_EQ(Taken(text), "inline");
    EXPECT_EQ(disposition->Assemble(&text), S_OK);
    EXPECT_EQ(Taken(text), "inline;\r\n\tFILENAME=\"new \\\"1\\\".txt\"");

    auto bare = NewDisposition("inline");
    text = nullptr;
    EXPECT_EQ(bare->get_Filename(&text), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(bare->Assemble(&text), S_OK);
    EXPECT_EQ(Taken(text), "inline");
}

// Parse empties the list in place: holders of the Parameters pointer see the new parameters.
TEST(ContentDisposition, ParseReplacesEverythingInTheSharedParameterList) {
    auto disposition = NewDisposition("attachment; filename=a; size=3");
    ComPtr<IKVBMessageParameters> parameters;
    ASSERT_EQ(disposition->get_Parameters(parameters.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(disposition->Parse(AnsiBstr("inline; x=1").Get()), S_OK);
    BSTR name = nullptr;
    EXPECT_EQ(parameters->get_ParamName(0, &name), S_OK);
    EXPECT_EQ(Taken(name), "x");
    LONG count = 0;
    EXPECT_EQ(parameters->get_ParamCount(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST(ContentDisposition, AnswersScriptsThroughItsDispatchTable) {
    auto disposition = NewDisposition();
    IDispatch* dispatch = disposition.Get();
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {{u"Parse", 1}, {u"Assemble", 2}, {u"Type", 3}, {u"FileName", 4}, {u"Parameters", 5}};
    for (const auto& c : cases)
        EXPECT_EQ(DispIdOf(dispatch, c.name), c.id);
}

} // namespace

} // namespace content_disposition_test
