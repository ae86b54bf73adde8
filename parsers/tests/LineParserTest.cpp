/*
 * Checks the Line Parser component through its interfaces: which part of which line it stores, and
 * what script code, trace, saved settings and registry entries it yields. The search tests load a
 * flags word, a start text and an end text with Set, then run Parse or Parse2 into a variable that
 * already holds "old", so the found flag and the stored value are judged together. SetUp gives the
 * parser the script name LineParser1 and the variable name Result, which the expected script
 * fragments and trace lines contain. The trace test attaches its debugger before it parses.
 */
#include "parsers/LineParser.h"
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
#include "parsers/tests/ParserTestSupport.h"
#include "platform/com/ExpandoObject.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace line_parser_test {

namespace {

using Strings = std::vector<std::string>;

// Keeps each line written without a source; a line with one is marked.
class LineParserDebugger final : public TestDebuggerBase<LineParserDebugger> {
public:
    // A type other than kKVBLogPlain changes the kept text, so comparing whole lines checks the
    // type as well.
    HRESULT WriteLog(BSTR text, LONG type, VARIANT*) override {
        lines.push_back(type == kKVBLogPlain ? AnsiOf(text) : "(bad type) " + AnsiOf(text));
        return S_OK;
    }
    HRESULT WriteLog2(IDispatch*, BSTR text, LONG, VARIANT*) override {
        lines.push_back("(with source) " + AnsiOf(text));
        return S_OK;
    }

    // In the order written. One debugger can serve several parses, so a test clears this before
    // the next parse whose trace it compares.
    Strings lines;
};

// The Line Parser's Flags.
constexpr LONG kDefined = 1, kAtBegin = 2;
// The end modes are the start modes 16 bits higher: 1 << 16 is 0x10000 and 2 << 16 is 0x20000, so
// one word holds a mode for each side.
constexpr LONG kEndDefined = 1 << 16, kAtEnd = 2 << 16;
// kIgnoreEmpty and kFullLine have no counterpart for the end: they bear on the result as a whole,
// and the trace lists them as global flags.
constexpr LONG kMatchCase = 0x10, kWildcards = 0x20, kRemoveLeading = 0x40, kRegExp = 0x400, kInclude = 0x800,
               kIgnoreEmpty = 0x1000, kFullLine = 0x2000;
// Each is a start bit moved up by 16, as 0x400 becomes 0x4000000; kRemoveTrailing is
// kRemoveLeading moved the same way.
constexpr LONG kEndMatchCase = 0x100000, kEndWildcards = 0x200000, kRemoveTrailing = 0x400000,
               kEndRegExp = 0x4000000, kEndInclude = 0x8000000;

// GoogleTest builds a new fixture object for each test and calls SetUp on it. Within one test the
// flags and texts last until the next Set.
class LineParser : public ParserFixture<CKVBLineParser, CLSID_KVBLineParser> {
protected:
    void SetUp() override {
        ParserFixture::SetUp();
        d->put_ScriptName(vlm::Bstr(u"LineParser1").Get());
        parser->put_Name(vlm::Bstr(u"Result").Get());
    }

    // None of the searched texts would yield the default "old", so a parse that leaves the
    // variable alone can be told from one that stores an empty part.
    static ComPtr<IDispatch> Variable(const vlm::Variant& value = vlm::Variant(u"old")) {
        ComPtr<IDispatchEx> object;
        EXPECT_EQ(vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf()), S_OK);
        PutVariableValueEx(object.Get(), const_cast<VARIANT*>(value.Get()));
        return ComPtr<IDispatch>(object.Get());
    }
    // A value that is no string comes back as its type number, such as "(type 3)" for a VT_I4, so
    // it cannot pass for expected text.
    static std::string ValueOf(IDispatch* variable) {
        vlm::Variant value;
        GetVariableValueEx(variable, value.Get());
        return value.Type() == VT_BSTR ? AnsiOf(value->bstrVal)
                                       : "(type " + std::to_string(value.Type()) + ")";
    }
    // "found|value" of one Parse into a variable holding "old".
    std::string Parse(const std::string& text) {
        const ComPtr<IDispatch> result = Variable();
        // -1 is neither outcome, so a Parse that returned without setting the flag would show up
        // as "-1|old".
        LONG found = -1;
        EXPECT_EQ(parser->Parse(BstrOf(text).Get(), result.Get(), &found), S_OK);
        return std::to_string(found) + "|" + ValueOf(result.Get());
    }
    ComPtr<LineParserDebugger> Attach() { return AttachNewDebugger<LineParserDebugger>(parser.Get()); }
    void SetRegexpFlags(const char* name, LONG word) {
        ComPtr<IKVBPropertyArray> properties;
        d->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        properties->put_ItemByName(BstrOf(name).Get(), *vlm::Variant(int32_t{word}));
    }
    std::vector<std::string> Generate() { return GenerateIntoEngine()->Pieces(); }
};

TEST_F(LineParser, StartsWithItsConstants) {
    ExpectIdentity(parser.Get(), d.Get(),
                   {"Line Parser", "LineParser", 2, 0x2100, "vlm.chm::/html/LineParser.htm"});
}

// Lines are tried in order, and the first that meets both the start and the end condition gives
// the part. In "NAME: a\nName: b" with MatchCase the first line fails on case, so the second gives
// " b", its blank kept because kRemoveLeading is not set. In "END\nxEND" the line that is nothing
// but the end text does not qualify, and the part is "x".
TEST_F(LineParser, FindsThePartOfTheFirstQualifyingLine) {
    const struct Case {
        const char* what;
        LONG flags;
        const char* start;
        const char* end;
        // A std::string rather than a pointer, so that a case can carry a NUL inside:
        // std::string("a\0b", 3) has three bytes, and the "b" behind the NUL must not be found.
        std::string text;
        // The flag and the value as Parse joins them: "1|" is a stored empty part, "0|old" means
        // that no line qualified.
        std::string expected;
    } cases[] = {
        {"the first line whole", 0, "", "", "first\r\nsecond\r\n", "1|first"},
        {"CR dropped wherever it stands", 0, "", "", "a\rb\r\r\nc", "1|ab"},
        {"start text, case ignored, blanks removed; later lines not looked at", kDefined | kRemoveLeading,
         "Subject:", "", "x\ny\nSUBJECT:  hello\nSubject: later\n", "1|hello"},
        {"IncludeText keeps the start text", kDefined | kInclude, "Name:", "", "Name: John", "1|Name: John"},
        {"MatchCase", kDefined | kMatchCase, "Name:", "", "NAME: a\nName: b", "1| b"},
        {"at begin of line, case ignored", kAtBegin, "Re", "", "x Re: no\nre: x", "1|: x"},
        {"at begin of line with IncludeText", kAtBegin | kInclude, "Re", "", "Re: x", "1|Re: x"},
        {"wildcards: the whole line, with case", kAtBegin | kWildcards, "Order *", "",
         "My Order 123\norder 5\nOrder 123", "1|Order 123"},
        {"wildcards ignore IncludeText and match ?", kAtBegin | kWildcards, "a?c", "", "abcd\nabc", "1|abc"},
        {"wildcards only in start mode 2", kDefined | kWildcards, "*", "", "x*y", "1|y"},
        {"a regular expression wins over wildcards", kAtBegin | kWildcards | kRegExp, "O.d", "", "Order 1",
         "1|er 1"},
        {"end text counts from the line's start", kDefined | kEndDefined | kEndRegExp, "=", ";",
         "key=value;rest", "1|value"},
        {"end IncludeText, start without", kDefined | kEndDefined | kEndInclude, "(", ")", "f(x)", "1|x)"},
        {"end text searched only after the start", kDefined | kEndDefined, "b", "a", "a b c a", "1| c "},
        {"end at end of line", kAtEnd, "", "END", "END\nxEND", "1|x"},
        {"end at end of line, MatchCase", kAtEnd | kEndMatchCase, "", "END", "xend\nyEND", "1|y"},
        {"end at end of line with IncludeText", kAtEnd | kEndInclude, "", "END", "xEND", "1|xEND"},
        {"end expression must reach the line's end", kAtEnd | kEndRegExp, "", "[0-9]+", "a1b\nc22", "1|c"},
        {"start expression in mode 2 must begin the line", kAtBegin | kRegExp, "[0-9]", "", "a1\n2b", "1|b"},
        {"trailing blanks removed", kRemoveTrailing, "", "", "a \t ", "1|a"},
        {"full line whatever the include bits", kDefined | kFullLine, "b", "", "x\nabc", "1|abc"},
        {"an empty part is a result", kDefined, "x", "", "abx", "1|"},
        {"IgnoreEmpty passes empty lines and parts over", kDefined | kIgnoreEmpty, "x", "", "\nabx\nxy",
         "1|y"},
        {"a start after the end does not qualify", kDefined | kEndDefined | kEndInclude, "abc", "a", "abc",
         "0|old"},
        {"an empty start text is found at once", kDefined, "", "", "line", "1|line"},
        {"start mode 3 never qualifies", 3, "", "", "line", "0|old"},
        {"end mode 3 never qualifies", 3 << 16, "", "", "line", "0|old"},
        {"nothing found leaves the variable", kDefined, "none", "", "a\nb", "0|old"},
        {"the text ends at its first NUL", kDefined, "b", "", std::string("a\0b", 3), "0|old"},
        {"an empty text", 0, "", "", "", "0|old"},
        {"a line of 4,095 bytes is searched whole", kAtEnd, "", "!", std::string(4094, 'x') + "!",
         "1|" + std::string(4094, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(c.flags, c.start, c.end);
        EXPECT_EQ(Parse(c.text), c.expected);
    }
    // The first line is 4,095 times "x" and then "!", one byte more than is searched. Its end text
    // lies past the limit, so the line does not qualify and the search goes on to "last!", where
    // the part before "!" is "last".
    Set(kAtEnd, "", "!");
    EXPECT_EQ(Parse(std::string(4095, 'x') + "!\nlast!"), "1|last") << "the 4,096th byte is not seen";
}

TEST_F(LineParser, PlaceholdersTakeTheValueAtTheSearch) {
    // <%Missing%> names a variable that is never added and must count as empty text: the end text
    // becomes "]" alone, otherwise "(b]" would not qualify.
    Set(kDefined | kEndDefined, "<%Open%>", "<%Close%><%Missing%>");
    const ComPtr<IDispatch> open = Variable(vlm::Variant(u"["));
    const ComPtr<IDispatch> close = Variable(vlm::Variant(u"]"));
    LONG kept = 0;
    parser->AddVariable(vlm::Bstr(u"Open").Get(), open.Get(), &kept);
    EXPECT_EQ(kept, 1);
    parser->AddVariable(vlm::Bstr(u"Close").Get(), close.Get(), &kept);
    // Changed after AddVariable, so the start text is "(" by the time of the search. With the
    // earlier "[" the first line would qualify and the part would be "a".
    PutVariableValueEx(open.Get(), vlm::Variant(u"(").Get());
    EXPECT_EQ(Parse("[a]\n(b]"), "1|b");
}

TEST_F(LineParser, Parse2SearchesTheWindowOfADataObject) {
    Set(kDefined, "K:", "");
    const char bytes[] = "K:before\nK:in\nafter\nK:beyond\n";
    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObject(bytes, VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
    // The offsets come to 9 for "K:in" and 20 for "K:beyond". The window thus opens behind
    // "K:before", a line that also contains "K:b" and would give "efore" if it were searched.
    const LONG at = static_cast<LONG>(std::strstr(bytes, "K:in") - bytes);
    const LONG lineBegins = static_cast<LONG>(std::strstr(bytes, "K:beyond") - bytes);
    data->put_Position(at);
    ComPtr<IDispatch> result = Variable();
    LONG found = -1;
    // A window ending where a line begins does not examine that line.
    Set(kDefined, "K:b", "");
    // 20 - 9 = 11 bytes cover "K:in" and "after" with their line ends, and neither contains "K:b".
    data->put_Length(lineBegins - at);
    ASSERT_EQ(parser->Parse2(data.Get(), result.Get(), &found), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ValueOf(result.Get()), "old");
    // One byte more: that line begins inside the window and is read whole.
    data->put_Length(lineBegins - at + 1);
    // The 12 bytes take in just the "K" of the last line; the rest of that line is read from
    // beyond the window.
    ASSERT_EQ(parser->Parse2(data.Get(), result.Get(), &found), S_OK);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ValueOf(result.Get()), "eyond");
}

TEST_F(LineParser, BadArgumentsChangeNothing) {
    // Flags 0 with empty texts takes the first line whole, so a call that did read some text would
    // report 1.
    Set(0, "", "");
    const ComPtr<IDispatch> result = Variable();
    const ComPtr<IDispatch> number = Variable(vlm::Variant(42));
    // A variable holding 42 and a null pointer both give no data object. The cast lets the two
    // entries of the list have one type, which the loop needs.
    for (IDispatch* argument : {number.Get(), static_cast<IDispatch*>(nullptr)}) {
        LONG found = -1;
        ASSERT_EQ(parser->Parse2(argument, result.Get(), &found), S_OK);
        EXPECT_EQ(found, 0);
    }
    EXPECT_EQ(ValueOf(result.Get()), "old");
    LONG found = -1;
    // With a real variable this text would be found, so the 0 comes from the null variable alone.
    EXPECT_EQ(parser->Parse(BstrOf("line").Get(), nullptr, &found), S_OK);
    EXPECT_EQ(found, 0) << "no variable, nothing stored";
    // By COM convention a null BSTR is an empty string, and an empty text has no line to find.
    EXPECT_EQ(parser->Parse(nullptr, result.Get(), &found), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ValueOf(result.Get()), "old");
}

// The source number picks the method and the argument: Parse for text such as the subject, Parse2
// for the body and header objects. Sources 8, 9 and 14, and a variable name that is no identifier,
// become an empty string; a Name that is no identifier becomes null. The line therefore stays
// valid script code whatever the settings hold. Safe adds the assignment to Retval.
TEST_F(LineParser, FragmentHasNoBlankAfterTheComma) {
    const struct Case {
        LONG safe;
        LONG source;
        // For source 6 this ends up inside a string literal of the script, so quotes and
        // backslashes must be escaped: X-"a"\b is written as X-\"a\"\\b. For source 7 it is
        // written as a bare name, which is why it has to be an identifier.
        const char16_t* sourceName;
        const char16_t* name;
        const char* code;
    } cases[] = {
        {1, 0, u"", u"Result", "Retval = LineParser1.Parse(message.Subject,Result);"},
        {0, 1, u"", u"Result", "LineParser1.Parse2(message.BodyObject,Result);"},
        {0, 13, u"", u"Result", "LineParser1.Parse2(message.AllHeadersObject,Result);"},
        {0, 6, u"X-\"a\"\\b", u"Result", "LineParser1.Parse(message.Header(\"X-\\\"a\\\"\\\\b\"),Result);"},
        {0, 7, u"Var", u"Result", "LineParser1.Parse(Var.value,Result);"},
        {0, 7, u"not a name", u"Result", "LineParser1.Parse(\"\",Result);"},
        {0, 8, u"", u"Result", "LineParser1.Parse(\"\",Result);"},
        {0, 9, u"", u"Result", "LineParser1.Parse(\"\",Result);"},
        {0, 14, u"", u"Result", "LineParser1.Parse(\"\",Result);"},
        {1, 0, u"", u"a b", "Retval = LineParser1.Parse(\"\",null);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Place(c.safe, c.source, c.sourceName, c.name);
        const Strings pieces = Generate();
        // back() on an empty vector is undefined, so the test stops here when nothing was
        // generated.
        ASSERT_FALSE(pieces.empty());
        // The call is the last piece; any pieces before it are not compared here.
        EXPECT_EQ(pieces.back(), c.code);
    }
}

TEST_F(LineParser, SettingsSurviveBothStreamFormsAndCloning) {
    // The texts hold a placeholder, quotes, a backslash and a line break, which a text form has to
    // write and read back unchanged.
    Set(kAtBegin | kWildcards | kAtEnd | kEndRegExp, "Order <%N%> \"*\"", "END\\\r\n");
    parser->put_Source(7);
    parser->put_SourceName(vlm::Bstr(u"Body").Get());
    d->put_Safe(1);
    SetRegexpFlags("EndRegexpFlags", 0x10000000);
    // Takes an IUnknown, so the same reading works on the original and on a copy; all values
    // become strings and can be compared as one list.
    const auto settings = [](IUnknown* object) {
        ComPtr<IKVBParser> p;
        EXPECT_EQ(QueryInterfaceTo(object, p), S_OK);
        ComPtr<IKVBComponent> c;
        p->get_Component(c.ReleaseAndGetAddressOf());
        vlm::Bstr name, sourceName, end, start;
        LONG source = -1, flags = -1, safe = -1;
        p->get_Name(name.ReleaseAndGetAddressOf());
        p->get_Source(&source);
        p->get_SourceName(sourceName.ReleaseAndGetAddressOf());
        p->get_StringEnd(end.ReleaseAndGetAddressOf());
        c->get_String(start.ReleaseAndGetAddressOf());
        c->get_Flags(&flags);
        c->get_Safe(&safe);
        return Strings{AnsiOf(name.Get()),       std::to_string(source),
                       AnsiOf(sourceName.Get()), AnsiOf(end.Get()),
                       AnsiOf(start.Get()),      std::to_string(flags),
                       std::to_string(safe),     CustomPropertyText(c.Get(), u"EndRegexpFlags")};
    };
    // 0x10000000 is 268435456. It is checked on the original first: had the property not been
    // taken, the original and its copies could agree on the same wrong value.
    EXPECT_EQ(settings(parser.Get())[7], "268435456");
    ExpectEveryCopyKeeps(parser.Get(), CLSID_KVBLineParser, settings);
}

TEST_F(LineParser, TraceWordForWord) {
    const ComPtr<LineParserDebugger> debugger = Attach();
    Set(kAtBegin | kWildcards | kInclude | kRemoveLeading | kEndDefined | kEndWildcards | kRemoveTrailing |
            kEndInclude | kIgnoreEmpty | kFullLine,
        "Order *", ";");
    // The full-line flag overrides the cut at ";": the second line comes back whole, and the first
    // is passed over because it does not match "Order *".
    EXPECT_EQ(Parse("x\nOrder 12;\n"), "1|Order 12;");
    // Later lines of the searched text are indented by eight blanks, the width of "Source: ", so
    // they line up in the log. The blank that ends each flags line here is part of the comparison.
    EXPECT_EQ(
        debugger->lines,
        (Strings{"RenderTitle: Line Parser", "ScriptName: LineParser1", "Action: Search string",
                 "Start after: Defined text at begin of line", "Defined text: Order *",
                 "Start flags: Wildcards NoCase IncludeText RemoveSpaces ", "Continue until: Defined text",
                 "Defined text: ;", "End flags: Wildcards NoCase RemoveSpaces IncludeText ",
                 "Global flags: IgnoreEmptyString ReturnFullString ", "Source: x\n        Order 12;\n",
                 "Setup variable: Result", "Variable data: Order 12;", "Status: Succeeded"}));

    // A start expression that does not compile: one error line per line, then nothing stored, so the
    // search failed, whatever Safe is.
    debugger->lines.clear();
    Set(kDefined | kRegExp | kMatchCase | kEndMatchCase, "([", "");
    EXPECT_EQ(Parse("a\nb\n"), "0|old");
    const std::string error = "Error in expression: " + RegexErrorText("([");
    // The error stands twice because the text has two lines and the expression is tried on each.
    // The start's MatchCase bit is not listed beside RegExp, while the end's is listed although
    // the end mode is the end of the line. With nothing stored, the two variable lines are absent
    // and the status follows the errors directly.
    EXPECT_EQ(debugger->lines,
              (Strings{"RenderTitle: Line Parser", "ScriptName: LineParser1", "Action: Search string",
                       "Start after: Defined text", "Defined text: ([",
                       "Start flags: RegExp  NotDotNewline RegSearch", "Continue until: End of line",
                       "End flags: MatchCase ", "Global flags: ", "Source: a\n        b\n", error, error,
                       "Status: Failed"}));
    debugger->lines.clear();
    d->put_Safe(1);
    EXPECT_EQ(Parse("a\nb\n"), "0|old");
    EXPECT_EQ(debugger->lines.back(), "Status: Failed");
}

TEST(LineParserRegistration, IsRegisteredAndListedUnderParsers) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    using vlm::testing::ReadRegistryString;
    const std::string clsid = vlm::GuidToString(CLSID_KVBLineParser);
    // Rule sets name a component by this identifier, so it is pinned as a literal: with another
    // value, rules already saved would no longer find the parser.
    EXPECT_EQ(clsid, "{6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Components\\Parsers",
                                 "LineParser"),
              clsid);
    ExpectClassRegistered(CLSID_KVBLineParser, "KVBLineParser", true);
}

} // namespace

} // namespace line_parser_test
