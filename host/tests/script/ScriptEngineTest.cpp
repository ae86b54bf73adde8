/*
 * Exercises CKVBScriptEngine from outside, as a host would: probe objects are registered under
 * names, script text is added piece by piece, Execute runs it, and the asserts read what the
 * script left on the probes. Results leave a script through these probes, with the fixture's
 * engine and message as the usual pair. Order matters: InitNew drops code and declarations but
 * keeps items and built-ins, while Close drops those as well. The tests start with whole rule
 * scripts, go on to what passes between runs, errors, declared variables, items and their
 * references, and threads, and end with engines that share one heap.
 */
#include "host/tests/script/ScriptTestProbe.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using ScriptEngineTest = ScriptEngineFixture;

// Leaves the body of ExecuteRule open, so the pieces that follow become its statements until
// kEpilogue closes it. Stopped and Retval are globals set afresh here, which is why a second run
// of the same script does not start from the first run's verdict.
const std::u16string kPrologue = u"message.Result = 0;\nvar Stopped = false;\nvar Retval = "
                                 u"true;\nmessage.Parse();\nfunction ExecuteRule()\n{";
// Turns the rule's verdict into message.Result: a true Retval leaves the 0 from the prologue, a
// false one makes it 1.
const std::u16string kEpilogue = u"return Retval;\n}\nif(!ExecuteRule()) message.Result = 1;";
// Opens a block that the list of pieces has to close with a brace of its own. A step behind it is
// skipped once an earlier step has set Retval to false.
const std::u16string kGuard = u"if(!Stopped && Retval)\n{";

struct RuleCase {
    const char* name;
    // Put into the engine one by one and joined without separators, so a single piece may hold
    // unbalanced braces as long as the whole list balances.
    std::vector<std::u16string> pieces;
    std::vector<std::pair<const char16_t*, const char16_t*>>
        components; // probe names and the text they check for
    const char16_t* messageText;
    // Expected message.Result: 0 where ExecuteRule returns true, 1 where it returns false.
    LONG result;
    std::vector<LONG> runs; // each component's Number after the run, in the order above
    std::vector<std::string> debugLog;
};

// Component fragments: a filter or condition checks the message text against its own Text; a
// processor counts its runs in its Number, as the checks count theirs.
std::u16string Processor(const std::u16string& name) {
    return name + u".Number = " + name + u".Number + 1;";
}

// Builds one script per rule shape and pairs each with message texts that lead through its
// different branches. The runs and debugLog of a case follow from tracing the pieces by hand, so a
// change to a piece means tracing its cases again.
std::vector<RuleCase> RuleCases() {
    std::u16string filter = u"Retval = F1.Check(message.Text);";
    // EndRule stands after the brace that closes the guard, so it is logged whatever the filter
    // said; with "spam" the check fails and the last entry reads "EndRule Orders 0 0".
    std::vector<std::u16string> filters = {
        kPrologue, u"debug.StartRule(\"Orders\", 0);", kGuard, u"debug.StartComponent(F1);",
        filter,    u"debug.EndComponent(F1, Retval);", u"}",   u"debug.EndRule(\"Orders\", 0, Retval);",
        kEpilogue};
    // P1 runs only inside the condition, P2 after it. For "a letter" C1 checks and fails, P1 is
    // skipped and P2 still runs, giving {1, 0, 1}; Retval was never set to false, so the result
    // stays 0.
    std::vector<std::u16string> condition = {kPrologue,
                                             kGuard,
                                             u"var C1_Retval = C1.Check(message.Text);",
                                             u"if(C1_Retval)\n{\nRetval = true;",
                                             kGuard,
                                             Processor(u"P1"),
                                             u"}",
                                             u"}\n}",
                                             kGuard,
                                             Processor(u"P2"),
                                             u"}",
                                             kEpilogue};
    // The second condition sits in the else branch of the first, so CB is asked only when CA did
    // not match. "a letter" gives CA 1, PA 0, CB 1, PB 1.
    std::vector<std::u16string> group = {kPrologue,
                                         kGuard,
                                         u"var CA_Retval = CA.Check(message.Text);",
                                         u"if(CA_Retval)\n{\nRetval = true;",
                                         kGuard,
                                         Processor(u"PA"),
                                         u"}",
                                         u"}",
                                         u"else\n{",
                                         kGuard,
                                         u"var CB_Retval = CB.Check(message.Text);",
                                         u"if(CB_Retval)\n{\nRetval = true;",
                                         kGuard,
                                         Processor(u"PB"),
                                         u"}",
                                         u"}",
                                         u"}\n}",
                                         u"}",
                                         kEpilogue};
    // G_Retval means "still looking": it starts as Retval, and each filter sets it to the opposite
    // of its own answer, so the first match skips the rest. For "invoice" F1 fails and keeps it
    // true, F2 matches and makes it false, and the last line turns that into Retval true. For
    // "spam" it is still true at the end, so Retval is false and the result is 1.
    std::vector<std::u16string> anyOf = {kPrologue,
                                         kGuard,
                                         u"var G_Retval = Retval;",
                                         u"if(!Stopped && G_Retval)\n{",
                                         u"Retval = F1.Check(message.Text);",
                                         u"G_Retval = !Retval;\n}",
                                         u"if(!Stopped && G_Retval)\n{",
                                         u"Retval = F2.Check(message.Text);",
                                         u"G_Retval = !Retval;\n}",
                                         u"Retval = !G_Retval;\n}",
                                         kEpilogue};
    // With no steps between the two ends Retval keeps its initial true, so an empty rule gives
    // result 0.
    std::vector<std::u16string> bare = {kPrologue, kEpilogue};
    using Components = std::vector<std::pair<const char16_t*, const char16_t*>>;
    Components f1 = {{u"F1", u"order"}};
    Components c1 = {{u"C1", u"order"}, {u"P1", u""}, {u"P2", u""}};
    // The text "order letter" contains both keywords, which shows that the first branch wins: CB
    // and PB stay at 0.
    Components ab = {{u"CA", u"order"}, {u"PA", u""}, {u"CB", u"letter"}, {u"PB", u""}};
    Components f12 = {{u"F1", u"order"}, {u"F2", u"invoice"}};
    std::vector<std::string> matched = {"StartRule Orders 0", "StartComponent F1", "EndComponent F1 1",
                                        "EndRule Orders 0 1"};
    std::vector<std::string> failed = {"StartRule Orders 0", "StartComponent F1", "EndComponent F1 0",
                                       "EndRule Orders 0 0"};
    // clang-format off
    return {
        {"filter matches",  filters,   f1,  u"new order 17", 0, {1},          matched},
        {"filter fails",    filters,   f1,  u"spam",         1, {1},          failed},
        {"condition holds", condition, c1,  u"an order",     0, {1, 1, 1},    {}},
        {"condition fails", condition, c1,  u"a letter",     0, {1, 0, 1},    {}},
        {"first branch",    group,     ab,  u"order letter", 0, {1, 1, 0, 0}, {}},
        {"second branch",   group,     ab,  u"a letter",     0, {1, 0, 1, 1}, {}},
        {"no branch",       group,     ab,  u"nothing",      0, {1, 0, 1, 0}, {}},
        {"first of any",    anyOf,     f12, u"order",        0, {1, 0},       {}},
        {"second of any",   anyOf,     f12, u"invoice",      0, {1, 1},       {}},
        {"none of any",     anyOf,     f12, u"spam",         1, {1, 1},       {}},
        {"no holder",       bare,      {},  u"",             0, {},           {}},
    };
    // clang-format on
}

// Builds an engine with its own message, debugger and components for each case, then runs the one
// script three times. The components live through the three runs, so their counters add up while
// the result and the log are expected to be the same each time.
TEST_F(ScriptEngineTest, RunsRuleScriptsOncePerMessage) {
    for (const RuleCase& c : RuleCases()) {
        SCOPED_TRACE(c.name);
        ComPtr<CKVBScriptEngine> rule;
        ComPtr<ScriptTestProbe> mail;
        ComPtr<ScriptTestDebugger> debug;
        ASSERT_EQ(vlm::CreateObject(rule), S_OK);
        ASSERT_EQ(vlm::CreateObject(mail), S_OK);
        ASSERT_EQ(vlm::CreateObject(debug), S_OK);
        ASSERT_EQ(RegisterItem(rule.Get(), u"message", mail.Get()), S_OK);
        ASSERT_EQ(RegisterItem(rule.Get(), u"debug", static_cast<ITestDebugger*>(debug.Get())), S_OK);
        // Holds the components in the order of c.components, so that index i picks the matching
        // entry of c.runs below.
        std::vector<ComPtr<ScriptTestProbe>> components;
        for (auto [name, keyword] : c.components) {
            ComPtr<ScriptTestProbe> component;
            ASSERT_EQ(vlm::CreateObject(component), S_OK);
            component->text = keyword;
            ASSERT_EQ(RegisterItem(rule.Get(), name, component.Get()), S_OK);
            // The script passes the component object to the debugger, not its name; this pair of
            // object and name lets the log speak of "F1".
            debug->names.emplace_back(static_cast<ITestProbe*>(component.Get()), vlm::WideToAnsi(name));
            components.push_back(component);
        }
        for (const std::u16string& piece : c.pieces)
            ASSERT_EQ(PutCode(rule.Get(), piece), S_OK);
        mail->text = c.messageText;

        // The same compiled script serves message after message, each run from the prologue's state.
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            // Emptied before each run because c.debugLog describes a single run.
            debug->log.clear();
            ASSERT_EQ(rule->Execute(), S_OK) << vlm::WideToAnsi(rule->LastError());
            // The type has to be asserted before lVal is read, since the value lives in a union
            // and another type would make that member meaningless.
            ASSERT_EQ(mail->result.Type(), VT_I4);
            EXPECT_EQ(mail->result->lVal, c.result);
            EXPECT_EQ(mail->parses, run);
            // The counters are never reset, so a component that runs once per message stands at 1,
            // 2 and 3 after the three runs, and one in a skipped branch at 0.
            for (std::size_t i = 0; i < components.size(); ++i)
                EXPECT_EQ(components[i]->number, c.runs[i] * run) << vlm::WideToAnsi(c.components[i].first);
            EXPECT_EQ(debug->log, c.debugLog);
        }
    }
}

TEST_F(ScriptEngineTest, EveryRunStartsFromFreshGlobalsOverTheEnginesBuiltIns) {
    // Declared, assigned and replaced globals are gone at the next run; the built-in objects are the
    // engine's, so a change to them stays.
    const char16_t* code = uR"(
var counter = (typeof counter == "number" ? counter : 0) + 1;
if (typeof leaked != "undefined" || this.hasOwnProperty("assigned") || typeof Math != "object") counter += 100;
leaked = true;
this.assigned = 1;
Math = null;
String.prototype.kept = (String.prototype.kept || 0) + 1;
message.Number = counter + 10 * "".kept;
)";
    ASSERT_EQ(PutCode(engine.Get(), code), S_OK);
    // The ones digit carries counter and the tens carry String.prototype.kept, so the runs give
    // 11, 21 and 31. A counter that survived would change the ones digit, and any of the three
    // tested leftovers would add 100.
    for (int run = 1; run <= 3; ++run) {
        ASSERT_EQ(engine->Execute(), S_OK) << LastError();
        EXPECT_EQ(message->number, 1 + 10 * run);
    }
    // Close takes the item and the code with it, so both are supplied again; the 11 shows that
    // kept started over from nothing.
    ASSERT_EQ(engine->Close(), S_OK);
    ASSERT_EQ(RegisterItem(engine.Get(), u"message", message.Get()), S_OK);
    ASSERT_EQ(PutCode(engine.Get(), code), S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    EXPECT_EQ(message->number, 11) << "Close drops the built-ins too";
}

// A run that leaves its global unlike a new one (kept properties, no room for more, another
// prototype) still leaves the next run fresh globals: spoiled in the first run, in the second, once
// the global has served a run, or in the third, once what the global holds is known.
TEST_F(ScriptEngineTest, GlobalsAreFreshAfterARunThatSpoilsItsOwn) {
    // Each entry alters the global in a way that deleting its properties may not undo: a property
    // made read-only or an accessor, a key that is a symbol, an object closed to new properties,
    // or another prototype.
    const char16_t* spoilers[] = {
        u"spoiled = 1; this.x = 2;",
        u"spoiled = 1; Object.defineProperty(this, 'spoiled', {writable: false});",
        u"Object.defineProperty(this, 'spoiled', {writable: false});",
        u"Object.defineProperty(this, 'x', {value: 1});",
        u"Object.defineProperty(this, 'x', {value: 1, writable: true});",
        u"Object.defineProperty(this, 'x', {get: function () { return 1; }});",
        u"Object.preventExtensions(this);",
        u"Object.setPrototypeOf(this, {spoiled: 1});",
        u"this[Symbol.for('x')] = 1;",
        u"Object.defineProperty(this, Symbol.for('x'), {value: 1, writable: true, enumerable: true});",
    };
    for (const char16_t* spoiler : spoilers) {
        // Compared with message.Number inside the script, so the spoiler fires in exactly one of
        // the four runs. Even when that is run 2, run 3 follows and would show the damage.
        for (const char16_t* spoiledRun : {u"0", u"1", u"2"}) {
            SCOPED_TRACE(vlm::WideToAnsi(spoiler) + " in run " + vlm::WideToAnsi(spoiledRun));
            ASSERT_EQ(engine->InitNew(), S_OK);
            // The state is recorded before the spoiler runs, so a spoiling run also reports the
            // global it was given. A fresh one reads "undefined true true false true": spoiled has
            // no value but is writable, the global is extensible, it has no x under either key,
            // and Math is found on its prototype.
            const std::u16string code =
                u"var spoiled;\n"
                u"var seen = typeof spoiled + ' ' +\n"
                u"    Object.getOwnPropertyDescriptor(this, 'spoiled').writable + ' ' +\n"
                u"    Object.isExtensible(this) + ' ' +\n"
                u"    (this.hasOwnProperty('x') || this.hasOwnProperty(Symbol.for('x'))) + ' ' +\n"
                u"    Object.getPrototypeOf(this).hasOwnProperty('Math');\n"
                u"if (message.Number == " +
                std::u16string(spoiledRun) + u") {\n" + std::u16string(spoiler) +
                u"\n}\nmessage.Text = seen;";
            ASSERT_EQ(PutCode(engine.Get(), code.c_str()), S_OK);
            for (int run = 0; run < 4; ++run) {
                // Tells the script which run this is; nothing inside the script could count runs,
                // as its globals are new each time.
                message->number = run;
                ASSERT_EQ(engine->Execute(), S_OK) << LastError();
                EXPECT_EQ(message->text, u"undefined true true false true") << "run " << run;
            }
        }
    }
}

// When a run ends its global is emptied, so a function that COM code still holds finds none of its
// values; an emptied global as good as new serves the engine's next run.
TEST_F(ScriptEngineTest, ARunsGlobalIsEmptiedAndServesTheNextRun) {
    // Keep leaves the function on the probe after the run. Both names it asks about were globals,
    // one declared by the script and one an item.
    ASSERT_EQ(Run(u"var secret = 'kept';\n"
                  u"message.Keep(function () { return typeof secret + ' ' + typeof message; });"),
              S_OK)
        << LastError();
    ASSERT_EQ(message->kept.Type(), VT_DISPATCH);
    // DISPID_VALUE invokes the object itself, which for a script function means calling it.
    const vlm::testing::DispatchOutcome called =
        vlm::testing::DispatchInvoke(message->kept->pdispVal, DISPID_VALUE, DISPATCH_METHOD);
    ASSERT_EQ(called.hr, S_OK);
    ASSERT_EQ(called.result.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string(called.result->bstrVal), u"undefined undefined");
    message->kept = vlm::Variant();

    // Compares this run's global with the one an earlier run stored on String.prototype, which
    // outlives runs. The first run finds nothing stored and says "new"; the later two say "same",
    // so the very same object was handed out again.
    ASSERT_EQ(Run(u"message.Text = String.prototype.global === this ? 'same' : 'new';\n"
                  u"String.prototype.global = this;"),
              S_OK)
        << LastError();
    EXPECT_EQ(message->text, u"new");
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(engine->Execute(), S_OK) << LastError();
        EXPECT_EQ(message->text, u"same") << "run " << run;
    }
}

// A run that fails in its declarations, before its script is loaded, has its global emptied too.
TEST_F(ScriptEngineTest, ARunThatFailsInItsDeclarationsHasItsGlobalEmptied) {
    // The first declaration uses the comma operator: it stores the run's global on
    // String.prototype and then gives marker the value 1. The second calls a function that does
    // not exist, so the run ends in the declarations with marker already set on the global.
    for (const char16_t* d : {u"marker (String.prototype.failedGlobal = this, 1)", u"broken nosuch()"}) {
        vlm::Bstr text(d);
        ASSERT_EQ(engine->put_Variable(text.Get()), S_OK);
    }
    ASSERT_EQ(PutCode(engine.Get(), u"message.Text = 'ran';"), S_OK);
    EXPECT_EQ(engine->Execute(), E_FAIL);
    EXPECT_NE(LastError().find("ReferenceError"), std::string::npos) << LastError();

    // Removes the failing declarations, which would otherwise stop this run too, but leaves the
    // built-ins, so failedGlobal can still be read.
    ASSERT_EQ(engine->InitNew(), S_OK);
    // Expects a global other than the failed one, and no own property names left on the failed
    // one. An empty pair of brackets means that marker is gone as well.
    ASSERT_EQ(PutCode(engine.Get(), u"var failed = ''.failedGlobal;\n"
                                    u"message.Text = (failed !== this) + ' [' +\n"
                                    u"    Object.getOwnPropertyNames(failed).join(',') + ']';"),
              S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    EXPECT_EQ(message->text, u"true []");
}

// Adding code after a run must take effect at the next Execute, which runs the whole text again
// and not just the new part: 1, then 2, then times 10 gives 20.
TEST_F(ScriptEngineTest, CodeAccumulatesAndRecompilesAfterChanges) {
    ASSERT_EQ(PutCode(engine.Get(), u"message.Number = 1;"), S_OK);
    ASSERT_EQ(PutCode(engine.Get(), u"message.Number += 1;"), S_OK);
    vlm::Bstr code;
    ASSERT_EQ(engine->get_Code(code.ReleaseAndGetAddressOf()), S_OK);
    // Nothing is put between the pieces, not even a line break, so a piece that has to end a line
    // or a statement must do so itself.
    EXPECT_EQ(code.View(), u"message.Number = 1;message.Number += 1;");
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    EXPECT_EQ(message->number, 2);

    ASSERT_EQ(PutCode(engine.Get(), u"\nmessage.Number *= 10;"), S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    EXPECT_EQ(message->number, 20);

    ASSERT_EQ(engine->InitNew(), S_OK);
    ASSERT_EQ(engine->get_Code(code.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(code.Empty());
    ASSERT_EQ(PutCode(engine.Get(), u"message.Number = 5;"), S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << LastError(); // items outlive InitNew
    EXPECT_EQ(message->number, 5);
}

// One failing script with the text, line and HRESULT it should produce.
struct FailureCase {
    const char16_t* code;
    const char* text; // part of the error text
    // Counted from 1 over the whole script, blank lines included; 0 when the failure has no line,
    // as for a thrown string.
    int line;
    HRESULT hr;
};

TEST_F(ScriptEngineTest, FailuresCarryTheirTextAndLine) {
    // Errors raised by the script itself come back as E_FAIL, while a failed COM call hands on its
    // own HRESULT, as message.Fail does with E_ACCESSDENIED. The last case passes an array that
    // contains itself, so converting it could never reach an end and has to stop at a limit.
    const FailureCase cases[] = {
        {u"var a = 1;\nvar b = ;", "SyntaxError", 2, E_FAIL},
        {u"var a = 1;\n\nnosuch.call();", "ReferenceError", 3, E_FAIL},
        {u"message.Parse();\nmessage.Fail();", "it broke", 2, E_ACCESSDENIED},
        {u"throw 'custom text';", "custom text", 0, E_FAIL},
        {u"\nmessage.Nope = 1;", "Object doesn't support this property or method: Nope", 2,
         DISP_E_UNKNOWNNAME},
        {u"message.Parse(1, 2, 3);", "Wrong number of arguments or invalid property assignment: Parse", 1,
         DISP_E_BADPARAMCOUNT},
        {u"message.Parse(1, 'two', {}, [4], message, 6.5, null);",
         "Wrong number of arguments or invalid property assignment: Parse", 1, DISP_E_BADPARAMCOUNT},
        {u"message.Number = 'not a number';", "Type mismatch", 1, DISP_E_TYPEMISMATCH},
        {u"var a = [];\na[0] = a;\nmessage.Keep(a);", "nested too deeply", 3, E_FAIL},
    };
    // The cases share one engine. Each ends with a successful run, so the next starts with no
    // error text.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(vlm::WideToAnsi(c.code));
        HRESULT hr = Run(c.code);
        EXPECT_EQ(hr, c.hr);
        std::string text = LastError();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(engine->LastErrorLine(), c.line) << text;
        // With a line of 0 the text has no "(line" part to look for.
        if (c.line) {
            EXPECT_NE(text.find("(line " + std::to_string(c.line)), std::string::npos) << text;
        }
        // GetErrorInfo clears the thread's error object as it returns it, and gives S_FALSE when
        // there is none. S_OK here therefore means that this very failure set one, and its
        // description has to match LastError.
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
        vlm::Bstr description;
        info->GetDescription(description.ReleaseAndGetAddressOf());
        EXPECT_EQ(description.View(), engine->LastError());

        // A failure leaves the engine usable.
        ASSERT_EQ(Run(u"message.Number = 42;"), S_OK) << LastError();
        EXPECT_EQ(message->number, 42);
        // A successful run clears the text of the failure before it.
        EXPECT_TRUE(engine->LastError().empty());
    }
}

// The call to Parse stands before the broken line, yet parses stays 0: the text is compiled as a
// whole and nothing of it is executed. A correct script is not executed either.
TEST_F(ScriptEngineTest, ParseTextReportsSyntaxErrorsBeforeAnyRun) {
    ASSERT_EQ(PutCode(engine.Get(), u"message.Parse();\nif (;"), S_OK);
    EXPECT_EQ(engine->ParseText(), E_FAIL);
    EXPECT_NE(LastError().find("SyntaxError"), std::string::npos);
    EXPECT_EQ(message->parses, 0);
    ASSERT_EQ(engine->InitNew(), S_OK);
    ASSERT_EQ(PutCode(engine.Get(), u"message.Parse();"), S_OK);
    EXPECT_EQ(engine->ParseText(), S_OK);
    EXPECT_EQ(message->parses, 0);
}

// A failed COM call reaches a script's catch as an Error object with two more properties:
// description holds the bare text, number the HRESULT as a signed decimal. E_ACCESSDENIED,
// 0x80070005, therefore appears as -2147024891.
TEST_F(ScriptEngineTest, ScriptsCatchComFailuresWithTheirDescriptionAndNumber) {
    ASSERT_EQ(Run(u"try { message.Fail(); } catch (e) { message.Text = e.description + '|' + e.number + '|' "
                  u"+ e; }"),
              S_OK)
        << LastError();
    EXPECT_EQ(message->text,
              u"it broke|" + vlm::AnsiToWide(std::to_string(E_ACCESSDENIED)) + u"|Error: it broke");
}

TEST_F(ScriptEngineTest, VariablesAreDeclaredForEveryRun) {
    // A name, then optionally an initialiser, with or without an equals sign; leading blanks and a
    // closing semicolon are accepted. The declaration of w evaluates typeof left, so it would show
    // "number" if the left = 1 of an earlier run were still there.
    const char16_t* declarations[] = {u"x new Object", u"  y = 5;", u"z", u"x new Array", u"w typeof left"};
    for (const char16_t* d : declarations) {
        vlm::Bstr text(d);
        ASSERT_EQ(engine->put_Variable(text.Get()), S_OK);
    }
    vlm::Bstr blank(u"   ");
    // A blank declaration is refused and not recorded, as the combined text read next shows.
    EXPECT_EQ(engine->put_Variable(blank.Get()), E_INVALIDARG);
    vlm::Bstr all;
    ASSERT_EQ(engine->get_Variable(all.ReleaseAndGetAddressOf()), S_OK);
    // The declarations come back as they were put, one to a line, with the second x and the blanks
    // before y kept.
    EXPECT_EQ(all.View(), u"x new Object\n  y = 5;\nz\nx new Array\nw typeof left");

    // The first declaration of x wins; every run gets fresh objects, and its initialisers see nothing of
    // the run before.
    ASSERT_EQ(PutCode(engine.Get(), uR"(
message.Text = typeof x + ' ' + Array.isArray(x) + ' ' + x.value + ' ' + y + ' ' + typeof z + ' ' + w;
x.value = 'set';
left = 1;
)"),
              S_OK);
    // The expected text reads: x is an object, not an array, has no value from an earlier run, y
    // is 5, z is undefined, and w holds the string "undefined".
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(engine->Execute(), S_OK) << LastError();
        EXPECT_EQ(message->text, u"object false undefined 5 undefined undefined") << "run " << run;
    }
}

// "new Object" makes what Object names when the declarations run, also once a script replaced the realm's;
// a read-only built-in's name declared so stays the built-in.
TEST_F(ScriptEngineTest, NewObjectDeclarationsFollowWhatObjectNames) {
    struct Case {
        std::vector<const char16_t*> declarations;
        const char16_t* code;
        std::vector<const char16_t*> texts; // message.Text after each run
    };
    // Math outlives the runs, so Math.runs tells them apart. Run 1 replaces Object after its
    // declarations were made, so only run 2 gets objects with made set to 'replaced' and a foreign
    // constructor. Run 2 puts the original back through Math.saved, because the replacement has no
    // getPrototypeOf of its own, and runs 3 and 4 look like run 1 again.
    const Case cases[] = {
        {{u"Total new Object", u"Count new Object"},
         uR"(
Math.runs = (Math.runs || 0) + 1;
message.Text = typeof Total + ' ' + Total.made + ' ' + (Total.constructor === ({}).constructor) + ' ' +
    (Total === Count);
Total.made = 'set';
if (Math.runs == 1) {
    Math.saved = Object;
    Object.getPrototypeOf(this).Object = function () { this.made = 'replaced'; };
}
if (Math.runs == 2)
    Math.saved.getPrototypeOf(this).Object = Math.saved;
)",
         {u"object undefined true false", u"object replaced false false", u"object undefined true false",
          u"object undefined true false"}},
        {{u"Total new Object", u"NaN new Object"},
         u"message.Text = typeof NaN + ' ' + typeof Total;",
         {u"number object", u"number object", u"number object"}},
    };
    for (const Case& c : cases) {
        // A new engine gives each case built-ins of its own. InitNew would not, since it leaves
        // the changes made to Math in place.
        ComPtr<CKVBScriptEngine> fresh;
        ASSERT_EQ(vlm::CreateObject(fresh), S_OK);
        ASSERT_EQ(RegisterItem(fresh.Get(), u"message", message.Get()), S_OK);
        for (const char16_t* d : c.declarations) {
            vlm::Bstr text(d);
            ASSERT_EQ(fresh->put_Variable(text.Get()), S_OK);
        }
        ASSERT_EQ(PutCode(fresh.Get(), c.code), S_OK);
        for (const char16_t* text : c.texts) {
            ASSERT_EQ(fresh->Execute(), S_OK) << vlm::WideToAnsi(fresh->LastError());
            EXPECT_EQ(message->text, text) << vlm::WideToAnsi(c.code);
        }
        fresh->Close();
    }
}

// Declarations of names alone: each name is an own global of every run, undefined, unless the realm
// has it (a built-in stays the built-in); what a run assigns to one is gone in the next.
TEST_F(ScriptEngineTest, NamesDeclaredAloneAreFreshUndefinedGlobalsOfEveryRun) {
    // Math is here as a name the realm already has; the last entry shows that blanks and a
    // semicolon around a bare name do not become part of it.
    for (const char16_t* d : {u"z", u"Math", u" count ;"}) {
        vlm::Bstr text(d);
        ASSERT_EQ(engine->put_Variable(text.Get()), S_OK);
    }
    ASSERT_EQ(PutCode(engine.Get(), uR"(
message.Text = typeof z + ' ' + this.hasOwnProperty('z') + ' ' + this.hasOwnProperty('count') + ' ' +
    this.hasOwnProperty('Math') + ' ' + Math.max(1, 2) + ' ' + typeof count;
z = 'set';
count = 1;
)"),
              S_OK);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(engine->Execute(), S_OK) << LastError();
        // z and count are own properties without a value, while Math is not an own property and
        // still works, so its declaration did not hide the built-in.
        EXPECT_EQ(message->text, u"undefined true true false 2 undefined");
    }
}

// If the declaration won, Customer would be undefined and reading its Value would fail the run.
TEST_F(ScriptEngineTest, ItemsWinOverTheirDeclarations) {
    // A global variable object is both declared and registered under its name.
    ComPtr<ScriptTestProbe> variable;
    ASSERT_EQ(vlm::CreateObject(variable), S_OK);
    variable->value = u"held";
    vlm::Bstr declaration(u"Customer");
    ASSERT_EQ(engine->put_Variable(declaration.Get()), S_OK);
    ASSERT_EQ(RegisterItem(engine.Get(), u"Customer", variable.Get()), S_OK);
    ASSERT_EQ(Run(u"message.Text = Customer.Value;"), S_OK) << LastError();
    EXPECT_EQ(message->text, u"held");
}

// put_Variable2 names an item, a script variable and the name under which that item receives it.
// At each run the variable is made as an object and passed to the item's AddVariable, which the
// probe records in variables.
TEST_F(ScriptEngineTest, Variable2HandsTheVariableToItsComponent) {
    ComPtr<ScriptTestProbe> parser;
    ASSERT_EQ(vlm::CreateObject(parser), S_OK);
    ASSERT_EQ(RegisterItem(engine.Get(), u"P1", parser.Get()), S_OK);
    vlm::Bstr script(u"P1"), name(u"Total"), missing(u"Nobody"), other(u"Other");
    ASSERT_EQ(engine->put_Variable2(script.Get(), name.Get(), name.Get(), nullptr), S_OK);
    // A component that is not there leaves the run going.
    ASSERT_EQ(engine->put_Variable2(missing.Get(), other.Get(), nullptr, nullptr), S_OK);
    // typeof Other is "object", so the variable exists for the script although there is no item
    // "Nobody" to receive it.
    ASSERT_EQ(PutCode(engine.Get(), u"Total.value = 'sum'; message.Text = typeof Other;"), S_OK);

    for (int run = 1; run <= 2; ++run) {
        ASSERT_EQ(engine->Execute(), S_OK) << LastError();
        ASSERT_EQ(parser->variables.size(), static_cast<std::size_t>(run));
        EXPECT_EQ(parser->variables.back().first, u"Total");
        EXPECT_EQ(message->text, u"object");
        // The object handed over is the script's variable: what the script wrote is there.
        parser->kept = vlm::Variant(parser->variables.back().second.Get());
        parser->text = u"reply";
        ASSERT_EQ(parser->Touch(), S_OK);
        ASSERT_EQ(parser->touched.Type(), VT_BSTR);
        EXPECT_EQ(std::u16string(parser->touched->bstrVal), u"sum");
    }
    // Each run makes a new object. Both are still held by variables, so different addresses really
    // mean different objects.
    EXPECT_NE(parser->variables[0].second.Get(), parser->variables[1].second.Get());
}

TEST_F(ScriptEngineTest, Variable2HandsTheVariableToTheObjectTheItemHasAtEachRun) {
    ComPtr<ScriptTestProbe> first, second;
    ASSERT_EQ(vlm::CreateObject(first), S_OK);
    ASSERT_EQ(vlm::CreateObject(second), S_OK);
    vlm::Bstr script(u"P1"), name(u"Total"), valueName(u"Sum");
    // Given before any item P1 exists: the item is looked up when a run starts, not when the
    // variable is declared. The script knows the variable as Total, the component receives it as
    // Sum.
    ASSERT_EQ(engine->put_Variable2(script.Get(), name.Get(), valueName.Get(), nullptr), S_OK);
    ASSERT_EQ(PutCode(engine.Get(), u"Total.value = 'sum'; message.Text = typeof P1;"), S_OK);

    ASSERT_EQ(RegisterItem(engine.Get(), u"P1", first.Get()), S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    ASSERT_EQ(RegisterItem(engine.Get(), u"P1", second.Get()), S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    ASSERT_EQ(first->variables.size(), 1u);
    ASSERT_EQ(second->variables.size(), 1u);
    EXPECT_EQ(second->variables[0].first, u"Sum");
    second->kept = vlm::Variant(second->variables[0].second.Get());
    ASSERT_EQ(second->Touch(), S_OK);
    ASSERT_EQ(second->touched.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string(second->touched->bstrVal), u"sum");

    // Withdrawn, the item gets nothing and the run goes on.
    ASSERT_EQ(engine->PutItemInfo(script.Get(), 0, nullptr, nullptr), S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    EXPECT_EQ(message->text, u"undefined");
    EXPECT_EQ(first->variables.size(), 1u);
    EXPECT_EQ(second->variables.size(), 1u);
}

// A component whose AddVariable has another id than the probe's, which answers nothing under the probe's.
struct IOtherComponent : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("5E81C0D2-7A44-4B9E-9F13-2C6D8E0B4A75");
    virtual HRESULT AddVariable(BSTR name, IDispatch* value, LONG* result) = 0;
};

} // namespace

// Specialises a template of vlm, which the language allows only in a namespace that encloses vlm,
// hence the break in the unnamed namespace. It must also come before OtherComponent, whose base
// would otherwise use the general template.
template <> struct vlm::DispatchTable<IOtherComponent> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IOtherComponent::AddVariable>("AddVariable", 3),
    };
};

namespace {

class OtherComponent final : public vlm::ComClass<OtherComponent, vlm::DispatchImpl<IOtherComponent>> {
public:
    std::vector<std::u16string> names;
    HRESULT AddVariable(BSTR name, IDispatch*, LONG* out) override {
        // Takes the length from the BSTR and not from a terminator, so a name with an embedded
        // null would be kept whole.
        names.emplace_back(name, SysStringLen(name));
        *out = 1;
        return S_OK;
    }
};

// The member found for a hand-over on one run's object is looked up again for another object under the
// same name, whose class numbers its members otherwise.
TEST_F(ScriptEngineTest, Variable2FindsAddVariableAnewForAnotherClassUnderTheName) {
    ComPtr<ScriptTestProbe> probe;
    ComPtr<OtherComponent> other;
    ASSERT_EQ(vlm::CreateObject(probe), S_OK);
    ASSERT_EQ(vlm::CreateObject(other), S_OK);
    vlm::Bstr script(u"P1"), name(u"Total");
    ASSERT_EQ(engine->put_Variable2(script.Get(), name.Get(), name.Get(), nullptr), S_OK);
    ASSERT_EQ(PutCode(engine.Get(), u"Total.value = 'sum';"), S_OK);
    // Alternates the two classes under the one name; the number is how many hand-overs the probe
    // should have had by then.
    const std::pair<bool, int> runs[] = {{true, 1}, {false, 1}, {true, 2}, {false, 2}};
    for (const auto& [probeRuns, count] : runs) {
        if (probeRuns)
            ASSERT_EQ(RegisterItem(engine.Get(), u"P1", probe.Get()), S_OK);
        else
            ASSERT_EQ(RegisterItem(engine.Get(), u"P1", static_cast<IOtherComponent*>(other.Get())), S_OK);
        ASSERT_EQ(engine->Execute(), S_OK) << LastError();
        EXPECT_EQ(probe->variables.size(), static_cast<std::size_t>(count));
        // The probe goes first in each pair, so the other component is one behind after the
        // probe's turn: the counts go 1 and 0, 1 and 1, 2 and 1, 2 and 2.
        EXPECT_EQ(other->names.size(), static_cast<std::size_t>(probeRuns ? count - 1 : count));
    }
    EXPECT_EQ(other->names, (std::vector<std::u16string>{u"Total", u"Total"}));
}

TEST_F(ScriptEngineTest, WithdrawnItemsAreGoneFromTheScriptAndTheSite) {
    ComPtr<ScriptTestProbe> other;
    ASSERT_EQ(vlm::CreateObject(other), S_OK);
    ASSERT_EQ(RegisterItem(engine.Get(), u"other", other.Get()), S_OK);

    ComPtr<IUnknown> found;
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(engine->GetItemInfo(u"other", SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO,
                                  found.ReleaseAndGetAddressOf(), info.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_TRUE(found && info);
    ASSERT_EQ(Run(u"message.Text = typeof other;"), S_OK) << LastError();
    // An item presents itself to scripts as callable, so typeof says "function" and not "object".
    EXPECT_EQ(message->text, u"function");

    vlm::Bstr name(u"other");
    ASSERT_EQ(engine->PutItemInfo(name.Get(), 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(engine->GetItemInfo(u"other", SCRIPTINFO_IUNKNOWN, found.ReleaseAndGetAddressOf(), nullptr),
              TYPE_E_ELEMENTNOTFOUND);
    EXPECT_FALSE(found);
    // The code is not put again, so the script that ran with the item also has to notice that it
    // is gone.
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    EXPECT_EQ(message->text, u"undefined");
}

// The name of an item withdrawn between runs is gone from the next run's global, also once the global
// has served runs with it.
TEST_F(ScriptEngineTest, AWithdrawnItemsNameIsGoneFromTheNextRunsGlobal) {
    ComPtr<ScriptTestProbe> other;
    ASSERT_EQ(vlm::CreateObject(other), S_OK);
    ASSERT_EQ(RegisterItem(engine.Get(), u"other", other.Get()), S_OK);
    // Asks for the name itself. typeof would also say "undefined" for a name left behind with no
    // value, and so could not tell the two apart.
    ASSERT_EQ(PutCode(engine.Get(), u"message.Text = String('other' in this);"), S_OK);
    vlm::Bstr name(u"other");
    for (int round = 0; round < 2; ++round) {
        // Several runs with the item come first, so that its withdrawal meets a global that has
        // already been reused. The second round repeats this after the name was registered again.
        for (int run = 0; run < 3; ++run) {
            ASSERT_EQ(engine->Execute(), S_OK) << LastError();
            EXPECT_EQ(message->text, u"true") << "round " << round << ", run " << run;
        }
        ASSERT_EQ(engine->PutItemInfo(name.Get(), 0, nullptr, nullptr), S_OK);
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(engine->Execute(), S_OK) << LastError();
            EXPECT_EQ(message->text, u"false") << "round " << round << ", run " << run;
        }
        ASSERT_EQ(RegisterItem(engine.Get(), u"other", other.Get()), S_OK);
    }
}

TEST_F(ScriptEngineTest, ItemsChangedDuringARunReachTheRunningScript) {
    ComPtr<ScriptTestProbe> late;
    ASSERT_EQ(vlm::CreateObject(late), S_OK);
    late->text = u"late";
    vlm::Bstr name(u"late");
    // Called from inside the script's message.Parse(), so the item appears while the script is
    // running. These callbacks capture locals by reference and must not be called once the test
    // has returned.
    message->onParse = [&] { RegisterItem(engine.Get(), u"late", late.Get()); };
    ASSERT_EQ(Run(u"var before = typeof late;\nmessage.Parse();\nmessage.Text = before + ' ' + late.Text;"),
              S_OK)
        << LastError();
    EXPECT_EQ(message->text, u"undefined late");

    message->onParse = [&] { engine->PutItemInfo(name.Get(), 0, nullptr, nullptr); };
    ASSERT_EQ(Run(u"var before = typeof late;\nmessage.Parse();\nmessage.Text = before + ' ' + typeof late;"),
              S_OK)
        << LastError();
    EXPECT_EQ(message->text, u"function undefined");

    // A call that withdraws its own item and fails still names the member it called.
    ASSERT_EQ(RegisterItem(engine.Get(), u"late", late.Get()), S_OK);
    // The item disappears from the engine in the middle of its own call. The local late still
    // holds the object, and the error text needs the member's name after the item is gone.
    late->onParse = [&] { engine->PutItemInfo(name.Get(), 0, nullptr, nullptr); };
    late->parseResult = E_UNEXPECTED;
    ASSERT_EQ(Run(u"try { late.Parse(); } catch (e) { message.Text = e.description; }"), S_OK) << LastError();
    // This failure brings no description, so the text is made from the HRESULT and the member's
    // name.
    EXPECT_EQ(message->text, u"Automation error 0x8000FFFF: Parse");
}

// The engine holds one reference per item, through the script value it keeps for the item's name, and
// none of what a run made. That value lets go of the item's object when the item is replaced or withdrawn
// or the engine closes, also while a script holds it (here in the built-ins, which outlive runs), and
// answers for the object registered under the name next: never for one that is gone. A member function
// read from it works only for the object it was read from.
TEST_F(ScriptEngineTest, HoldsOneReferencePerItemUntilTheItemGoesOrTheEngineCloses) {
    ComPtr<ScriptTestProbe> fresh, replacement;
    ASSERT_EQ(vlm::CreateObject(fresh), S_OK);
    ASSERT_EQ(vlm::CreateObject(replacement), S_OK);
    replacement->value = u"replacement";
    // The count of a probe held by one ComPtr alone, used as the measure so that the test does not
    // depend on absolute numbers.
    const ULONG unheld = fresh->References();
    // Taken before the first run. A run adds one reference, and the later runs must not add more.
    const ULONG registered = message->References();
    // Tries the ways a script could hold on to an item: a property of a built-in, a global, a
    // closure, a cycle, a child object, an object passed out and a finalizer. At the start it also
    // uses the value and the member function that the previous run left on String.prototype.
    ASSERT_EQ(PutCode(engine.Get(),
                      u"var before = String.prototype.held, parse = String.prototype.parse;\n"
                      u"var seen = before ? (before === message) + ' ' + before.Value : 'none';\n"
                      u"try { if (parse) parse(); } catch (e) { seen += ' ' + e.number; }\n"
                      u"String.prototype.held = message;\n"
                      u"String.prototype.parse = message.Parse;\n"
                      u"var kept = message; message.Child.Text = 'x'; message.Keep({a: 1});\n"
                      u"var cycle = {m: message}; cycle.self = cycle;\n"
                      u"function held() { return message.Child; }\n"
                      u"try { Duktape.fin(message, function () {}); } catch (e) {}\n"
                      u"message.Text = seen;"),
              S_OK);
    const std::u16string stale = u" " + vlm::AnsiToWide(std::to_string(DISP_E_MEMBERNOTFOUND));
    // Runs the script three times against the object now registered. The first run's text depends
    // on what the previous block left behind; the later two find their own object's value and read
    // "true" and its Value.
    auto runs = [&](ScriptTestProbe* item, const std::u16string& first) {
        for (int run = 0; run < 3; ++run) {
            ASSERT_EQ(engine->Execute(), S_OK) << LastError();
            // Lets go of the object that the script passed to Keep before the references are
            // counted.
            item->kept = vlm::Variant();
            EXPECT_EQ(item->References(), registered + 1) << "run " << run;
            EXPECT_EQ(item->child->References(), unheld) << "run " << run;
            EXPECT_EQ(item->text, run == 0 ? first : u"true " + item->value) << "run " << run;
        }
    };
    runs(message.Get(), u"none");

    vlm::Bstr name(u"message");
    ASSERT_EQ(engine->PutItemInfo(name.Get(), 0, nullptr, nullptr), S_OK);
    // String.prototype.held still refers to the item's value here, yet the object itself is
    // released.
    EXPECT_EQ(message->References(), unheld) << "withdrawn";

    ASSERT_EQ(RegisterItem(engine.Get(), u"message", replacement.Get()), S_OK);
    // The old value compares equal to the new message and already answers "replacement", while the
    // old Parse function fails with DISP_E_MEMBERNOTFOUND: values belong to the name, member
    // functions to the object.
    runs(replacement.Get(), u"true replacement" + stale);
    ASSERT_EQ(RegisterItem(engine.Get(), u"message", message.Get()), S_OK);
    EXPECT_EQ(replacement->References(), unheld) << "replaced";
    runs(message.Get(), u"true default value" + stale);

    ASSERT_EQ(engine->Close(), S_OK);
    EXPECT_EQ(message->References(), unheld) << "closed";
    EXPECT_EQ(replacement->References(), unheld);
    // Each block's first run finds the member function of an object that is gone.
    EXPECT_EQ(message->parses, 4);
    EXPECT_EQ(replacement->parses, 2);
}

// An item's value is kept from run to run, frozen: what a run tries to leave on it is refused, and no
// later run sees any of it.
TEST_F(ScriptEngineTest, ItemValuesCarryNothingFromOneRunToTheNext) {
    struct Spoiler {
        const char16_t* code;
        // Whether the attempt throws. Freezing something already frozen changes nothing and does
        // not throw, hence the one false.
        bool refused;
    };
    const Spoiler spoilers[] = {
        {u"Object.defineProperty(message, 'x', {value: 1, enumerable: true});", true},
        {u"Object.setPrototypeOf(message, {x: 1});", true},
        {u"Duktape.fin(message, function () { message.Text = 'finalized'; });", true},
        {u"message.x = 1;", true},
        {u"Object.preventExtensions(message); Object.freeze(message);", false},
    };
    // Placed before the spoiler in the script, so the second run reports what the first one
    // managed to leave behind.
    const std::u16string seen =
        u"message.Text = typeof Object.getOwnPropertyDescriptor(message, 'x') + ' ' + typeof message.x + ' ' "
        u"+\n"
        u"    (Object.getPrototypeOf(message) === Object.getPrototypeOf(message.Child)) + ' ' +\n"
        u"    Object.isFrozen(message) + ' ' + typeof Duktape.fin(message);\n";
    const char16_t* fresh = u"undefined undefined true true undefined";
    for (const Spoiler& spoiler : spoilers) {
        SCOPED_TRACE(vlm::WideToAnsi(spoiler.code));
        ASSERT_EQ(engine->InitNew(), S_OK);
        ASSERT_EQ(PutCode(engine.Get(), seen + u"message.Number = 0;\ntry {\n" + spoiler.code +
                                            u"\n} catch (e) {\n    message.Number = 1;\n}"),
                  S_OK);
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(engine->Execute(), S_OK) << LastError();
            EXPECT_EQ(message->text, fresh) << "run " << run;
            EXPECT_EQ(message->number, spoiler.refused ? 1 : 0) << "run " << run;
        }
    }
    // Closing the engine gives up the item's value, the moment when a finalizer set on it would
    // run and write 'finalized' into Text.
    ASSERT_EQ(engine->Close(), S_OK);
    EXPECT_EQ(message->text, fresh) << "no finalizer of a script's ran";
}

// A member read again from an item's value, answering for the same object, is the same function: frozen,
// so it carries nothing of a run into the next. The object registered next under the name has its own.
TEST_F(ScriptEngineTest, AnItemsMemberFunctionIsKeptFrozenWhileItsObjectStays) {
    ComPtr<ScriptTestProbe> replacement;
    ASSERT_EQ(vlm::CreateObject(replacement), S_OK);
    // Compares the function read in this run with the one stored by the run before, and tries to
    // leave a property x on it. The call at the end shows that the function works in each run.
    ASSERT_EQ(PutCode(engine.Get(), u"var f = message.Parse, before = String.prototype.parse;\n"
                                    u"var seen = before ? (before === f) + ' ' + Object.isFrozen(f) + ' ' +\n"
                                    u"    typeof f.x : 'none';\n"
                                    u"try { f.x = 1; } catch (e) {}\n"
                                    u"String.prototype.parse = f;\n"
                                    u"f();\n"
                                    u"message.Text = seen;"),
              S_OK);
    auto runs = [&](ScriptTestProbe* item, std::initializer_list<const char16_t*> expected) {
        int run = 0;
        for (const char16_t* seen : expected) {
            ASSERT_EQ(engine->Execute(), S_OK) << LastError();
            EXPECT_EQ(item->text, seen) << "run " << run++;
        }
    };
    // Read once, a member function is not kept; read again, it is.
    runs(message.Get(), {u"none", u"false true undefined", u"true true undefined", u"true true undefined"});
    EXPECT_EQ(message->parses, 4);
    ASSERT_EQ(RegisterItem(engine.Get(), u"message", replacement.Get()), S_OK);
    // The first read from the new object gives a function that is neither the old one nor frozen
    // yet; the same sequence then starts over.
    runs(replacement.Get(), {u"false false undefined", u"false true undefined", u"true true undefined"});
    EXPECT_EQ(replacement->parses, 3);
    EXPECT_EQ(message->parses, 4);
}

// Emptying a run's global works with the built-ins as they were before any run and runs no script:
// neither the replacements of the functions it would use nor the accessors where it would look.
TEST_F(ScriptEngineTest, EmptyingARunsGlobalRunsNoScript) {
    // Each trap writes its own word into message.Text, so a failure names the function that was
    // called. The accessors on Object.prototype catch a lookup in a property descriptor that falls
    // through to the prototype. Their own descriptors come from Object.create(null), since a plain
    // object would inherit the ones already installed, and defineProperty is replaced last because
    // the loop still needs it.
    ASSERT_EQ(Run(u"Object.defineProperty(this, 'trap', {get: function () { message.Text = 'get'; },\n"
                  u"                                   set: function () { message.Text = 'set'; }});\n"
                  u"Object.getOwnPropertyNames = function () { message.Text = 'names'; return []; };\n"
                  u"Object.getOwnPropertyDescriptor = function () { message.Text = 'describe'; };\n"
                  u"Function.prototype.call = function () { message.Text = 'call'; };\n"
                  u"['writable', 'value', 'get', 'set'].forEach(function (name) {\n"
                  u"    var seen = message, accessor = Object.create(null);\n"
                  u"    accessor.get = function () { seen.Text = name; return true; };\n"
                  u"    Object.defineProperty(Object.prototype, name, accessor);\n"
                  u"});\n"
                  u"Object.defineProperty = function () { message.Text = 'define'; };\n"
                  u"var kept = message;\nfunction held() { return kept; }"),
              S_OK)
        << LastError();
    EXPECT_EQ(message->text, u"");
    // A second run on the same engine also has to end without setting off a trap.
    ASSERT_EQ(Run(u"var again = message; function held() { return again; }"), S_OK) << LastError();
    EXPECT_EQ(message->text, u"");
}

TEST_F(ScriptEngineTest, PrepareAcceptsOnlyJScript) {
    const CLSID vbscript = MakeGuid("B54F3741-5B07-11CF-A4B0-00AA004A55E8");
    struct {
        // A pointer, so that a case can pass null. Null and GUID_NULL both name no language and
        // are accepted like JScript.
        const CLSID* language;
        HRESULT hr;
    } cases[] = {
        {nullptr, S_OK}, {&GUID_NULL, S_OK}, {&CLSID_JScript, S_OK}, {&vbscript, REGDB_E_CLASSNOTREG}};
    for (const auto& c : cases)
        EXPECT_EQ(engine->Prepare(c.language, 1), c.hr);
}

TEST_F(ScriptEngineTest, RuleNameFollowsStartAndEnd) {
    vlm::Bstr name(u"Orders"), read;
    ASSERT_EQ(engine->StartRule(name.Get()), S_OK);
    ASSERT_EQ(engine->get_Rule(read.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(read.View(), u"Orders");
    ASSERT_EQ(engine->EndRule(), S_OK);
    ASSERT_EQ(engine->get_Rule(read.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(read.Empty());
}

TEST_F(ScriptEngineTest, AnswersThroughItsDispatchInterface) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(QueryInterfaceTo(static_cast<IKVBScriptEngine*>(engine.Get()), dispatch), S_OK);
    // Callers that bind late may store these numbers, so the ids 3 for Code and 2 for the call
    // that runs the script are part of the interface and must not shift when members are added.
    EXPECT_EQ(vlm::testing::DispIdOf(dispatch.Get(), u"Code"), 3);
    ASSERT_EQ(vlm::testing::DispatchPut(dispatch.Get(), u"Code", vlm::Variant(u"message.Number = 7;")), S_OK);
    ASSERT_EQ(vlm::testing::DispatchInvoke(dispatch.Get(), 2, DISPATCH_METHOD).hr, S_OK);
    EXPECT_EQ(message->number, 7);
}

TEST_F(ScriptEngineTest, ScriptObjectsAnswerOnlyOnTheEnginesThread) {
    ASSERT_EQ(Run(u"message.Keep({value: 1});"), S_OK) << LastError();
    ComPtr<IDispatchEx> object;
    ASSERT_EQ(QueryInterfaceTo(message->kept->pdispVal, object), S_OK);
    vlm::Bstr name(u"value");
    DISPID id = DISPID_UNKNOWN;
    HRESULT fromThread = S_OK, execute = E_FAIL;
    // Joined at once, so the two threads never use the engine at the same time; the refusal
    // concerns which thread calls, not overlapping calls.
    std::thread([&] { fromThread = object->GetDispID(name.Get(), 0, &id); }).join();
    EXPECT_EQ(fromThread, RPC_E_WRONG_THREAD);
    EXPECT_EQ(object->GetDispID(name.Get(), 0, &id), S_OK);

    // An idle engine may move to another thread; its script objects move with it.
    std::thread([&] { execute = engine->Execute(); }).join();
    EXPECT_EQ(execute, S_OK);
    EXPECT_EQ(object->GetDispID(name.Get(), 0, &id), RPC_E_WRONG_THREAD);
    // This run passes a new object to Keep, but the local object still refers to the first one,
    // which must answer again.
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    EXPECT_EQ(object->GetDispID(name.Get(), 0, &id), S_OK);
}

} // namespace

// The engines of one rule set share a heap; each run still has globals of its own.
class SharedHeapTest : public ScriptEngineTest {
protected:
    // The base comes first because it creates engine. Both engines are given the heap before they
    // run anything.
    void SetUp() override {
        ScriptEngineTest::SetUp();
        engine->ShareHeap(heap);
        ASSERT_EQ(vlm::CreateObject(other), S_OK);
        other->ShareHeap(heap);
        ASSERT_EQ(RegisterItem(other.Get(), u"message", otherMessage.Get()), S_OK);
    }

    // Members are destroyed in reverse order, so otherMessage and then other let go before this
    // reference to the heap does.
    std::shared_ptr<vlm::script::SharedScriptHeap> heap = std::make_shared<vlm::script::SharedScriptHeap>();
    ComPtr<CKVBScriptEngine> other;
    // Filled by a lambda because SetUp already registers it. ASSERT_EQ cannot be used inside, as
    // it needs a function that returns void.
    ComPtr<ScriptTestProbe> otherMessage = [] {
        ComPtr<ScriptTestProbe> probe;
        vlm::CreateObject(probe);
        return probe;
    }();
};

TEST_F(SharedHeapTest, EnginesOnOneHeapSeeNoneOfEachOthersGlobals) {
    // Both declare the same names; each counts its own runs and sees nothing the other left.
    const char16_t* code = uR"(
var counter = (typeof counter == "number" ? counter : 0) + 1;
if (typeof leaked != "undefined" || Declared.marked) counter += 100;
leaked = message;
function Declared() {}
Declared.marked = true;
message.Number = message.Number * 10 + counter;
)";
    ASSERT_EQ(PutCode(engine.Get(), code), S_OK);
    ASSERT_EQ(PutCode(other.Get(), code), S_OK);
    // The engines take turns, so each run follows one of the other engine with the same names.
    // Number appends one digit per run: 0 * 10 + 1, then 1 * 10 + 1, which is 11; a leftover would
    // add 100.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(engine->Execute(), S_OK) << LastError();
        ASSERT_EQ(other->Execute(), S_OK) << vlm::WideToAnsi(other->LastError());
    }
    EXPECT_EQ(message->number, 11);
    EXPECT_EQ(otherMessage->number, 11);
    // Confirms that the two really were on one heap; on separate heaps the checks above would pass
    // without proving anything.
    EXPECT_TRUE(engine->SharesHeapWith(*other));
}

TEST_F(SharedHeapTest, OneEnginesFailureOrCloseLeavesTheOthersRunning) {
    ASSERT_EQ(PutCode(engine.Get(), u"var Retval = 1;\nnosuch.call();"), S_OK);
    // Retval is a global that the failing script has set by the time it stops, so finding it here
    // would mean that the failure left its globals in place.
    ASSERT_EQ(PutCode(other.Get(), u"message.Text = typeof Retval + ' ' + typeof nosuch;"), S_OK);
    EXPECT_EQ(engine->Execute(), E_FAIL);
    EXPECT_EQ(engine->LastErrorLine(), 2);
    ASSERT_EQ(other->Execute(), S_OK) << vlm::WideToAnsi(other->LastError());
    EXPECT_EQ(otherMessage->text, u"undefined undefined");
    EXPECT_TRUE(other->LastError().empty());

    ASSERT_EQ(engine->Close(), S_OK);
    EXPECT_FALSE(engine->SharesHeapWith(*other));
    // Cleared so that the text checked below can only come from the run after the Close.
    otherMessage->text.clear();
    ASSERT_EQ(other->Execute(), S_OK) << vlm::WideToAnsi(other->LastError());
    EXPECT_EQ(otherMessage->text, u"undefined undefined");
}

// The heap outlives an engine that closes or goes; the items' values it kept there go with it.
TEST_F(SharedHeapTest, AnEngineLeavingTheHeapReleasesItsItems) {
    ComPtr<ScriptTestProbe> fresh;
    ASSERT_EQ(vlm::CreateObject(fresh), S_OK);
    ASSERT_EQ(PutCode(engine.Get(), u"message.Number = 1;"), S_OK);
    ASSERT_EQ(engine->Execute(), S_OK) << LastError();
    ASSERT_EQ(engine->Close(), S_OK);
    // fresh has one ComPtr and no engine, so an equal count means that the closed engine holds
    // nothing of message.
    EXPECT_EQ(message->References(), fresh->References()) << "closed";

    ComPtr<CKVBScriptEngine> third;
    ASSERT_EQ(vlm::CreateObject(third), S_OK);
    third->ShareHeap(heap);
    ASSERT_EQ(RegisterItem(third.Get(), u"message", message.Get()), S_OK);
    ASSERT_EQ(PutCode(third.Get(), u"message.Number = 3;"), S_OK);
    ASSERT_EQ(third->Execute(), S_OK) << vlm::WideToAnsi(third->LastError());
    // Drops the last reference without calling Close, so here the destructor has to release the
    // item.
    third = nullptr;
    EXPECT_EQ(message->References(), fresh->References()) << "destroyed";
    EXPECT_EQ(message->number, 3);
    // The heap must still serve an engine that remains on it. No code was put into this one, and
    // running an empty script succeeds.
    ASSERT_EQ(other->Execute(), S_OK) << vlm::WideToAnsi(other->LastError());
}

TEST_F(SharedHeapTest, ARunInsideAnotherOnTheSameHeapGivesItsGlobalsBack) {
    ASSERT_EQ(PutCode(other.Get(), u"var inner = 1; message.Text = typeof outer;"), S_OK);
    // Runs the other engine's script while this one is in the middle of message.Parse(), so two
    // runs are nested on one heap.
    message->onParse = [&] { EXPECT_EQ(other->Execute(), S_OK) << vlm::WideToAnsi(other->LastError()); };
    // Reaches the globals in three ways after the inner run: by name, through the this of a plain
    // call, and from a function compiled only now. If the outer globals were not restored, the
    // last two would miss outer, and inner might be visible.
    ASSERT_EQ(Run(u"var outer = 2;\nmessage.Parse();\n"
                  u"message.Text = typeof inner + ' ' + (function () { return this.outer; })() + ' ' +\n"
                  u"    new Function('return typeof outer')();"),
              S_OK)
        << LastError();
    EXPECT_EQ(otherMessage->text, u"undefined");
    EXPECT_EQ(message->text, u"undefined 2 number");
}
