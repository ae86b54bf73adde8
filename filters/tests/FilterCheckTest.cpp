// IKVBFilter::Check of the line filters: the text check in its four modes, with placeholders filled
// from whatever the script passes as its first argument, and its trace to an attached debugger.
#include "filters/tests/FilterTestSupport.h"
#include "framework/search/RegexpFlags.h"

#include <optional>

namespace filter_check_test {

namespace {

// These bits may be set together, and then there is a fixed order: kRegExp wins over the others,
// kWhole wins over kWildcards, and with none of the three the search is for a substring.
// kMatchCase has no effect under kRegExp.
constexpr LONG kMatchCase = 0x40, kRegExp = 0x80, kWildcards = 0x100, kWhole = 0x200;

// What the script hands over as the first argument: a real variable array, a null pointer, or a
// live object of another kind. The last two must leave placeholders empty and not make the check
// fail.
enum class Passed { Array, None, NotAnArray };

// Settings go in through the descriptor and the check runs through the filter; both are sides of
// one object. A test calls Configure, then Check, and calls Attach first if it wants to see the
// trace.
class FilterCheck : public FilterFixture {
protected:
    void SetUp() override {
        filter = Create<IKVBFilter>(CLSID_KVBSubjectFilter);
        ASSERT_TRUE(filter);
        descriptor = DescriptorOf(filter.Get());
        descriptor->put_ScriptName(vlm::Bstr(u"F1").Get());
        // The debugger is created here but not attached, so tests that do not call Attach run
        // without a trace.
        vlm::CreateObject(debugger);
    }

    void Configure(LONG flags, const std::string& search, std::optional<LONG> regexpFlags = std::nullopt) {
        descriptor->put_Flags(flags);
        descriptor->put_String(BstrOf(search).Get());
        ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor.Get());
        // The old word has to go first. A regexp check stores a missing word as 0, so without this
        // step a case meant to run with no word would find the one left behind by an earlier case.
        properties->RemoveItemByName(vlm::Bstr(u"RegexpFlags").Get());
        if (regexpFlags)
            properties->put_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), *vlm::Variant(*regexpFlags));
    }
    IDispatch* GlobalsOf(Passed kind) {
        switch (kind) {
        case Passed::Array:
            return globals.Get();
        // The descriptor is a valid IDispatch but no variable array, so the filter has to ask the
        // object what it is before using it. The pointer is borrowed from the fixture, which keeps
        // the reference.
        case Passed::NotAnArray:
            return descriptor.Get();
        default:
            return nullptr;
        }
    }
    LONG Check(const std::string& text, Passed kind = Passed::Array) {
        // The start value -1 is neither a hit nor a miss, so a check that returned S_OK without
        // writing a result would show up in the comparison.
        LONG result = -1;
        EXPECT_EQ(filter->Check(GlobalsOf(kind), *vlm::Variant(BstrOf(text).Get()), &result), S_OK);
        return result;
    }
    void Attach() { AttachDebugger(filter.Get(), debugger.Get()); }

    ComPtr<IKVBFilter> filter;
    ComPtr<IKVBComponent> descriptor;
    ComPtr<FilterTestDebugger> debugger;
    // "Empty" exists with no text, unlike "Nobody", which the cases use as an unknown name. Both
    // are filled in as nothing.
    ComPtr<IKVBGlobalVariableArray> globals = Globals({{u"Customer", u"Anna"}, {u"Empty", u""}});
};

TEST_F(FilterCheck, ModesCaseEmptyTextsAndPlaceholders) {
    const std::string subject = "Say Hello World";
    const struct Case {
        const char* what;
        LONG flags;
        const char* search;
        std::string text;
        LONG expected;
        // No value means that the word is absent, and the filter then demands a match of the whole
        // text: "Hello" fails against "Say Hello World" until RegSearch is given.
        std::optional<LONG> regexpFlags = std::nullopt;
        Passed globals = Passed::Array;
    } cases[] = {
        {"substring without case", 0, "hello", subject, 1},
        {"substring with case", kMatchCase, "hello", subject, 0},
        {"substring with the right case", kMatchCase, "Hello", subject, 1},
        {"substring upper case without case", 0, "SAY HELLO", subject, 1},
        {"substring missing", 0, "goodbye", subject, 0},
        {"empty search in any text", 0, "", subject, 1},
        {"empty search in empty text", 0, "", "", 1},
        {"search in empty text", 0, "a", "", 0},
        {"field number bits are not read", 0x5, "hello", subject, 1},
        {"whole string without case", kWhole, "SAY HELLO WORLD", subject, 1},
        {"whole string with case", kWhole | kMatchCase, "SAY HELLO WORLD", subject, 0},
        {"whole string is not a substring", kWhole, "Hello", subject, 0},
        {"whole string empty in empty", kWhole, "", "", 1},
        {"whole string empty in text", kWhole, "", subject, 0},
        {"wildcards", kWildcards, "say*w?rld", subject, 1},
        {"wildcards need the whole text", kWildcards, "hello*", subject, 0},
        {"wildcards with case", kWildcards | kMatchCase, "say*", subject, 0},
        {"wildcards empty in empty", kWildcards, "", "", 1},
        {"wildcards empty in text", kWildcards, "", subject, 0},
        {"whole string beats wildcards", kWhole | kWildcards, "Say*", "Say*", 1},
        {"whole string beats wildcards, no pattern", kWhole | kWildcards, "Say*", subject, 0},
        {"regexp matches the whole text by default", kRegExp, "Say.*World", subject, 1},
        {"regexp without a mode bit is no search", kRegExp, "Hello", subject, 0},
        {"regexp under RegMatch", kRegExp, "Hello", subject, 0, KVBRegexpRegMatch},
        {"regexp under RegSearch", kRegExp, "Hello", subject, 1, KVBRegexpRegSearch},
        {"regexp ignores MatchCase being clear", kRegExp, "say.*world", subject, 0},
        {"regexp ignores the other bits", kRegExp | kWhole | kWildcards | kMatchCase, "S.y*.*", subject, 1},
        {"regexp letter case from its own word", kRegExp, "say.*world", subject, 1, KVBRegexpIgnoreCase},
        {"regexp empty in empty", kRegExp, "", "", 1},
        {"regexp empty in text", kRegExp, "", subject, 0},
        {"regexp empty searched in text", kRegExp, "", subject, 1, KVBRegexpRegSearch},
        {"regexp that does not compile", kRegExp, "(Say", subject, 0, KVBRegexpRegSearch},
        {"placeholder", 0, "<%Customer%>", "Dear Anna", 1},
        {"placeholder's value is needed", kWhole, "Dear <%Customer%>", "Dear ", 0},
        {"empty variable", kWhole, "<%Empty%>", "", 1},
        {"unknown name is nothing", kWhole, "a<%Nobody%>b", "ab", 1},
        {"only an unknown name: empty search", 0, "<%Nobody%>", subject, 1},
        {"only an unknown name: whole string", kWhole, "<%Nobody%>", subject, 0},
        {"placeholder in a regexp", kRegExp, "D.*<%Customer%>", "Dear Anna", 1},
        {"no globals: nothing", kWhole, "Dear <%Customer%>", "Dear ", 1, std::nullopt, Passed::None},
        {"globals that are none: nothing", kWhole, "Dear <%Customer%>", "Dear ", 1, std::nullopt,
         Passed::NotAnArray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings are replaced on one filter from case to case, so this also shows that nothing
        // kept from the last mode or expression leaks into the next.
        Configure(c.flags, c.search, c.regexpFlags);
        EXPECT_EQ(Check(c.text, c.globals), c.expected);
        // The subject filter and the sender e-mail filter differ only in the field their script passes.
        ComPtr<IKVBFilter> email = Create<IKVBFilter>(CLSID_KVBEmailFilter);
        ComPtr<IKVBComponent> emailDescriptor = DescriptorOf(email.Get());
        ComPtr<IKVBClonable> copy;
        ASSERT_EQ(QueryInterfaceTo(emailDescriptor.Get(), copy), S_OK);
        // The copy has to carry the flags, the search text and the property array, or the second
        // filter would answer differently. It is taken after the first check, so in regexp cases
        // without a word it already contains the 0 stored by that check.
        copy->CopyFrom(descriptor.Get());
        LONG result = -1;
        email->Check(GlobalsOf(c.globals), *vlm::Variant(BstrOf(c.text).Get()), &result);
        EXPECT_EQ(result, c.expected) << "sender e-mail filter";
    }
}

TEST_F(FilterCheck, AMissingRegexpWordIsCreatedAsZeroOnTheFirstRegexpCheck) {
    Configure(kRegExp, "Hello");
    ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor.Get());
    vlm::Variant word;
    // Switches to a substring search before any check has run, so the missing word seen below
    // shows that this mode did not create it.
    Configure(0, "Hello");
    Check("Hello");
    EXPECT_NE(properties->get_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), word.Get()), S_OK)
        << "other modes leave the word alone";
    Configure(kRegExp, "Hello");
    EXPECT_EQ(Check("Hello"), 1);
    ASSERT_EQ(properties->get_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), word.Get()), S_OK);
    EXPECT_EQ(word.Type(), VT_I4);
    // A missing word acts as RegMatch, but the value stored is the plain 0. Writing the mode bit
    // back would turn a default into a setting.
    EXPECT_EQ(word.Get()->lVal, 0) << "stored as it was read, without the mode bit";
}

TEST_F(FilterCheck, ValuesThatAreNoStringAreNoHitAndWriteNoTrace) {
    // An empty search is found in any text, the empty one included. A result of 0 below can
    // therefore come only from the value's type and not from a failed comparison.
    Configure(0, "");
    Attach();
    vlm::Variant number(7);
    vlm::Variant empty;
    vlm::Variant null;
    null.Get()->vt = VT_NULL;
    for (vlm::Variant* value : {&number, &empty, &null}) {
        LONG result = -1;
        EXPECT_EQ(filter->Check(globals.Get(), *value->Get(), &result), S_OK);
        EXPECT_EQ(result, 0);
    }
    // The debugger is attached, so the empty list means that the check gave up before it wrote its
    // first line, not that there was no one to write to.
    EXPECT_TRUE(debugger->lines.empty());
    // A null string is the empty text.
    LONG result = -1;
    // A plain VARIANT, filled by hand, because COM treats a null BSTR as an empty string and the
    // test needs the null pointer itself. It owns nothing, so it needs no clearing.
    VARIANT nullString;
    nullString.vt = VT_BSTR;
    nullString.bstrVal = nullptr;
    EXPECT_EQ(filter->Check(globals.Get(), nullString, &result), S_OK);
    EXPECT_EQ(result, 1);
}

TEST_F(FilterCheck, TraceShowsSettingsTextsAndStatusInOrder) {
    descriptor->put_RenderTitle(vlm::Bstr(u"Orders").Get());
    Attach();
    const struct Case {
        const char* what;
        LONG flags;
        const char* search;
        const char* text;
        // The data line shows the search text after placeholders are filled but before any
        // folding: "HELLO <%Customer%>" becomes "HELLO Anna". The source line likewise keeps the
        // letters of the message, although the comparison ignores case.
        std::vector<std::string> lines;
    } cases[] = {
        {"substring, before lower-casing",
         0,
         "HELLO <%Customer%>",
         "Say Hello Anna",
         {"RenderTitle: Orders", "ScriptName: F1", "Action: Search string", "Flags: NoCase",
          "Data: HELLO Anna", "Source: Say Hello Anna", "Status: Succeeded"}},
        {"whole string",
         kWhole | kMatchCase,
         "x",
         "y",
         {"RenderTitle: Orders", "ScriptName: F1", "Action: Search string", "Flags: MatchCase WholeString",
          "Data: x", "Source: y", "Status: Failed"}},
        {"wildcards",
         kWildcards,
         "*",
         "",
         {"RenderTitle: Orders", "ScriptName: F1", "Action: Search string", "Flags: NoCase UseWildcards",
          "Data: *", "Source: ", "Status: Succeeded"}},
        {"regexp",
         kRegExp | kMatchCase,
         "a+",
         "aaa",
         {"RenderTitle: Orders", "ScriptName: F1", "Action: Search string",
          "Flags: RegExp NotDotNewline RegMatch", "Data: a+", "Source: aaa", "Status: Succeeded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        debugger->lines.clear();
        Configure(c.flags, c.search);
        Check(c.text);
        EXPECT_EQ(debugger->Texts(), c.lines);
        // Type 2 marks the closing line of a failed check, and the other lines have type 0. In
        // this table that applies to one line, the last one of the whole-string case.
        for (std::size_t i = 0; i < debugger->lines.size(); ++i)
            EXPECT_EQ(debugger->lines[i].type,
                      i + 1 == debugger->lines.size() && c.lines.back() == "Status: Failed" ? 2 : 0)
                << debugger->lines[i].text;
    }
    EXPECT_EQ(debugger->offsets, 0);
}

TEST_F(FilterCheck, ABadExpressionIsTracedBetweenTheFlagsAndTheData) {
    Configure(kRegExp, "(Say");
    Attach();
    Check("Say");
    const std::vector<FilterTestDebugger::Line>& lines = debugger->lines;
    // A check normally writes seven lines; the error makes eight. It goes in at index 4, right
    // after the flags, and moves the data, source and status lines down by one.
    ASSERT_EQ(lines.size(), 8u) << testing::PrintToString(debugger->Texts());
    EXPECT_EQ(lines[3].text, "Flags: RegExp NotDotNewline RegMatch");
    EXPECT_EQ(lines[4].text.rfind("Error in regular expression: ", 0), 0u) << lines[4].text;
    // The fixed words with their colon and blank are 29 characters long, so a longer line must
    // contain a message after them.
    EXPECT_GT(lines[4].text.size(), 29u) << "the library's text follows";
    EXPECT_EQ(lines[4].type, 0);
    EXPECT_EQ(lines[5].text, "Data: (Say");
    EXPECT_EQ(lines[6].text, "Source: Say");
    EXPECT_EQ(lines[7], (FilterTestDebugger::Line{"Status: Failed", 2}));
}

// The filter keeps its compiled expression between checks: what it keeps must follow the flag word and
// a search text filled from variables, and an invalid expression must fail, and be traced, every time.
TEST_F(FilterCheck, KeptExpressionsFollowTheFlagWordAndTheFilledSearchText) {
    // The second round starts right after a check with RegMatch and ignore-case. The first check
    // must miss again then, which it would not if the filter went by the expression's text and
    // reused what it had compiled last.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Configure(kRegExp, "hello", KVBRegexpRegSearch);
        EXPECT_EQ(Check("Say Hello"), 0);
        Configure(kRegExp, "hello", KVBRegexpRegSearch | KVBRegexpIgnoreCase);
        EXPECT_EQ(Check("Say Hello"), 1);
        Configure(kRegExp, "hello", KVBRegexpRegMatch | KVBRegexpIgnoreCase);
        EXPECT_EQ(Check("Say Hello"), 0);
    }

    // The setting stays the same from here on while the filled text changes with the variables, so
    // a kept expression has to be compared with "^apple$" or "^pear$", not with the text holding
    // the placeholder.
    Configure(kRegExp, "^<%Word%>$", KVBRegexpRegSearch);
    const ComPtr<IKVBGlobalVariableArray> apple = Globals({{u"Word", u"apple"}});
    const ComPtr<IKVBGlobalVariableArray> pear = Globals({{u"Word", u"pear"}});
    // The order matters. The second message would be a hit if the expression for apple were still
    // in use, and the fourth if the one for pear were. The last returns to the first pair.
    const struct {
        IKVBGlobalVariableArray* globals;
        const char* text;
        LONG expected;
    } messages[] = {{apple.Get(), "apple", 1},
                    {pear.Get(), "apple", 0},
                    {pear.Get(), "pear", 1},
                    {apple.Get(), "pear", 0},
                    {apple.Get(), "apple", 1}};
    for (const auto& m : messages) {
        LONG result = -1;
        // Calls the filter directly, because the Check helper would pass the fixture's own
        // variables and those have no "Word".
        filter->Check(m.globals, *vlm::Variant(BstrOf(m.text).Get()), &result);
        EXPECT_EQ(result, m.expected) << m.text;
    }

    Configure(kRegExp, "(Say", KVBRegexpRegSearch);
    Attach();
    // An expression that failed to compile must not be remembered as an empty or finished one: all
    // three rounds miss and write the error line again.
    for (int round = 0; round < 3; ++round) {
        debugger->lines.clear();
        EXPECT_EQ(Check("Say"), 0);
        ASSERT_EQ(debugger->lines.size(), 8u) << round;
        EXPECT_EQ(debugger->lines[4].text.rfind("Error in regular expression: ", 0), 0u) << round;
    }
}

TEST_F(FilterCheck, WithoutAResultTheCheckStillRunsAndTraces) {
    Configure(0, "a");
    Attach();
    // The caller may pass no place for the result. The outcome can then be seen in the trace
    // alone, which is why the last line is examined.
    EXPECT_EQ(filter->Check(globals.Get(), *vlm::Variant(u"abc"), nullptr), S_OK);
    ASSERT_FALSE(debugger->lines.empty());
    EXPECT_EQ(debugger->lines.back().text, "Status: Succeeded");
}

TEST_F(FilterCheck, WithoutADebuggerNothingIsWrittenAndDetachingStopsTheTrace) {
    Configure(0, "a");
    Check("abc");
    Attach();
    Check("abc");
    const std::size_t traced = debugger->lines.size();
    // Seven lines: title, script name, action, flags, data, source and status. The check made
    // before Attach is not among them, so nothing is stored up for a later debugger.
    EXPECT_EQ(traced, 7u);
    ComPtr<IKVBDebugSupport> support;
    QueryInterfaceTo(filter.Get(), support);
    // After this the filter must let go of the debugger. The next check still runs, but the number
    // of lines stays at seven.
    support->ReleaseDebugger();
    Check("abc");
    EXPECT_EQ(debugger->lines.size(), traced);
}

// Outside input: what a message or a setting can hold gives the right result or no hit, a trace
// line, and never a crash.
TEST_F(FilterCheck, BadInputGivesAResultOrNoHitAndATrace) {
    Attach();
    // The needle stands behind 1,048,576 other letters, so a limit on the length examined would
    // turn these hits into misses.
    const std::string big = std::string(1 << 20, 'x') + "needle";
    // Single Latin-1 bytes that do not form UTF-8 sequences. In the expression "Caf. cr.me" each
    // of them has to count as one character for the dots to fit.
    const std::string latin1 = "Caf\xE9 cr\xE8me";
    const struct Case {
        const char* what;
        LONG flags;
        std::string search;
        std::string text;
        LONG expected;
        std::optional<LONG> regexpFlags = std::nullopt;
        // Set for "(x*)*y" on 100,000 x: there is no y, and the nested repeats leave too many ways
        // to try. The library gives up, which counts as no hit and adds an error line.
        bool aborted = false; // the library gives up: an error line before the data
    } cases[] = {
        {"1 MB subject, substring", 0, "NEEDLE", big, 1},
        {"1 MB subject, wildcards", kWildcards, "*x?eedle", big, 1},
        {"1 MB subject, whole string", kWhole, big, big, 1},
        {"1 MB subject, regexp search", kRegExp, "x+needle", big, 1, KVBRegexpRegSearch},
        {"bytes that are not UTF-8, substring", 0, "CAF\xE9", latin1, 1},
        {"bytes that are not UTF-8, whole string", kWhole | kMatchCase, latin1, latin1, 1},
        {"bytes that are not UTF-8, regexp", kRegExp, "Caf. cr.me", latin1, 1},
        {"heavy backtracking over a long text", kRegExp, "(x*)*y", std::string(100000, 'x'), 0,
         KVBRegexpRegSearch, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        debugger->lines.clear();
        Configure(c.flags, c.search, c.regexpFlags);
        EXPECT_EQ(Check(c.text), c.expected);
        // The lines are read from the end below, back to the fourth from last, so a short trace
        // must stop the test here.
        ASSERT_GE(debugger->lines.size(), 7u);
        EXPECT_EQ(debugger->lines[debugger->lines.size() - 2].text, "Source: " + c.text)
            << "the text reaches the trace byte for byte";
        EXPECT_EQ(debugger->lines.back().text, c.expected ? "Status: Succeeded" : "Status: Failed");
        // Counted from the end come status, source and data, and before them either the flags line
        // or, when there was an error, the error line. Looking here tells the two apart without
        // knowing the total number of lines.
        const std::string& beforeData = debugger->lines[debugger->lines.size() - 4].text;
        EXPECT_EQ(beforeData.rfind("Error in regular expression", 0) == 0, c.aborted) << beforeData;
    }
}

} // namespace

} // namespace filter_check_test
