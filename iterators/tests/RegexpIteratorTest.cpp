/*
 * Drives a regular expression iterator the way a generated script would and checks what each visit
 * leaves in its variables. A test sets method, flags and expression, binds one variable per name,
 * then starts a walk and calls Next until a visit reports 0. Writing the script drops earlier
 * bindings, so it has to come before binding, and binding before Start. Further tests compare the
 * script text, the trace lines, the handling of Boost's regex errors, the saved settings and the
 * registry entries.
 */
#include "iterators/RegexpIterator.h"
#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/tests/ComponentIdentity.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegexErrorText.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/text/TextFunctions.h"
#include "iterators/tests/IteratorTestSupport.h"
#include "platform/testing/TempHome.h"

namespace regexp_iterator_test {

namespace {

// A walk that has not ended after this many visits is a loop that never ends.
constexpr int kRunawayVisits = 50;

// Values of the custom property "Method". Match needs the whole remaining text to fit the
// expression, while search finds it anywhere in that text.
constexpr LONG kMatch = 0, kSearch = 1;
// Bits for put_Flags. The mode bits at the end are normally added by Method; the tests set them by
// hand to see which one wins when both are present.
constexpr LONG kIgnoreCase = 0x1000000, kDotNewline = 0x10, kRegMatch = 0x10000000, kRegSearch = 0x20000000;

using Items = std::vector<std::string>;
using Calls = std::vector<std::string>;

// Holds one iterator and two further interfaces reached from it, so a setting written through
// descriptor or properties takes effect in the iterator's next walk. The usual order in a test is
// Configure, Bind, Walk.
class RegexpIteratorTest : public IteratorFixture {
protected:
    void SetUp() override {
        iterator = Create<IKVBIterator>(CLSID_KVBRegexpIterator);
        ASSERT_TRUE(iterator);
        iterator->get_Component(descriptor.ReleaseAndGetAddressOf());
        // The script name becomes the object name in the generated code, which is why the expected
        // scripts contain Rx1.Start, Rx1.Next and Rx1_Retval.
        descriptor->put_ScriptName(vlm::Bstr(u"Rx1").Get());
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    }

    // Leaves method unchecked on purpose of the tables, which also pass 2, a value that is neither
    // match nor search. Bindings are not touched, so it can run before Bind.
    void Configure(LONG method, LONG flags, const std::string& expression) {
        put_CustomProperty(properties.Get(), "Method", vlm::Variant(int32_t{method}).Get());
        descriptor->put_Flags(flags);
        descriptor->put_String(Text(expression).Get());
    }

    // Writes the script (which takes the names of Name), then binds a fresh variable to every name, as
    // the script engine does at the start of a run; each holds "stale".
    void Bind(const std::string& names, const std::string& number = "N") {
        iterator->put_Name(Text(names).Get());
        iterator->put_Number(Text(number).Get());
        // Has to precede AddVariable: writing the script makes the names known and forgets
        // whatever was bound before.
        Script();
        variables.clear();
        std::vector<std::string> lines;
        KVBSplitLines(names.c_str(), lines);
        for (const std::string& name : lines) {
            // The starting text "stale" shows up in the results when a visit did not write the
            // variable, which tells an unwritten variable from one that was set to an empty text.
            variables.push_back(Variable(vlm::Variant(u"stale")));
            LONG bound = 0;
            iterator->AddVariable(Text(name).Get(), variables.back().Get(), &bound);
            EXPECT_EQ(bound, 1);
        }
    }

    // Uses a new engine on each call, so the returned list holds the calls of this one script and
    // nothing from an earlier one. Each entry is the call's name and arguments joined by "|".
    Calls Script() {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(iterator.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }

    // Every visit of a Start over data and the Next calls after it, as the bound variables' values
    // joined by "," then "|" and the number, up to the first visit that fails; that one must report 0
    // and leave the first variable empty.
    Items Walk(const std::string& data) {
        // Starts as "none", so a visit that failed to write its number would show as "|none" in
        // the result.
        const ComPtr<IDispatchEx> number = Variable(vlm::Variant(u"none"));
        // Neither 0 nor 1, so a Start that leaves the result unwritten skips the loop in Collect
        // and then fails its check for 0.
        LONG found = -1;
        // Passes the first bound variable, so Bind must have been called with at least one name;
        // front() on an empty vector is undefined.
        EXPECT_EQ(iterator->Start(Text(data).Get(), variables.front().Get(), number.Get(), &found), S_OK);
        return Collect(found, number.Get());
    }
    // Continues from the result of a Start or Start2 that has already filled the variables for the
    // first visit. Values are therefore read before Next, which overwrites them.
    Items Collect(LONG found, IDispatch* number) {
        Items items;
        // When the cap ends the loop, found is still 1, so an endless walk fails the check below
        // instead of hanging the test.
        while (found == 1 && items.size() < kRunawayVisits) {
            std::string values;
            for (const ComPtr<IDispatchEx>& variable : variables)
                values += (values.empty() ? "" : ",") + ValueOf(variable.Get());
            items.push_back(values + "|" + ValueOf(number));
            EXPECT_EQ(iterator->Next(&found), S_OK);
        }
        EXPECT_EQ(found, 0);
        // The generated loop runs while the first variable's value is not null, so the failing
        // visit has to empty that variable for the script to stop.
        EXPECT_EQ(ValueOf(variables.front().Get()), "(empty)");
        return items;
    }
    // The first variable's value on each visit.
    Items Firsts(const std::string& data) {
        // Cuts each item at the first "," or "|", so it suits only walks whose first value
        // contains neither character.
        Items firsts;
        for (const std::string& item : Walk(data))
            firsts.push_back(item.substr(0, item.find_first_of(",|")));
        return firsts;
    }

    // Declared ahead of the interface pointers, so it is constructed before SetUp creates the
    // iterator and destroyed after the pointers have released their objects.
    ScopedClass regexpIteratorClass = ScopedClass::Of<CKVBRegexpIterator>(CLSID_KVBRegexpIterator);
    ComPtr<IKVBIterator> iterator;
    ComPtr<IKVBComponent> descriptor;
    ComPtr<IKVBPropertyArray> properties;
    // In the order of the lines of Name, which is also the order of the groups: group 1 goes to
    // the first variable, group 2 to the second.
    std::vector<ComPtr<IDispatchEx>> variables;
};

TEST_F(RegexpIteratorTest, StartsWithItsConstants) {
    ExpectIdentity(
        iterator.Get(), descriptor.Get(),
        {"Regular Expression Iterator", "RegexpIterator", 256, 9987, "vlm.chm::/html/RegexpIterator.htm"});
}

// Pins down where the next visit begins. With groups it is the end of the last one: "(a|b)[ab]*"
// over "abab" matches everything at first, yet goes on at byte 1, giving a, b, a, b. Without
// groups it is one further byte: "[0-9]" over "a1b2" starts at 0, 1, 2 and 3 and finds 1, 1, 2, 2,
// hence four visits.
TEST_F(RegexpIteratorTest, EachVisitFillsTheVariablesFromTheGroups) {
    // An item reads as the variables' values joined by ",", then "|" and the visit number; an
    // empty list means that the first visit already failed. When all groups took no part, as for
    // "(x)?b" over "aab ab", the walk goes on after the match: from 0 to 3, then to 6, the end.
    const struct Case {
        const char* what;
        LONG method;
        LONG flags;
        const char* expression;
        const char* names;
        std::string data;
        Items items;
    } cases[] = {
        {"two groups into two variables, line by line",
         kSearch,
         0,
         R"((\w+) x(\d+))",
         "Item\nQty",
         "apple x2\r\npear x10\r\nTotal\r\n",
         {"apple,2|1", "pear,10|2"}},
        {"more names than groups: the third keeps its value",
         kSearch,
         0,
         R"((\w)=(\d))",
         "A\nB\nC",
         "a=1 b=2",
         {"a,1,stale|1", "b,2,stale|2"}},
        {"more groups than names: the rest are not written",
         kSearch,
         0,
         R"((\w)=(\d))",
         "A",
         "a=1 b=2",
         {"a|1", "b|2"}},
        {"no group: nothing written, one byte further each visit, the same match again",
         kSearch,
         0,
         "[0-9]",
         "A",
         "a1b2",
         {"stale|1", "stale|2", "stale|3", "stale|4"}},
        {"Method 0 matches the rest after the last group as a whole",
         kMatch,
         0,
         "(a|b)[ab]*",
         "A",
         "abab",
         {"a|1", "b|2", "a|3", "b|4"}},
        {"Method 0: a text that matches only in part gives nothing", kMatch, 0, R"((\d+))", "A", "12x", {}},
        {"Method 2 adds no mode; a word without one matches", 2, 0, R"((\d+))", "A", "12x", {}},
        {"Method 2 keeps the word's RegSearch", 2, kRegSearch, R"((\d+))", "A", "12x3", {"12|1", "3|2"}},
        {"RegMatch wins over RegSearch", kSearch, kRegMatch, R"((\d+))", "A", "12x3", {}},
        {"IgnoreCase", kSearch, kIgnoreCase, "(abc)", "A", "xABCabc", {"ABC|1", "abc|2"}},
        {"the dot passes a line break only with its bit", kSearch, 0, "(a.b)", "A", "a\nb a-b", {"a-b|1"}},
        {"the dot with its bit", kSearch, kDotNewline, "(a.b)", "A", "a\nb a-b", {"a\nb|1", "a-b|2"}},
        {"an optional group that took no part reads empty and does not end the walk",
         kSearch,
         0,
         R"((\w+)(?: x(\d+))?)",
         "Item\nQty",
         "apple x2, pear, fig x3",
         {"apple,2|1", "pear,|2", "fig,3|3"}},
        {"groups that all took no part move past the match, not one byte on",
         kSearch,
         0,
         "(x)?b",
         "A",
         "aab ab",
         {"|1", "|2"}},
        {"a group in a lookahead moves the position past the match",
         kSearch,
         0,
         "(a)(?=(b+))",
         "A\nB",
         "abbab",
         {"a,bb|1", "a,b|2"}},
        {"bytes beyond ASCII are counted as bytes",
         kSearch,
         0,
         R"((\S+))",
         "A",
         "na\xC3\xAFve caf\xC3\xA9",
         {"na\xC3\xAFve|1", "caf\xC3\xA9|2"}},
        {"an empty expression matches nothing at every byte",
         kSearch,
         0,
         "",
         "A",
         "abc",
         {"stale|1", "stale|2", "stale|3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same iterator serves all cases, so each one sets all three settings again, and Bind
        // then replaces the variables of the case before.
        Configure(c.method, c.flags, c.expression);
        Bind(c.names);
        EXPECT_EQ(Walk(c.data), c.items);
    }
}

// Matches of nothing: every walk ends, moving at least one byte a visit and never visiting the end.
TEST_F(RegexpIteratorTest, ZeroLengthMatchesEndTheLoop) {
    // Examples: "(a*)" over "bab" is empty at 0, steps to 1, takes "a" up to 2, is empty there,
    // and steps to 3, the end, where no visit takes place. "($)" over "a\nb" is found at 1 from 0,
    // at 1 again from 1, and at 3 from 2, so three visits. "(^)" matches at each start position,
    // since the remaining text counts as a line of its own.
    const struct Case {
        LONG method;
        const char* expression;
        const char* data;
        Items firsts;
    } cases[] = {
        {kSearch, "(a*)", "aaa", {"aaa"}}, {kSearch, "(a*)", "bab", {"", "a", ""}},
        {kSearch, "(a*)", "", {}},         {kSearch, "(x?)", "x", {"x"}},
        {kSearch, "(x?)", "ab", {"", ""}}, {kSearch, "(x?)", "", {}},
        {kSearch, "()", "ab", {"", ""}},   {kSearch, "()", "", {}},
        {kSearch, "(^)", "ab", {"", ""}},  {kSearch, "(^)", "", {}},
        {kSearch, "($)", "ab", {""}},      {kSearch, "($)", "a\nb", {"", "", ""}},
        {kSearch, "($)", "", {}},          {kMatch, "(a*)", "aaa", {"aaa"}},
        {kMatch, "(a*)", "ab", {}},        {kMatch, "(a*)", "", {}},
        {kMatch, "()", "a", {}},           {kMatch, "(x?)", "x", {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method == kMatch ? "match " : "search ") + c.expression + " over \"" +
                     c.data + "\"");
        Configure(c.method, 0, c.expression);
        Bind("A");
        EXPECT_EQ(Firsts(c.data), c.firsts);
    }
}

// Case folding, \w and \b have to work on characters, not bytes. É must fold to é, and é must
// count as a word character, or the \b after it would not hold at the blank or the full stop.
TEST_F(RegexpIteratorTest, WordsAndLettersOfAUtf8TextAreUnicodes) {
    Configure(kSearch, kIgnoreCase, R"(\b(café)\b)");
    Bind("A");
    // "cafés" is left out because the s that follows é is a word character too, so there is no
    // boundary between them.
    EXPECT_EQ(Firsts("Ein CAFÉ, zwei cafés und ein café."), (Items{"CAFÉ", "café"}));

    Configure(kSearch, 0, R"((\w+))");
    Bind("A");
    EXPECT_EQ(Firsts("naïve, élan"), (Items{"naïve", "élan"}));

    // Without a group a visit moves on by one character, never into the middle of one.
    Configure(kSearch, 0, R"(\w)");
    Bind("A");
    // The text has three bytes but two characters. A step of one byte would land inside é and
    // could produce a third visit.
    EXPECT_EQ(Walk("éa"), (Items{"stale|1", "stale|2"}));
}

// Position 2 and length 3 cut "aaa" out of "yyaaayy". The y on either side must stay invisible:
// "(y*)" finds only empty matches at the three places, "(a*y)" finds nothing, and "($)" matches
// once, at the end of the window.
TEST_F(RegexpIteratorTest, ADataObjectIsWalkedWithinItsWindow) {
    vlm::test::ServedDataObject served;
    const std::string bytes = "yyaaayy";
    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObject(bytes.c_str(), VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
    data->put_Position(2);
    data->put_Length(3);
    const struct Case {
        const char* expression;
        Items firsts;
    } cases[] = {{"(a*)", {"aaa"}}, {"(y*)", {"", "", ""}}, {"(a*y)", {}}, {"($)", {""}}};
    // Position and Length are not set again between cases, so the expected results also require
    // that a walk leaves the window as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Configure(kSearch, 0, c.expression);
        Bind("A");
        const ComPtr<IDispatchEx> number = Variable(vlm::Variant(u"none"));
        LONG found = -1;
        // Start2 is the entry for a data object, where Start takes a text; from here on both are
        // walked by the same Next calls.
        ASSERT_EQ(iterator->Start2(data.Get(), variables.front().Get(), number.Get(), &found), S_OK);
        Items firsts;
        for (const std::string& item : Collect(found, number.Get()))
            firsts.push_back(item.substr(0, item.find('|')));
        EXPECT_EQ(firsts, c.firsts);
    }
}

// An expression that does not compile, and matches Boost gives up on over a few KB, fail the first
// visit with a trace line; the loop body never runs.
TEST_F(RegexpIteratorTest, ExpressionErrorsFailTheVisitWithATraceLine) {
    const ComPtr<IteratorTestDebugger> debugger = AttachNewDebugger<IteratorTestDebugger>(iterator.Get());
    // The text has no b or c, so no pattern below can succeed. A nested repeat such as "(a+)+" can
    // split a run of a's in exponentially many ways, and backtracking through them reaches Boost's
    // limit.
    const std::string as(4096, 'a');
    // Only the beginning of the message; the search below compares it as a prefix, so the rest of
    // Boost's wording may differ.
    const std::string limit = "Error in regular expression pattern: The complexity of matching";
    const struct Case {
        LONG method;
        const char* expression;
        std::string data;
        std::string error;
    } cases[] = {
        {kSearch, "(a", "aaa", "Error in regular expression: " + RegexErrorText("(a")},
        {kSearch, "(a+)+b", as, limit},
        {kMatch, "(a+)+b", as, limit},
        {kSearch, "(a|aa)*c", as, limit},
        {kMatch, "(a|aa)*c", as, limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Configure(c.method, 0, c.expression);
        Bind("A");
        // Cleared after Configure and Bind, so the lines checked below come from the walk alone.
        debugger->lines.clear();
        EXPECT_EQ(Walk(c.data), Items());
        // Stops the test here if there are too few lines, since back() below needs a list that is
        // not empty.
        ASSERT_GE(debugger->lines.size(), 3u);
        // A limit is also logged for the host, once in the component's run.
        const bool traced = std::any_of(debugger->lines.begin(), debugger->lines.end(),
                                        [&](const std::string& line) { return line.rfind(c.error, 0) == 0; });
        EXPECT_TRUE(traced) << c.error;
        EXPECT_EQ(debugger->lines.back(), "Status: Failed");
    }
}

// Compares the whole list, so order counts as well as wording. The settings come once, at the
// start; each visit then has its number, its variables and its status. The third visit fails and
// sets up no variable. RegSearch in the flags line comes from Method, as Configure passes only the
// IgnoreCase bit, and the second source line is indented to stand under the first.
TEST_F(RegexpIteratorTest, TraceWordForWord) {
    const ComPtr<IteratorTestDebugger> debugger = AttachNewDebugger<IteratorTestDebugger>(iterator.Get());
    descriptor->put_RenderTitle(vlm::Bstr(u"Items").Get());
    Configure(kSearch, kIgnoreCase, R"((\w+) x(\d+)?)");
    Bind("Item\nQty");
    EXPECT_EQ(Walk("Pear x\nFig x3"), Items({"Pear,|1", "Fig,3|2"}));
    EXPECT_EQ(debugger->lines, (std::vector<std::string>{
                                   "RenderTitle: Items",
                                   "ScriptName: Rx1",
                                   R"(Expression: (\w+) x(\d+)?)",
                                   "Flags:  NotDotNewline IgnoreCase RegSearch",
                                   "Source: Pear x\n        Fig x3\n",
                                   "Iteration: 1",
                                   "Setup variable: Item",
                                   "Variable data: Pear",
                                   "Setup variable: Qty",
                                   "Variable data: ",
                                   "Setup variable: N",
                                   "Variable data: 1",
                                   "Status: Succeeded",
                                   "Iteration: 2",
                                   "Setup variable: Item",
                                   "Variable data: Fig",
                                   "Setup variable: Qty",
                                   "Variable data: 3",
                                   "Setup variable: N",
                                   "Variable data: 2",
                                   "Status: Succeeded",
                                   "Iteration: 3",
                                   "Status: Failed",
                               }));
}

// The middle group matches an empty text in "ac", and the third belongs to a name without a
// variable; neither may fail the visit.
TEST_F(RegexpIteratorTest, AnEmptyGroupIsANullTextAndAnUnboundNameReceivesNothing) {
    Configure(kSearch, 0, "(a)(b?)(c)");
    Bind("A\nB");
    // C was declared by the script but never bound.
    iterator->put_Name(Text("A\nB\nC").Get());
    // This drops the bindings made by Bind, so A and B are added again below while C stays without
    // an object.
    Script();
    LONG bound = 0;
    iterator->AddVariable(Text("A").Get(), variables[0].Get(), &bound);
    iterator->AddVariable(Text("B").Get(), variables[1].Get(), &bound);
    // Bind has shown that adding B reports 1, so the 0 expected here must be written by this call
    // with its null name.
    iterator->AddVariable(nullptr, variables[1].Get(), &bound);
    EXPECT_EQ(bound, 0);
    LONG found = 0;
    // The number variable is optional: a script without Number calls Start with two arguments,
    // which corresponds to the null pointer here.
    ASSERT_EQ(iterator->Start(Text("ac").Get(), variables[0].Get(), nullptr, &found), S_OK);
    EXPECT_EQ(found, 1);
    vlm::Variant value;
    // Reads the raw variant because the test must tell a null string from an empty variant. A
    // string, even a null one, keeps the loop's "!= null" condition true, whereas an empty variant
    // would end the loop.
    GetVariableValueEx(variables[1].Get(), value.Get());
    EXPECT_EQ(value.Type(), VT_BSTR);
    EXPECT_EQ(value->bstrVal, nullptr);
}

// Does without Configure, since that would store the property under test.
TEST_F(RegexpIteratorTest, AMissingMethodIsStoredAsMatch) {
    descriptor->put_String(Text("(b)").Get());
    Bind("A");
    const auto method = [&] {
        vlm::Variant value;
        properties->get_ItemByName(vlm::Bstr(u"Method").Get(), value.Get());
        return value.Type() == VT_I4 ? std::to_string(value->lVal)
                                     : "(type " + std::to_string(value.Type()) + ")";
    };
    // Type 0 is VT_EMPTY: neither creating the iterator nor writing the script has stored a
    // Method.
    EXPECT_EQ(method(), "(type 0)");
    // No match, because "(b)" does not cover all of "ab"; a search would have found the b. The
    // walk still stores the 0.
    EXPECT_EQ(Walk("ab"), Items());
    EXPECT_EQ(method(), "0");
    // Runs on the bindings of the first walk, which shows that a walk that has ended can be
    // started again without a new Bind.
    EXPECT_EQ(Walk("b"), Items({"b|1"}));
}

TEST_F(RegexpIteratorTest, TheScriptDeclaresEveryNameAndOpensTheLoop) {
    // The condition reads the first name's value, so that name has to be usable in the script.
    // This text ends in an open brace, as does the replacement "{\nRetval = false;", so the code
    // written after it sits in a block either way.
    const std::string loop = "for(Rx1_Retval;!Stopped && Retval && Item.value != null;Rx1.Next())\n{";
    // Names and Number are declared together, sorted and without duplicates: "Item\r\nQty\nItem"
    // with N gives Item, N, Qty. The loop itself keeps to the first line of Name. A bad first name
    // or Number replaces the loop by a block that sets Retval to false, while a bad later name is
    // just not declared and a bad source name turns the text into "".
    const struct Case {
        const char* what;
        const char* name;
        const char* number;
        LONG source;
        const char* sourceName;
        Calls calls;
    } cases[] = {
        {"names in byte order, the body as a data object",
         "Item\r\nQty\nItem",
         "N",
         1,
         "",
         {"Variable2|Rx1|Item|Item|(null)", "Variable2|Rx1|N|N|(null)", "Variable2|Rx1|Qty|Qty|(null)",
          "Code|var Rx1_Retval = Rx1.Start2(message.BodyObject,Item,N);\n" + loop, "Item|Rx1|6"}},
        {"no Number",
         "Item",
         "",
         0,
         "",
         {"Variable2|Rx1|Item|Item|(null)", "Code|var Rx1_Retval = Rx1.Start(message.Subject,Item);\n" + loop,
          "Item|Rx1|6"}},
        {"a variable source is declared and read",
         "Item",
         "",
         7,
         "Body",
         {"Variable2|Rx1|Item|Item|(null)", "Variable2|Rx1|Body|Body|(null)",
          "Code|var Rx1_Retval = Rx1.Start(Body.value,Item);\n" + loop, "Item|Rx1|6"}},
        {"a header name is a string literal",
         "Item",
         "",
         6,
         "X-\"a\"",
         {"Variable2|Rx1|Item|Item|(null)",
          "Code|var Rx1_Retval = Rx1.Start(message.Header(\"X-\\\"a\\\"\"),Item);\n" + loop, "Item|Rx1|6"}},
        {"a variable source that is no identifier reads nothing",
         "Item",
         "",
         7,
         "a b",
         {"Variable2|Rx1|Item|Item|(null)", "Code|var Rx1_Retval = Rx1.Start(\"\",Item);\n" + loop,
          "Item|Rx1|6"}},
        {"source 8",
         "Item",
         "",
         8,
         "",
         {"Variable2|Rx1|Item|Item|(null)", "Code|var Rx1_Retval = Rx1.Start(\"\",Item);\n" + loop,
          "Item|Rx1|6"}},
        {"source 9",
         "Item",
         "",
         9,
         "",
         {"Variable2|Rx1|Item|Item|(null)", "Code|var Rx1_Retval = Rx1.Start(\"\",Item);\n" + loop,
          "Item|Rx1|6"}},
        {"source 14",
         "Item",
         "",
         14,
         "",
         {"Variable2|Rx1|Item|Item|(null)", "Code|var Rx1_Retval = Rx1.Start(\"\",Item);\n" + loop,
          "Item|Rx1|6"}},
        {"a later name that is no identifier is not declared",
         "Item\nx-y",
         "",
         0,
         "",
         {"Variable2|Rx1|Item|Item|(null)", "Code|var Rx1_Retval = Rx1.Start(message.Subject,Item);\n" + loop,
          "Item|Rx1|6"}},
        {"a first name that is no identifier: no loop",
         "Object\nItem",
         "",
         0,
         "",
         {"Variable2|Rx1|Item|Item|(null)", "Code|{\nRetval = false;", "Item|Rx1|6"}},
        {"a Number that is no identifier: no loop",
         "Item",
         "N);x(",
         0,
         "",
         {"Variable2|Rx1|Item|Item|(null)", "Code|{\nRetval = false;", "Item|Rx1|6"}},
        {"a Number without Name: no loop",
         "",
         "N",
         0,
         "",
         {"Variable2|Rx1|N|N|(null)", "Code|{\nRetval = false;", "Item|Rx1|6"}},
        {"neither", "", "", 7, "Body", {"Code|{\nRetval = false;", "Item|Rx1|6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four properties are written for each case, empty ones included, so no value carries
        // over from the case before.
        iterator->put_Name(Text(c.name).Get());
        iterator->put_Number(Text(c.number).Get());
        iterator->put_Source(c.source);
        iterator->put_SourceName(Text(c.sourceName).Get());
        EXPECT_EQ(Script(), c.calls);
    }
}

// The text "aa" still has a second match when the script is written, so a 0 from Next shows that
// the run was dropped and not that it had ended.
TEST_F(RegexpIteratorTest, ScriptWritingForgetsTheRunAndItsVariables) {
    Configure(kSearch, 0, "(a)");
    Bind("A");
    LONG found = 0;
    ASSERT_EQ(iterator->Start(Text("aa").Get(), variables[0].Get(), nullptr, &found), S_OK);
    EXPECT_EQ(found, 1);
    Script();
    // The old object is no longer bound, and Next has neither text nor variable.
    PutVariableValueEx(variables[0].Get(), vlm::Variant(u"kept").Get());
    // A failing visit normally empties the first variable. That "kept" survives shows the old
    // object is out of reach.
    ASSERT_EQ(iterator->Next(&found), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ValueOf(variables[0].Get()), "kept");
}

// CR LF and LF both end a line, and the LF at the end adds no empty name. Unlike the declarations
// in the script, this list keeps the order of the lines, with Number last.
TEST_F(RegexpIteratorTest, TheVariablesAreTheLinesOfNameThenNumber) {
    iterator->put_Name(Text("Item\r\nQty\n").Get());
    iterator->put_Number(Text("N").Get());
    ComPtr<IKVBVariableSupport> support;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), support), S_OK);
    LONG count = 0;
    support->GetVariableCount(&count);
    Items names;
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name;
        support->GetVariableName(i, name.ReleaseAndGetAddressOf());
        names.push_back(vlm::WideToAnsi(name.View()));
    }
    EXPECT_EQ(names, Items({"Item", "Qty", "N"}));
    iterator->put_Number(Text("").Get());
    support->GetVariableCount(&count);
    // An empty Number is not counted, so only the two lines of Name remain.
    EXPECT_EQ(count, 2);
}

TEST_F(RegexpIteratorTest, SettingsSurviveBothStreamFormsAndCloning) {
    iterator->put_Source(7);
    iterator->put_SourceName(Text("Body").Get());
    iterator->put_Name(Text("Item\r\nQty").Get());
    iterator->put_Number(Text("N").Get());
    iterator->put_StringEnd(Text("unused").Get());
    Configure(kSearch, kIgnoreCase, R"((\w+) 'x' (\d+))");
    const auto settings = [](IUnknown* object) { return IteratorSettings(object, u"Method"); };
    // Makes sure that the helper really reads Method; otherwise a copy that lost it could compare
    // equal to an original whose value was never read.
    EXPECT_EQ(settings(iterator.Get()).back(), "1");
    ExpectEveryCopyKeeps(iterator.Get(), CLSID_KVBRegexpIterator, settings);
}

// Needs no iterator object, hence no fixture: it calls the library's own registration entry and
// reads the result back from the registry.
TEST(RegexpIteratorRegistration, IsRegisteredAndListedUnderIterators) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string clsid = vlm::GuidToString(CLSID_KVBRegexpIterator);
    // The literal pins the class id, since comparing the registry with the constant alone would
    // not notice a changed constant.
    EXPECT_EQ(clsid, "{F39B21C8-7225-4A8E-B8BF-EAACED26B972}");
    EXPECT_EQ(vlm::testing::ReadRegistryString(
                  HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Components\\Iterators", "RegexpIterator"),
              clsid);
    ExpectClassRegistered(CLSID_KVBRegexpIterator, "KVBRegexpIterator", true);
}

} // namespace

} // namespace regexp_iterator_test
