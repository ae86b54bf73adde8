// The Simple Condition as a class: its constants, persistence and cloning, its script fragment per
// source, its check over actions, negation and value kinds, its placeholders and its trace.
#include "filters/TextCondition.h"
#include "filters/tests/FilterTestSupport.h"
#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/search/RegexpFlags.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/Guid.h"
#include "platform/testing/TempHome.h"

#include <optional>

namespace {

using Strings = std::vector<std::string>;

// A string value of all the bytes of text.
vlm::Variant TextValue(const std::string& text) {
    // The conversion goes through a view that carries the length, so a zero byte inside the text
    // does not end it. The row with "a\0 42" relies on this: the searched "42" stands behind the
    // zero.
    const std::u16string wide = vlm::AnsiToWide(text);
    return vlm::Variant(std::u16string_view(wide));
}

// A script variable object holding value (none: an unset variable).
ComPtr<IDispatch> Variable(std::optional<vlm::Variant> value) {
    // With no value given, the object is left without one, which is how the tests model a variable
    // that was declared but not assigned. That differs from passing an empty Variant, which would
    // be stored.
    ComPtr<IDispatchEx> object;
    vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf());
    if (value)
        PutVariableValueEx(object.Get(), value->Get());
    return ComPtr<IDispatch>(object.Get());
}

// Holds one condition and its descriptor. Tests change the settings through Set and SetWord, hand
// over variables with AddVariable, then look at the outcome through Check, Script or Settings. The
// settings and variables stay on the condition between calls, so the order of calls within a test
// matters.
class TextCondition : public FilterFixture {
protected:
    void SetUp() override {
        condition = Create<IKVBCondition>(CLSID_KVBTextCondition);
        ASSERT_TRUE(condition);
        d = DescriptorOf(condition.Get());
        // The generated code takes its names from this one: Cond1.Check and Cond1_Retval.
        d->put_ScriptName(vlm::Bstr(u"Cond1").Get());
    }

    // Replaces Flags and the defined text only; the regular-expression word, the source and the
    // variables remain as the previous step left them.
    void Set(LONG flags, const std::string& text) {
        d->put_Flags(flags);
        d->put_String(BstrOf(text).Get());
    }
    // The word is an entry in the descriptor's property array and not part of Flags, so it can be
    // absent altogether, a state that some tests produce by removing it.
    void SetWord(LONG word) {
        PropertiesOf(d.Get())->put_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), *vlm::Variant(word));
    }
    LONG Check(const VARIANT& value) {
        // A start value that is neither 0 nor 1, so an unwritten result fails whichever answer the
        // caller expects.
        LONG result = -1;
        EXPECT_EQ(condition->Check(value, &result), S_OK);
        return result;
    }
    LONG CheckText(const std::string& text) { return Check(*TextValue(text)); }
    // For names the condition must accept, including one it already holds. A refused name is
    // tested with a direct call, since this helper insists on the answer 1.
    void AddVariable(const char16_t* name, IDispatch* variable) {
        LONG kept = -1;
        EXPECT_EQ(condition->AddVariable(vlm::Bstr(name).Get(), variable, &kept), S_OK);
        EXPECT_EQ(kept, 1);
    }
    // The generated calls for the stored settings.
    Strings Script() {
        // Generating has a side effect on the condition: it empties the table of variables, so
        // variables added earlier must be added again before a check that needs them.
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }
    // Every setting the condition keeps.
    static Strings Settings(IUnknown* object) {
        // Takes any interface, because the loaded, read and cloned objects arrive as IUnknown.
        ComPtr<IKVBCondition> c;
        EXPECT_EQ(QueryInterfaceTo(object, c), S_OK);
        // The expectation above does not stop the function, so this return prevents a call through
        // an empty pointer; the caller then sees an empty list that equals no real settings.
        if (!c)
            return {};
        ComPtr<IKVBComponent> descriptor;
        c->get_Component(descriptor.ReleaseAndGetAddressOf());
        LONG source = -1;
        c->get_Source(&source);
        vlm::Bstr name;
        c->get_SourceName(name.ReleaseAndGetAddressOf());
        using C = IKVBComponent;
        Strings settings{"Source=" + std::to_string(source), "SourceName=" + AnsiOf(name.Get())};
        // Text and number getters have different signatures and need a loop each. With source and
        // source name they make 2 + 4 + 4 = 10 entries.
        for (auto get : {&C::get_RenderTitle, &C::get_ScriptName, &C::get_String, &C::get_InternalScriptName})
            settings.push_back(DescriptorText(descriptor.Get(), get));
        for (auto get : {&C::get_Category, &C::get_Safe, &C::get_IsSafeable, &C::get_Flags})
            settings.push_back(std::to_string(DescriptorNumber(descriptor.Get(), get)));
        vlm::Variant word;
        // Appended just when the property exists, as the eleventh entry. The conversion to a
        // string must succeed before bstrVal may be read.
        if (SUCCEEDED(PropertiesOf(descriptor.Get())
                          ->get_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), word.Get())) &&
            SUCCEEDED(word.ChangeType(VT_BSTR)))
            settings.push_back("RegexpFlags=" + AnsiOf(word.Get()->bstrVal));
        return settings;
    }

    // Declared before the two pointers: members are destroyed in reverse order, so the condition
    // and its descriptor are released while the class is still held.
    ScopedClass textConditionClass = ScopedClass::Of<CKVBTextCondition>(CLSID_KVBTextCondition);
    ComPtr<IKVBCondition> condition;
    ComPtr<IKVBComponent> d;
};

TEST_F(TextCondition, StartsWithItsConstants) {
    // A second condition is needed because SetUp has already given the shared one a script name.
    ComPtr<IKVBCondition> fresh = Create<IKVBCondition>(CLSID_KVBTextCondition);
    ComPtr<IKVBComponent> descriptor = DescriptorOf(fresh.Get());
    // Ten entries: a new condition has no RegexpFlags property until something reads or sets it.
    EXPECT_EQ(Settings(fresh.Get()), (Strings{"Source=0", "SourceName=", "Simple Condition", "", "",
                                              "SimpleCondition", "20", "1", "0", "0"}));
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(fresh.Get(), ui), S_OK);
    LONG commandId = 0;
    EXPECT_EQ(ui->GetCommandId(&commandId), S_OK);
    EXPECT_EQ(commandId, 0x2500);
    vlm::Bstr help;
    EXPECT_EQ(ui->GetHelpPath(help.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(AnsiOf(help.Get()), "vlm.chm::/html/SimpleCondition.htm");
    EXPECT_EQ(ui->Close(), E_NOTIMPL);
    LONG result = -1;
    EXPECT_EQ(fresh->Check2(nullptr, &result), E_NOTIMPL);
    // The value is a valid string, so the error can come only from the missing place for the
    // result.
    EXPECT_EQ(fresh->Check(*vlm::Variant(vlm::Bstr(u"x").Get()), nullptr), E_POINTER);
    EXPECT_EQ(ClassOf(fresh.Get()), CLSID_KVBTextCondition);
}

TEST_F(TextCondition, SettingsSurviveBothStreamFormsAndCloning) {
    // 0x253 combines negation (0x200), the expression mode (0x40), matching with case (0x10) and
    // action 3, so each part of Flags differs from the default 0. The text adds an apostrophe, a
    // placeholder and a line break for the quoting.
    Set(0x253, "it's <%Customer%>\r\nnext line");
    SetWord(0x21000000);
    condition->put_Source(6);
    condition->put_SourceName(vlm::Bstr(u"X-\"Quoted\" \\ name").Get());
    const Strings settings = Settings(condition.Get());
    // The ten fixed entries and RegexpFlags. The count proves that the word is among the settings
    // compared below.
    ASSERT_EQ(settings.size(), 11u);

    std::string saved;
    ComPtr<IUnknown> loaded;
    ASSERT_NO_FATAL_FAILURE(SaveAndReadText(condition.Get(), CLSID_KVBTextCondition, saved, loaded));
    const std::size_t component = saved.find("component Component");
    const std::size_t source = saved.find("Source=6");
    const std::size_t sourceName = saved.find("SourceName=");
    // The text form writes the descriptor first, then the source, then its name. An entry that is
    // not found has the position npos, the largest value, so the two comparisons already fail for
    // the first two entries; the last one needs its own test.
    EXPECT_TRUE(component < source && source < sourceName && sourceName != std::string::npos) << saved;
    EXPECT_EQ(Settings(loaded.Get()), settings) << saved;

    ComPtr<IUnknown> read;
    ASSERT_NO_FATAL_FAILURE(SaveAndReadBinary(condition.Get(), read));
    EXPECT_EQ(Settings(read.Get()), settings);

    ComPtr<IUnknown> clone;
    ASSERT_NO_FATAL_FAILURE(CloneThrough(condition.Get(), clone));
    EXPECT_EQ(Settings(clone.Get()), settings);
    EXPECT_NE(DescriptorOf(clone.Get()).Get(), d.Get()) << "a copy of the descriptor, not the same one";
}

// Stored names reach the script only as string literals or checked identifiers, so no setting can
// break the rule's script or run code of its own.
TEST_F(TextCondition, EachSourceGivesItsArgument) {
    // Sources 0 to 5 read a fixed member of the message and ignore the name. Source 6 puts the
    // name into a string literal, with quote, backslash and line break escaped. Source 7 declares
    // the variable and reads its value, but for a name that is no identifier, an empty one or
    // "Object" it passes undefined, as do sources outside 0 to 7.
    const struct Case {
        LONG source;
        const char* name;
        // The calls without the registration, which is the same for each row and is appended in
        // the loop.
        Strings calls;
    } cases[] = {
        {0, "ignored", {"Code|var Cond1_Retval = Cond1.Check(message.Subject);"}},
        {1, "", {"Code|var Cond1_Retval = Cond1.Check(message.Body);"}},
        {2, "", {"Code|var Cond1_Retval = Cond1.Check(message.SenderEmail);"}},
        {3, "", {"Code|var Cond1_Retval = Cond1.Check(message.SenderName);"}},
        {4, "", {"Code|var Cond1_Retval = Cond1.Check(message.RecipientEmail);"}},
        {5, "", {"Code|var Cond1_Retval = Cond1.Check(message.RecipientName);"}},
        {6, "X-Spam-Flag", {"Code|var Cond1_Retval = Cond1.Check(message.Header(\"X-Spam-Flag\"));"}},
        {6,
         "a\");Stopped=true;//\\\n",
         {"Code|var Cond1_Retval = Cond1.Check(message.Header(\"a\\\");Stopped=true;//\\\\\\n\"));"}},
        {6, "", {"Code|var Cond1_Retval = Cond1.Check(message.Header(\"\"));"}},
        {7, "Total", {"Variable|Total new Object", "Code|var Cond1_Retval = Cond1.Check(Total.value);"}},
        {7, "a.b);x(", {"Code|var Cond1_Retval = Cond1.Check(undefined);"}},
        {7, "Object", {"Code|var Cond1_Retval = Cond1.Check(undefined);"}},
        {7, "", {"Code|var Cond1_Retval = Cond1.Check(undefined);"}},
        {8, "Total", {"Code|var Cond1_Retval = Cond1.Check(undefined);"}},
        {-1, "", {"Code|var Cond1_Retval = Cond1.Check(undefined);"}},
        {0x7FFFFFFF, "", {"Code|var Cond1_Retval = Cond1.Check(undefined);"}},
    };
    for (const Case& c : cases) {
        condition->put_Source(c.source);
        condition->put_SourceName(BstrOf(c.name).Get());
        Strings expected = c.calls;
        expected.push_back("Item|Cond1|6");
        EXPECT_EQ(Script(), expected) << c.source << " " << c.name;
    }
}

TEST_F(TextCondition, TheFragmentDeclaresThePlaceholderNamesFirstAndRegistersTheCondition) {
    // Five complete placeholders with four different names. Zeta appears twice but is declared
    // once, "my var" is no identifier, Object is refused, and the last one has no closing mark.
    // Alpha and Zeta remain and are declared in sorted order, ahead of the source variable Total.
    Set(0x2, "<%Zeta%> <%Alpha%> <%my var%> <%Zeta%> <%Object%> <%unfinished");
    condition->put_Source(7);
    condition->put_SourceName(vlm::Bstr(u"Total").Get());
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0x1000000), S_OK);
    EXPECT_EQ(engine->calls, (Strings{"Variable2|Cond1|Alpha|Alpha|(null)",
                                      "Variable2|Cond1|Zeta|Zeta|(null)", "Variable|Total new Object",
                                      "Code|var Cond1_Retval = Cond1.Check(Total.value);", "Item|Cond1|6"}));
    ASSERT_EQ(engine->items.size(), 1u);
    ComPtr<IKVBCondition> item;
    ASSERT_EQ(QueryInterfaceTo(engine->items[0].Get(), item), S_OK);
    // The engine is given the condition itself, not a copy, so the script's calls reach the object
    // whose settings the test changed.
    EXPECT_EQ(item.Get(), condition.Get());

    // The same engine goes on; its list of calls grows, but nothing below reads it.
    engine->itemResult = E_FAIL;
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), E_FAIL) << "the registration's result";
    EXPECT_EQ(ui->GenerateScript(nullptr, 0), E_POINTER);
}

// Every action with and without negation over a string, the empty string, an empty value and values
// of other kinds.
TEST_F(TextCondition, TheActionsOverEachKindOfValue) {
    // Empty is a VARIANT without a value, as opposed to Str with the text "". Both count as empty
    // for action 0, while an equality test on Empty fails before negation.
    enum Kind { Str, Empty, Number, Null, Object };
    const struct Case {
        // The low four bits choose the action: 0 is empty, 1 equals, 2 contains, 3 begins with, 4
        // ends with. 0x10 compares with case, and 0x200 reverses the result at the end. So 0x203
        // with "Invoice 42!" over "Invoice 42" first gives 0, as the defined text is longer, and
        // then 1.
        LONG flags;
        const char* data;
        Kind kind;
        // A std::string and not a plain pointer, so that one row can hold a zero byte with an
        // explicit length of 5.
        std::string text;
        LONG result;
    } cases[] = {
        {0x100, "", Str, "", 1},
        {0x100, "", Str, " ", 0},
        {0x200, "", Str, "", 0},
        {0x200, "", Str, "x", 1},
        {0x100, "", Empty, "", 1},
        {0x200, "", Empty, "", 0},
        {0x000, "", Number, "", 0},
        {0x000, "", Null, "", 0},
        {0x200, "", Number, "", 1},
        {0x001, "Invoice 42", Str, "INVOICE 42", 1},
        {0x011, "Invoice 42", Str, "INVOICE 42", 0},
        {0x011, "Invoice 42", Str, "Invoice 42", 1},
        {0x001, "Invoice", Str, "Invoice 42", 0},
        {0x001, "", Str, "", 1},
        {0x201, "Invoice 42", Str, "Invoice 42", 0},
        {0x001, "x", Empty, "", 0},
        {0x201, "x", Empty, "", 1},
        {0x201, "x", Number, "", 1},
        {0x201, "x", Object, "", 1},
        {0x002, "VOICE", Str, "Invoice 42", 1},
        {0x012, "VOICE", Str, "Invoice 42", 0},
        {0x002, "", Str, "anything", 1},
        {0x002, "", Str, "", 1},
        {0x202, "", Str, "anything", 0},
        {0x002, "42", Str, std::string("a\0 42", 5), 1},
        {0x003, "inv", Str, "Invoice", 1},
        {0x013, "inv", Str, "Invoice", 0},
        {0x003, "Invoice 42!", Str, "Invoice 42", 0},
        {0x203, "Invoice 42!", Str, "Invoice 42", 1},
        {0x004, " 42", Str, "Invoice 42", 1},
        {0x004, "voice", Str, "Invoice 42", 0},
        {0x004, "x Invoice 42", Str, "Invoice 42", 0},
        {0x004, "", Str, "", 1},
        // A double-byte text counts and compares bytes: "Größe" is 7 bytes.
        {0x003, "Gr\xc3\xb6", Str,
         "Gr\xc3\xb6\xc3\x9f"
         "e",
         1},
        {0x004,
         "\xc3\x9f"
         "e",
         Str,
         "Gr\xc3\xb6\xc3\x9f"
         "e",
         1},
        {0x003,
         "Gr\xc3\xb6\xc3\x9f"
         "e!",
         Str,
         "Gr\xc3\xb6\xc3\x9f"
         "e",
         0},
        // Actions 5 to 15 make no test; negation still applies.
        {0x005, "", Str, "", 0},
        {0x00F, "", Empty, "", 0},
        {0x20F, "", Str, "x", 1},
        // "Use Wildcards" is stored, not used.
        {0x021, "Inv*", Str, "Invoice", 0},
        {0x021, "Inv*", Str, "inv*", 1},
    };
    ComPtr<IDispatch> object = Variable(std::nullopt);
    for (const Case& c : cases) {
        Set(c.flags, c.data);
        // Starts as an empty VARIANT, which is why the Empty case has nothing to assign.
        vlm::Variant value;
        switch (c.kind) {
        case Str:
            value = TextValue(c.text);
            break;
        case Empty:
            break;
        case Number:
            value = vlm::Variant(42);
            break;
        case Null:
            // The type alone makes a null value; it carries no data that would have to be set with
            // it.
            value.Get()->vt = VT_NULL;
            break;
        case Object:
            value = vlm::Variant(object.Get());
            break;
        }
        EXPECT_EQ(Check(*value), c.result)
            << std::hex << c.flags << " \"" << c.data << "\" kind " << c.kind << " \"" << c.text << "\"";
    }
}

// The defined text's placeholders read the variable objects handed over by the script, as they hold
// at the moment of the check.
TEST_F(TextCondition, PlaceholdersReadTheirVariablesAtCheckTime) {
    // At the first check this becomes "Order " + "42" + "" + "7" + "", that is "Order 427".
    // Missing is not handed over at all, while Unset is an object without a value; both expand to
    // nothing.
    Set(0x1, "Order <%Id%><%Unset%><%Number%><%Missing%>");
    // Kept in a local so the test can change it later. The objects passed as temporaries are
    // released by the test at once, so the condition needs its own reference to read them at check
    // time.
    ComPtr<IDispatch> id = Variable(vlm::Variant(vlm::Bstr(u"42").Get()));
    AddVariable(u"Id", id.Get());
    AddVariable(u"Unset", Variable(std::nullopt).Get());
    AddVariable(u"Number", Variable(vlm::Variant(7)).Get());
    EXPECT_EQ(CheckText("Order 427"), 1)
        << "a number expands to its text; unset and unknown names to nothing";
    // The value changes without another AddVariable. The old text must now fail and "Order 437"
    // succeed, which shows that the condition keeps the object and not its value.
    PutVariableValueEx(id.Get(), vlm::Variant(vlm::Bstr(u"43").Get()).Get());
    EXPECT_EQ(CheckText("Order 427"), 0);
    EXPECT_EQ(CheckText("Order 437"), 1);
    AddVariable(u"Id", Variable(vlm::Variant(vlm::Bstr(u"44").Get())).Get());
    EXPECT_EQ(CheckText("Order 447"), 1) << "a later object replaces the earlier one";

    LONG kept = -1;
    // A missing name is not an error: the call succeeds and reports 0, for not kept.
    EXPECT_EQ(condition->AddVariable(nullptr, id.Get(), &kept), S_OK);
    EXPECT_EQ(kept, 0);

    // Contains with a text whose only placeholder is empty holds for every text.
    Set(0x2, "<%Unset%>");
    AddVariable(u"Unset", Variable(std::nullopt).Get());
    EXPECT_EQ(CheckText("anything"), 1);

    // GenerateScript starts the table again: the old objects are no longer read.
    Set(0x1, "Order <%Id%>");
    // Called for its side effect of emptying the table. Id was 44 a moment ago and now expands to
    // nothing, so the defined text is just "Order ".
    Script();
    EXPECT_EQ(CheckText("Order "), 1);
}

// The regular-expression mode searches unless its word asks for a whole-text match; an expression
// that fails is false before negation.
TEST_F(TextCondition, RegularExpressionsSearchByDefault) {
    // In this mode the expression takes the place of the action: with 0x41, "^$" matches an empty
    // text, although an equality test of "^$" with "" would fail. The word 0x10000000 demands that
    // the whole text match, so "[0-9]+" fails over "Invoice 42" and "Invoice [0-9]+" succeeds.
    const struct Case {
        LONG flags;
        const char* expression;
        // No value means that the property is absent during the check, which is not the same as a
        // stored 0.
        std::optional<LONG> word;
        const char* text;
        LONG result;
    } cases[] = {
        {0x40, "[0-9]+", std::nullopt, "Invoice 42", 1},
        {0x40, "[0-9]+", 0x10000000, "Invoice 42", 0},
        {0x40, "Invoice [0-9]+", 0x10000000, "Invoice 42", 1},
        {0x40, "invoice", 0, "Invoice 42", 0},
        {0x40, "invoice", KVBRegexpRegSearch | KVBRegexpIgnoreCase, "Invoice 42", 1},
        {0x40, "(", 0, "(", 0},
        {0x240, "(", 0, "(", 1},
        {0x240, "[0-9]", 0, "Invoice 42", 0},
        {0x41, "^$", 0, "", 1},
        {0x40, "", 0, "anything", 1},
    };
    for (const Case& c : cases) {
        Set(c.flags, c.expression);
        // The condition is shared by the rows, so the word from the row before has to be replaced
        // or removed; otherwise the third row would still ask for a whole-text match.
        if (c.word)
            SetWord(*c.word);
        else
            PropertiesOf(d.Get())->RemoveItemByName(vlm::Bstr(u"RegexpFlags").Get());
        EXPECT_EQ(CheckText(c.text), c.result) << c.expression << " over " << c.text;
        vlm::Variant word;
        // For rows that removed the property, finding it again here shows that the check itself
        // put it back.
        EXPECT_EQ(PropertiesOf(d.Get())->get_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), word.Get()), S_OK)
            << "the word is created when first read";
    }
}

// The condition keeps its compiled expression between checks; one filled from a variable that changes
// between messages is compiled anew, and an invalid one fails every time.
TEST_F(TextCondition, AnExpressionFromAVariableFollowsTheVariable) {
    // The placeholder is filled in before the expression is compiled: with the value "apple" it
    // reads "^apple$" and matches that word alone.
    Set(0x40, "^<%Word%>$");
    SetWord(KVBRegexpRegSearch);
    ComPtr<IDispatch> word = Variable(vlm::Variant(vlm::Bstr(u"apple").Get()));
    AddVariable(u"Word", word.Get());
    // The loop variable is a std::string, so the comparison with "apple" further down compares
    // text and not pointers. The word returns to "apple" at the end to show that going back to an
    // earlier expression works too.
    for (const std::string text : {"apple", "pear", "apple"}) {
        PutVariableValueEx(word.Get(), vlm::Variant(BstrOf(text).Get()).Get());
        EXPECT_EQ(CheckText(text), 1) << text;
        // The opposite word must fail. This is the half that would catch an expression left over
        // from the previous value.
        EXPECT_EQ(CheckText(text == "apple" ? "pear" : "apple"), 0) << text;
    }
    // Gives "^($", which does not compile. The second round checks that a failed compilation is
    // not mistaken for a usable expression on the next check.
    PutVariableValueEx(word.Get(), vlm::Variant(vlm::Bstr(u"(").Get()).Get());
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(CheckText("("), 0) << round;
}

TEST_F(TextCondition, TheTraceTellsWhatWasCompared) {
    ComPtr<FilterTestDebugger> debugger;
    vlm::CreateObject(debugger);
    AttachDebugger(condition.Get(), debugger.Get());
    // Replaces the default title, so the trace is seen to show the title of this condition and not
    // that of its class.
    d->put_RenderTitle(vlm::Bstr(u"Is it an order").Get());
    using Line = FilterTestDebugger::Line;
    // The full trace of one check per row. In the first row "Order" is found with case, negation
    // turns that into 0, and the status is Failed with the number 2; Succeeded goes with 0. In the
    // row with "(" the failed expression counts as 0 and negation makes it Succeeded, with the
    // error line still in the trace.
    const struct Case {
        LONG flags;
        const char* data;
        // Without a text the check gets a value that is no string: the number 3 if Flags name an
        // action, an empty VARIANT for action 0. Such a check leaves out the title, name and flags
        // lines.
        std::optional<std::string> text;
        std::vector<Line> lines;
    } cases[] = {
        {0x212,
         "Order",
         "Re: Order\nline two",
         {{"RenderTitle: Is it an order", 0},
          {"ScriptName: Cond1", 0},
          {"Flags: MatchCase ", 0},
          {"Source: Re: Order\n        line two\n", 0},
          {"Data: Order\n", 0},
          {"Action: Check for not contains", 0},
          {"Status: Failed", 2}}},
        {0x100,
         "ignored",
         "",
         {{"RenderTitle: Is it an order", 0},
          {"ScriptName: Cond1", 0},
          {"Flags: NoCase ", 0},
          {"Source:", 0},
          {"Action: Check for empty data", 0},
          {"Status: Succeeded", 0}}},
        {0x240,
         "(",
         "x",
         {{"RenderTitle: Is it an order", 0},
          {"ScriptName: Cond1", 0},
          {"Flags: RegExps NotDotNewline RegSearch", 0},
          {"Source: x\n", 0},
          {"Error in regular expression: ", 0},
          {"Status: Succeeded", 0}}},
        {0x203, "x", std::nullopt, {{"Status: Succeeded", 0}}},
        {0x200, "", std::nullopt, {{"Action: Check for not empty data", 0}, {"Status: Failed", 2}}},
    };
    for (const Case& c : cases) {
        Set(c.flags, c.data);
        // Fixes the word, so that the options named in the flags line of an expression do not
        // depend on an earlier row.
        SetWord(0);
        // One debugger collects the lines of all rows, so the list is emptied before each check.
        debugger->lines.clear();
        if (c.text)
            CheckText(*c.text);
        else if (c.flags & 0xF)
            Check(*vlm::Variant(3));
        else
            Check(*vlm::Variant());
        // Has to stop the test on a difference, because the loop below uses the expected count to
        // index the recorded lines.
        ASSERT_EQ(debugger->lines.size(), c.lines.size()) << std::hex << c.flags;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // What follows this prefix is the wording of the expression error, which the test
            // leaves open. Searching with rfind from position 0 can match at the very start only,
            // so it serves as a test for the prefix.
            if (c.lines[i].text.rfind("Error in regular expression: ", 0) == 0)
                EXPECT_EQ(debugger->lines[i].text.rfind(c.lines[i].text, 0), 0u) << debugger->lines[i].text;
            else
                EXPECT_EQ(debugger->lines[i], c.lines[i]) << std::hex << c.flags << " line " << i;
        }
    }
    // Read once after all rows, so the checks that failed and the one whose expression did not
    // compile must also have left it at zero.
    EXPECT_EQ(debugger->offsets, 0);
}

// The library as DllRegisterServer writes it into a temporary home.
TEST(TextConditionRegistration, IsRegisteredAndListedUnderConditions) {
    // Created ahead of the library call so that the registration is written into this home, from
    // which the lines below read it.
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    using vlm::testing::ReadRegistryString;
    const std::string clsid = vlm::GuidToString(CLSID_KVBTextCondition);
    const std::string conditions = "Software\\Orvane\\Velmora\\Components\\Conditions";
    // Spelled out because the other comparisons use the constant on both sides and would accept a
    // changed one. Saved rules name the class by this ID, so a new value would no longer find
    // them.
    EXPECT_EQ(clsid, "{EAAF1C6E-D23B-46BA-AB93-184998531EB9}");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, conditions, ""), "16");
    // Listed under the condition's internal script name, the same "SimpleCondition" that the test
    // of constants expects.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, conditions, "SimpleCondition"), clsid);
    ExpectClassRegistered(CLSID_KVBTextCondition, "KVBTextCondition", true);
}

} // namespace
