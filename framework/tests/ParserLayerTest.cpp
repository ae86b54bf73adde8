#include "framework/interfaces/DataObjectCreation.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ParserImpl.h"
#include "framework/layers/SourceCall.h"
#include "framework/registration/Categories.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/tests/ScriptTestEngine.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr CLSID CLSID_ParserLayerTest = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E6A1");
constexpr KVBComponentRegistration kParserLayerTestRegistration{
    "Components.KVBParserLayerTest.1", "Components.KVBParserLayerTest", "KVBParserLayerTest Class", 0, {}};

// Stores every text it is given that is not empty, and notes each.
class CKVBParserLayerTest final
    : public CKVBParserImpl2<CKVBParserLayerTest, CLSID_ParserLayerTest, 259,
                             KVBCommandId(KVBCommandGroup::Parsers, 2), kParserLayerTestRegistration> {
public:
    static constexpr const char* helpPage = "ParserLayerTest";
    HRESULT SetupDescriptor(IKVBComponent* descriptor) {
        return KVBSetDescriptorDefaults(descriptor, "Parser Layer Test", "ParserLayerTest",
                                        KVBCategoryParsers, 1, 0);
    }
    bool Search(const std::string& text, IDispatch* variable) {
        searched.push_back(text);
        if (text.empty())
            return false;
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
        return SUCCEEDED(PutVariableValueEx(variable, value.Get()));
    }
    std::vector<std::string> searched;
};

class ParserLayer : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vlm::CreateObject(parser), S_OK); }

    ComPtr<IDispatch> NewVariable(vlm::Variant value = {}) {
        ComPtr<IDispatchEx> object;
        EXPECT_EQ(vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf()), S_OK);
        if (value.Type() != VT_EMPTY)
            PutVariableValueEx(object.Get(), value.Get());
        return ComPtr<IDispatch>(object.Get());
    }
    static std::string ValueOf(IDispatch* variable) {
        vlm::Variant value;
        GetVariableValueEx(variable, value.Get());
        if (value.Type() != VT_BSTR)
            return "(not a string)";
        return vlm::WideToAnsi(std::u16string_view(value->bstrVal, SysStringLen(value->bstrVal)));
    }
    // A data object over bytes (NUL bytes too) with the window [position, position + length).
    static ComPtr<IKVBDataObject> Data(std::string_view bytes, LONG position, LONG length) {
        ComPtr<IKVBDataObject> object;
        EXPECT_EQ(
            KVBCreateDataObject(static_cast<LONG>(bytes.size()), VT_UI1, object.ReleaseAndGetAddressOf()),
            S_OK);
        VARIANT held;
        VariantInit(&held);
        object->GetData(VT_UI1, nullptr, &held);
        void* base = nullptr;
        SafeArrayAccessData(held.parray, &base);
        std::memcpy(base, bytes.data(), bytes.size());
        SafeArrayUnaccessData(held.parray);
        object->put_Position(position);
        object->put_Length(length);
        return object;
    }

    vlm::test::ComponentClasses classes;
    ComPtr<CKVBParserLayerTest> parser;
};

TEST_F(ParserLayer, Parse2SearchesTheLinesStartingInTheWindow) {
    struct Case {
        const char* label;
        std::string_view bytes;
        LONG position;
        LONG length;
        const char* searched;
    };
    const Case cases[] = {
        {"window over whole lines", "a\nbb\ncc\ndd\n", 2, 6, "bb\ncc\n"},
        {"window ending inside a line", "a\nbb\ncc\ndd\n", 2, 4, "bb\ncc"},
        {"window ending inside the last line", "a\nbb", 2, 1, "bb"},
        {"window starting inside a line", "a\nbb\ncc\n", 3, 5, "b\ncc\n"},
        {"text ends at a NUL", std::string_view("ab\0cd\nef\n", 9), 0, 9, "ab"},
        {"a NUL past the window ends its last line", std::string_view("ab\ncd\0ef\n", 9), 0, 4, "ab\ncd"},
        {"empty window", "abc\n", 1, 0, ""},
        {"window beyond the data", "abc\n", 10, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        parser->searched.clear();
        ComPtr<IDispatch> result = NewVariable();
        LONG out = -1;
        ASSERT_EQ(parser->Parse2(Data(c.bytes, c.position, c.length).Get(), result.Get(), &out), S_OK);
        ASSERT_EQ(parser->searched.size(), 1u);
        EXPECT_EQ(parser->searched[0], c.searched);
        EXPECT_EQ(out, std::strlen(c.searched) ? 1 : 0);
    }
}

TEST_F(ParserLayer, Parse2ReadsOnlyAStringValueOfAVariable) {
    ComPtr<IDispatch> result = NewVariable(vlm::Variant(u"old"));
    LONG out = -1;
    ASSERT_EQ(parser->Parse2(NewVariable(vlm::Variant(u"from variable")).Get(), result.Get(), &out), S_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(ValueOf(result.Get()), "from variable");

    result = NewVariable(vlm::Variant(u"old"));
    const ComPtr<IDispatch> notStrings[] = {NewVariable(vlm::Variant(42)), NewVariable(), nullptr};
    for (const ComPtr<IDispatch>& argument : notStrings) {
        out = -1;
        ASSERT_EQ(parser->Parse2(argument.Get(), result.Get(), &out), S_OK);
        EXPECT_EQ(out, 0);
    }
    EXPECT_EQ(parser->searched.size(), 1u) << "only the string was searched";
    EXPECT_EQ(ValueOf(result.Get()), "old");
}

TEST_F(ParserLayer, ParseSearchesTheTextUpToItsFirstNul) {
    ComPtr<IDispatch> result = NewVariable();
    const vlm::Bstr text(std::u16string_view(u"ab\ncd\0ef", 8));
    LONG out = -1;
    ASSERT_EQ(parser->Parse(text.Get(), result.Get(), &out), S_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(parser->searched.back(), "ab\ncd");
    ASSERT_EQ(parser->Parse(nullptr, result.Get(), &out), S_OK);
    EXPECT_EQ(out, 0);
}

TEST(ParserFragment, SourcePartsAndNames) {
    struct Case {
        bool safe;
        LONG source;
        const char* sourceName;
        const char* name;
        const char* fragment;
    };
    const Case cases[] = {
        {true, 0, "", "Block", "Retval = BlockParser1.Parse(message.Subject, Block);"},
        {false, 0, "", "Block", "BlockParser1.Parse(message.Subject, Block);"},
        {false, 1, "", "B", "BlockParser1.Parse2(message.BodyObject, B);"},
        {false, 2, "", "B", "BlockParser1.Parse(message.SenderEmail, B);"},
        {false, 3, "", "B", "BlockParser1.Parse(message.SenderName, B);"},
        {false, 4, "", "B", "BlockParser1.Parse(message.RecipientEmail, B);"},
        {false, 5, "", "B", "BlockParser1.Parse(message.RecipientName, B);"},
        {false, 6, "X-Order", "B", "BlockParser1.Parse(message.Header(\"X-Order\"), B);"},
        {false, 6, "a\"b\\c", "B", "BlockParser1.Parse(message.Header(\"a\\\"b\\\\c\"), B);"},
        {false, 7, "Text", "B", "BlockParser1.Parse2(Text, B);"},
        {false, 7, "no name", "B", "BlockParser1.Parse(\"\", B);"},
        {false, 7, "", "B", "BlockParser1.Parse(\"\", B);"},
        {false, 8, "", "B", "BlockParser1.Parse(\"\", B);"},
        {false, 9, "", "B", "BlockParser1.Parse(\"\", B);"},
        {false, 10, "", "B", "BlockParser1.Parse2(message.TextBodyObject, B);"},
        {false, 11, "", "B", "BlockParser1.Parse2(message.HTMLBodyObject, B);"},
        {false, 12, "", "B", "BlockParser1.Parse2(message.FullMessageObject, B);"},
        {false, 13, "", "B", "BlockParser1.Parse2(message.AllHeadersObject, B);"},
        {false, 14, "", "B", "BlockParser1.Parse(\"\", B);"},
        {false, -1, "", "B", "BlockParser1.Parse(\"\", B);"},
        {true, 0, "", "", "Retval = BlockParser1.Parse(\"\", null);"},
        {false, 0, "", "a b);x(", "BlockParser1.Parse(\"\", null);"},
        {false, 0, "", "Object", "BlockParser1.Parse(\"\", null);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        EXPECT_EQ(vlm::ParserFragment("BlockParser1", c.safe, c.source, c.sourceName, c.name), c.fragment);
    }
}

TEST_F(ParserLayer, GenerateScriptDeclaresEachNameOnceInOrder) {
    ComPtr<IKVBComponent> descriptor;
    parser->get_Component(descriptor.ReleaseAndGetAddressOf());
    descriptor->put_ScriptName(vlm::Bstr(u"P1").Get());
    descriptor->put_Safe(1);
    descriptor->put_String(vlm::Bstr(u"<%zed%> and <%Text%>\n<%bad name%>").Get());
    parser->put_StringEnd(vlm::Bstr(u"<%alpha%><%zed%>").Get());
    parser->put_Source(7);
    parser->put_SourceName(vlm::Bstr(u"Text").Get());
    parser->put_Name(vlm::Bstr(u"Out").Get());
    LONG kept = 0;
    parser->AddVariable(vlm::Bstr(u"stale").Get(), NewVariable().Get(), &kept);

    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ASSERT_EQ(parser->GenerateScript(engine.Get(), 0), S_OK);
    const std::vector<std::string> expected = {
        "Variable2|P1|Out|Out|(null)",         "Variable2|P1|Text|Text|(null)",
        "Variable2|P1|alpha|alpha|(null)",     "Variable2|P1|zed|zed|(null)",
        "Code|Retval = P1.Parse2(Text, Out);", "Item|P1|6",
    };
    EXPECT_EQ(engine->calls, expected);
    EXPECT_EQ(engine->items.size(), 1u);

    engine->itemResult = E_FAIL;
    EXPECT_EQ(parser->GenerateScript(engine.Get(), 0), E_FAIL) << "the registration's result";
}

} // namespace
