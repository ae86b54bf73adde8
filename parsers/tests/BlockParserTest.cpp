/*
 * Drives CKVBBlockParser through its COM methods, from stored settings and generated script to the
 * block that Parse or Parse2 puts into a variable. The fixture makes expando objects that stand in
 * for script variables and reads them back, so a test can check the returned 0 or 1 and also
 * whether the variable changed. Tests that look at the trace attach a debugger first, since it
 * records just the lines written after that. The registration test works without the fixture and
 * reads the registry entries that the library writes about itself.
 */
#include "parsers/BlockParser.h"
#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegexErrorText.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/tests/TestDebuggerBase.h"
#include "framework/variables/ValueExchange.h"
#include "parsers/BlockSearch.h"
#include "parsers/tests/ParserTestSupport.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/SafeArray.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace block_parser_test {

namespace {

using Strings = std::vector<std::string>;

// Keeps each line it is given with its log type.
class ParserTestDebugger final : public TestDebuggerBase<ParserTestDebugger> {
public:
    // Both lists grow by one entry per call, so the same index in each belongs to the same trace
    // line. The text is converted to a narrow string so that tests can compare it with plain
    // literals.
    HRESULT WriteLog(BSTR text, LONG type, VARIANT*) override {
        lines.push_back(AnsiOf(text));
        types.push_back(type);
        return S_OK;
    }

    // Kept in the order of the calls, which lets a test take the final status line with back().
    Strings lines;
    std::vector<LONG> types;
};

// The start marker's mode sits in the low bits of the flags as it is, the end marker's mode is
// shifted up, so both fit into one LONG and can be combined with |.
constexpr LONG kStart = KVBBlockStartDefined;
constexpr LONG kEnd = KVBBlockEndDefined << KVBBlockEndShift;

class BlockParser : public ParserFixture<CKVBBlockParser, CLSID_KVBBlockParser> {
protected:
    // Without an argument the object is created but given no value, which suits a variable that
    // the parser is to fill. The returned pointer needs a reference of its own, because the local
    // one gives up its reference on return.
    ComPtr<IDispatch> Variable(const char16_t* value = nullptr) {
        ComPtr<IDispatchEx> object;
        EXPECT_EQ(vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf()), S_OK);
        if (value) {
            vlm::Variant v(value);
            PutVariableValueEx(object.Get(), v.Get());
        }
        return ComPtr<IDispatch>(object.Get());
    }
    // The type is checked before bstrVal is read, because that member of the union is meaningful
    // only for VT_BSTR. An unset or numeric variable gives "(no string)", which makes a comparison
    // fail with a readable text.
    static std::string ValueOf(IDispatch* variable) {
        vlm::Variant value;
        GetVariableValueEx(variable, value.Get());
        return value.Type() == VT_BSTR ? AnsiOf(value->bstrVal) : "(no string)";
    }
    // S_OK is expected even when no block is found; the outcome is in the returned value. It
    // starts at -1, so a call that never writes it cannot pass for 0 or 1. The variable may be
    // null.
    LONG Parse(const std::string& text, IDispatch* variable) {
        LONG result = -1;
        EXPECT_EQ(parser->Parse(BstrOf(text).Get(), variable, &result), S_OK);
        return result;
    }
    ComPtr<ParserTestDebugger> Attach() { return AttachNewDebugger<ParserTestDebugger>(parser.Get()); }
    // The settings a copy must keep.
    static Strings Settings(IUnknown* object) {
        // Starts from IUnknown and asks for the parser interface, then for its component, so the
        // same function reads the original and each of its copies.
        ComPtr<IKVBParser> p;
        EXPECT_EQ(QueryInterfaceTo(object, p), S_OK);
        ComPtr<IKVBComponent> c;
        p->get_Component(c.ReleaseAndGetAddressOf());
        vlm::Bstr name, sourceName, end, start, title;
        LONG source = -1, flags = -1, safe = -1;
        p->get_Name(name.ReleaseAndGetAddressOf());
        p->get_Source(&source);
        p->get_SourceName(sourceName.ReleaseAndGetAddressOf());
        p->get_StringEnd(end.ReleaseAndGetAddressOf());
        c->get_String(start.ReleaseAndGetAddressOf());
        c->get_RenderTitle(title.ReleaseAndGetAddressOf());
        c->get_Flags(&flags);
        c->get_Safe(&safe);
        // The order is part of the contract with the test below, which picks EndRegexpFlags by its
        // index 8.
        return {
            AnsiOf(name.Get()),    std::to_string(source), AnsiOf(sourceName.Get()),
            AnsiOf(end.Get()),     AnsiOf(start.Get()),    AnsiOf(title.Get()),
            std::to_string(flags), std::to_string(safe),   CustomPropertyText(c.Get(), u"EndRegexpFlags")};
    }
};

TEST_F(BlockParser, StartsWithItsConstants) {
    ExpectIdentity(parser.Get(), d.Get(),
                   {"Block Parser", "BlockParser", 2, 8449, "vlm.chm::/html/BlockParser.htm"});
}

TEST_F(BlockParser, SettingsSurviveBothStreamFormsAndCloning) {
    // Quotes, a backslash and CR LF in the markers, and quotes with a space in the source name
    // further down, are characters that a textual form can lose or double unless it escapes and
    // unescapes them alike.
    Set(kStart | kEnd | 0x2000000 | KVBBlockIncludeText, "it's <%Customer%>\r\n\"second\"", "END\\\r\nx");
    parser->put_Name(vlm::Bstr(u"Block").Get());
    parser->put_Source(6);
    parser->put_SourceName(vlm::Bstr(u"X-\"Quoted\" name").Get());
    d->put_Safe(1);
    ComPtr<IKVBPropertyArray> properties;
    d->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    properties->put_ItemByName(vlm::Bstr(u"EndRegexpFlags").Get(), *vlm::Variant(0x11000000));
    const Strings settings = Settings(parser.Get());
    // 0x11000000 is 17 * 16777216 = 285212672. Checked before copying, because the original and a
    // copy would also agree if the property had never been stored.
    EXPECT_EQ(settings[8], "285212672");

    ComPtr<IUnknown> clone;
    // A fatal failure inside the helper only leaves the helper. The wrapper ends this test as
    // well, so the clone is not used when it was not delivered.
    ASSERT_NO_FATAL_FAILURE(ExpectEveryCopyKeeps(parser.Get(), CLSID_KVBBlockParser, Settings, &clone));
    ComPtr<IKVBComponent> theirs;
    ASSERT_EQ(QueryInterfaceTo(clone.Get(), theirs), S_OK);
    EXPECT_NE(theirs.Get(), d.Get()) << "the clone has a descriptor of its own";
}

TEST_F(BlockParser, FragmentCallsParseOnItsSource) {
    d->put_ScriptName(vlm::Bstr(u"BlockParser1").Get());
    parser->put_Name(vlm::Bstr(u"Block").Get());
    struct Case {
        LONG safe;
        LONG source;
        const char16_t* sourceName;
        const char* code;
    };
    // Safe set to 1 puts "Retval = " before the call. The source number picks the first argument:
    // 0 gives the subject, 6 a header named by the source name, with its quote escaped for the
    // script, and 9 an empty string. The second argument is the parser's Name.
    const Case cases[] = {
        {1, 0, u"", "Retval = BlockParser1.Parse(message.Subject, Block);"},
        {0, 0, u"", "BlockParser1.Parse(message.Subject, Block);"},
        {0, 6, u"a\"b", "BlockParser1.Parse(message.Header(\"a\\\"b\"), Block);"},
        {0, 9, u"", "BlockParser1.Parse(\"\", Block);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        d->put_Safe(c.safe);
        parser->put_Source(c.source);
        parser->put_SourceName(vlm::Bstr(c.sourceName).Get());
        // A new engine for each case, so its pieces and calls come from this generation alone.
        const ComPtr<ScriptTestEngine> engine = GenerateIntoEngine();
        EXPECT_EQ(engine->Pieces(), Strings{c.code});
        EXPECT_EQ(engine->calls.back(), "Item|BlockParser1|6");
    }
}

TEST_F(BlockParser, StoresTheBlockOrLeavesTheVariable) {
    Set(kStart | kEnd, "BEGIN", "END");
    ComPtr<IDispatch> result = Variable(u"old");
    EXPECT_EQ(Parse("a\r\nBEGIN\r\nx\r\ny\r\nEND\r\nz", result.Get()), 1);
    EXPECT_EQ(ValueOf(result.Get()), "x\r\ny\r\n");
    // A fresh variable, because the first one now holds the block. With "old" in it again, the
    // next check can tell an untouched variable from one that was emptied.
    result = Variable(u"old");
    // The start marker is there but END is not, and this end mode needs it, so the block begun at
    // x is dropped.
    EXPECT_EQ(Parse("a\r\nBEGIN\r\nx\r\n", result.Get()), 0);
    EXPECT_EQ(ValueOf(result.Get()), "old");
    // The text has both markers and a line between them, so the 0 comes from the null variable
    // alone.
    EXPECT_EQ(Parse("a\r\nBEGIN\r\nx\r\nEND", nullptr), 0) << "no variable, nothing stored";
}

TEST_F(BlockParser, Parse2ReadsTheWindowOfADataObjectOrAStringVariable) {
    Set(kStart, "BEGIN", "");
    // BEGIN before the window is not seen; the window starts at the second BEGIN, and its last line
    // runs on past the window to its line end.
    const char bytes[] = "BEGIN\nskipped\nBEGIN\nin window\nrunning on\nbeyond\n";
    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObject(bytes, VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
    // The second BEGIN is at offset 14 and the "on" before "beyond" at 38, so the window is 38 -
    // 14 = 24 bytes long and stops inside the line "running on". Had the position been ignored,
    // the block would begin with "skipped".
    const LONG position = static_cast<LONG>(std::strstr(bytes, "BEGIN\nin") - bytes);
    data->put_Position(position);
    data->put_Length(static_cast<LONG>(std::strstr(bytes, "on\nbeyond") - bytes) - position);
    ComPtr<IDispatch> result = Variable();
    LONG out = -1;
    ASSERT_EQ(parser->Parse2(data.Get(), result.Get(), &out), S_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(ValueOf(result.Get()), "in window\r\nrunning on\r\n");

    // The temporary variable lives until the end of the whole expression, so the raw pointer stays
    // valid during the call.
    ASSERT_EQ(parser->Parse2(Variable(u"BEGIN\nfrom variable").Get(), result.Get(), &out), S_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(ValueOf(result.Get()), "from variable\r\n");

    // A variable holding a number is neither a data object nor a string. Like a null argument it
    // gives S_OK with 0 and does not touch the result.
    ComPtr<IDispatchEx> number;
    vlm::CreateExpandoObject(number.ReleaseAndGetAddressOf());
    PutVariableValueEx(number.Get(), vlm::Variant(42).Get());
    // The casts give both list elements the type IDispatch*; without them the loop's list would
    // have no single element type.
    for (IDispatch* argument : {static_cast<IDispatch*>(number.Get()), static_cast<IDispatch*>(nullptr)}) {
        // Set back on each turn, since the previous call left its own value here.
        out = -1;
        ASSERT_EQ(parser->Parse2(argument, result.Get(), &out), S_OK);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(ValueOf(result.Get()), "from variable\r\n") << "left as it was";
    }
}

// Placeholders take the variables' values when the search runs, not when AddVariable ran.
TEST_F(BlockParser, PlaceholdersTakeTheValueAtTheSearch) {
    Set(kStart | kEnd, "<%Begin%>", "<%Stop%>\n<%Missing%>");
    ComPtr<IDispatch> begin = Variable(u"first");
    LONG kept = 0;
    parser->AddVariable(vlm::Bstr(u"Begin").Get(), begin.Get(), &kept);
    EXPECT_EQ(kept, 1);
    ComPtr<IDispatch> stop = Variable(u"stop");
    parser->AddVariable(vlm::Bstr(u"Stop").Get(), stop.Get(), &kept);
    // Changed after AddVariable and before Parse, which is the order that tells the two moments
    // apart.
    PutVariableValueEx(begin.Get(), vlm::Variant(u"second").Get());

    ComPtr<IDispatch> result = Variable();
    // The block starts after the line "second" and so holds only B. With the value from the time
    // of AddVariable it would start after "first" and hold A, second and B. The end marker takes
    // two lines, "stop" and the one after it.
    EXPECT_EQ(Parse("first\nA\nsecond\nB\nstop\nanything\n", result.Get()), 1);
    EXPECT_EQ(ValueOf(result.Get()), "B\r\n") << "the missing name expands to nothing, matching any line";
}

TEST_F(BlockParser, BadInputGivesZeroOrATraceLine) {
    ComPtr<ParserTestDebugger> debugger = Attach();
    ComPtr<IDispatch> result = Variable(u"old");
    // The text below contains the same characters "([", so a search that fell back to comparing
    // plain text would find the marker and return 1.
    Set(kStart | KVBBlockRegExp, "([", "");
    EXPECT_EQ(Parse("([\nline\n", result.Get()), 0) << "an uncompilable marker does not match";
    EXPECT_EQ(ValueOf(result.Get()), "old");
    // rfind with position 0 tests for a prefix. Just the fixed beginning is compared, as the rest
    // is the message about the expression.
    EXPECT_NE(
        std::find_if(debugger->lines.begin(), debugger->lines.end(),
                     [](const std::string& l) { return l.rfind("Error in regular expression: ", 0) == 0; }),
        debugger->lines.end());
    EXPECT_EQ(debugger->lines.back(), "Status: Failed") << "the search stored nothing";

    // With no marker modes set, the block is the whole text, which lets the next checks look at
    // line splitting alone.
    Set(0, "", "");
    // The length 7 is given because a string built from the literal alone would stop at the NUL
    // and never carry "two" to the parser.
    EXPECT_EQ(Parse(std::string("one\0two", 7), result.Get()), 1);
    EXPECT_EQ(ValueOf(result.Get()), "one\r\n") << "the text ends at a NUL";
    // Lines end at LF only, dropping the CR of a CR LF; a lone CR at a line's start, in its middle or at
    // its end stays with the rest of its line.
    EXPECT_EQ(Parse("\rone\rtwo\r\r\nfour\r", result.Get()), 1);
    // The first line is read up to the LF and loses one of its two closing CRs; the second, "four"
    // with its CR, has no LF. Each then gets CR LF added, which leaves two CRs after "four".
    EXPECT_EQ(ValueOf(result.Get()), "\rone\rtwo\r\r\nfour\r\r\n");
    EXPECT_EQ(Parse("no line end", result.Get()), 1);
    EXPECT_EQ(ValueOf(result.Get()), "no line end\r\n");
    // An empty text has no line at all, unlike a text without a line end, which still counts as
    // one.
    EXPECT_EQ(Parse("", result.Get()), 0);
}

TEST_F(BlockParser, TraceWordForWord) {
    d->put_ScriptName(vlm::Bstr(u"BlockParser1").Get());
    parser->put_Name(vlm::Bstr(u"Block").Get());
    ComPtr<ParserTestDebugger> debugger = Attach();
    // The unshifted options belong to the start marker and the whole block, the shifted RegExp to
    // the end marker only. This end mode accepts the end of the data when its marker is not found.
    Set(kStart | (KVBBlockEndDefinedOrEnd << KVBBlockEndShift) | KVBBlockRemoveEmptyLines |
            KVBBlockLineStart | KVBBlockIncludeText | (KVBBlockRegExp << KVBBlockEndShift),
        "BEGIN", "^E\n(");
    ComPtr<IDispatch> result = Variable();
    // "^E" matches END, the next marker line does not compile: no end marker, so the block runs on.
    EXPECT_EQ(Parse("BEGIN\nx\n\nEND\nmore", result.Get()), 1);
    EXPECT_EQ(ValueOf(result.Get()), "BEGIN\r\nx\r\nEND\r\nmore\r\n");
    // The order follows the work: settings, source, errors met while searching, then the stored
    // value and the status. Further lines of a text are indented by the width of its label, eight
    // columns for "Source: ". The source still shows the empty line that the variable data lacks.
    const Strings expected = {
        "RenderTitle: Block Parser",
        "ScriptName: BlockParser1",
        "Action: Search Block",
        "Flags: RemoveEmptyLines ",
        "Block Start after: Defined text",
        "Defined text: BEGIN\n",
        "Start block flags: NoCase LineStart IncludeText ",
        "Block continue until: Defined text",
        "Defined text or end of source: ^E\n                               (\n",
        "End block flags: RegExp  NotDotNewline RegSearch",
        "Source: BEGIN\n        x\n        \n        END\n        more\n",
        "Error in regular expression: " + RegexErrorText("("),
        "Setup variable: Block",
        "Variable data: BEGIN\n               x\n               END\n               more\n",
        "Status: Succeeded",
    };
    EXPECT_EQ(debugger->lines, expected);
    // Each line was logged with type 0. This has to come before lines is cleared, because types is
    // not cleared with it and the two sizes would differ.
    EXPECT_EQ(debugger->types, std::vector<LONG>(debugger->lines.size(), 0));

    debugger->lines.clear();
    Set(0, "", "");
    EXPECT_EQ(Parse("", result.Get()), 0);
    // Modes without a marker write no "Defined text" line, and a search that finds nothing writes
    // neither the variable's name nor its data.
    EXPECT_EQ(debugger->lines, (Strings{"RenderTitle: Block Parser", "ScriptName: BlockParser1",
                                        "Action: Search Block", "Flags: ", "Block Start after: Begin of data",
                                        "Start block flags: NoCase ", "Block continue until: End of data",
                                        "End block flags: NoCase ", "Source:", "Status: Failed"}));
    // The status is the search's outcome, not the component's: the same with Safe set.
    debugger->lines.clear();
    d->put_Safe(1);
    EXPECT_EQ(Parse("", result.Get()), 0);
    EXPECT_EQ(debugger->lines.back(), "Status: Failed");
}

// The library as DllRegisterServer writes it into a temporary home.
TEST(BlockParserRegistration, IsRegisteredAndListedUnderParsers) {
    // Declared first so that it is in force for the registration and stays so until the last
    // registry read.
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    using vlm::testing::ReadRegistryString;
    const std::string clsid = vlm::GuidToString(CLSID_KVBBlockParser);
    const std::string parsers = "Software\\Orvane\\Velmora\\Components\\Parsers";
    // The literal pins the identifier. The other checks use the constant and would simply follow a
    // change to it.
    EXPECT_EQ(clsid, "{14550DA1-6F11-489E-9CB7-40F3D3F32347}");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, parsers, ""), "2");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, parsers, "BlockParser"), clsid);
    ExpectClassRegistered(CLSID_KVBBlockParser, "KVBBlockParser", true);
}

} // namespace

} // namespace block_parser_test
