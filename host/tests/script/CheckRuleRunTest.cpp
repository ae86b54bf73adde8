// A rule script that only asks one filter about one value of the message is run by the host's script
// engine without the script. Every run of it must give what the script's own run gives: the same
// Result, the same calls with the same values, and a failure with the same text.
#include "engine/RuleScript.h"
#include "engine/ScriptRun.h"
#include "engine/tests/ExecuterTestObjects.h"
#include "host/script/ScriptEngine.h"
#include "platform/com/ComError.h"
#include "platform/com/DispatchImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace check_rule_run_test {

namespace {

// The prologue sets Result to 0 and Retval to true before anything is asked, so a rule whose
// filter is skipped or matches leaves the message at 0. It ends inside ExecuteRule's open brace,
// and the fragment follows with no line break between. These texts must stay character for
// character what the readers accept, since even one line break at the end makes them refuse a
// script.
const std::u16string kPrologue = u"message.Result = 0;\nvar Stopped = false;\nvar Retval = "
                                 u"true;\nmessage.Parse();\nfunction ExecuteRule()\n{";
// Result becomes 1 only when ExecuteRule returns something the script counts as false. A filter
// answering 0 gives Retval = 0, so !0 holds and Result is 1. An answer of -7 leaves it at 0.
const std::u16string kEpilogue = u"return Retval;\n}\nif(!ExecuteRule()) message.Result = 1;";
// Opens a brace that the caller has to close: CheckRule does so with its own "}", GroupRule after
// it has written the group's value back into Retval.
const std::u16string kGuard = u"if(!Stopped && Retval)\n{";

// The fragment goes in unchecked, so a case can also pass text that closes the guard and opens
// another, as the one with two filters does; the brace added here then closes the second guard.
std::u16string CheckRule(const std::u16string& fragment) {
    return kPrologue + kGuard + fragment + u"}" + kEpilogue;
}

// A filter group's rule as the group writes it: each fragment a member's check, each answer into the group's
// value negated or not, the group's value into Retval negated or not.
std::u16string GroupRule(const std::vector<std::u16string>& fragments, bool negatesMembers, bool negatesGroup,
                         const std::u16string& name = u"G_Retval") {
    // The group's value starts as Retval, which is still true here, so the first member is asked
    // whatever the two negations are.
    std::u16string code = kPrologue + kGuard + u"var " + name + u" = Retval;";
    // Each member is guarded by the group's value, so the first one that turns it false ends the
    // asking. With negated members, an answer of 1 makes the value !1, which is false, and the
    // later members are skipped.
    for (const std::u16string& fragment : fragments)
        code += u"if(!Stopped && " + name + u")\n{" + fragment + name + u" = " +
                (negatesMembers ? u"!" : u"") + u"Retval;\n}";
    // Both negations together make "any": a match turns the group's value false and !false is a
    // true Retval. With neither it is "all", with only the members negated "none", and with only
    // the group negated "not all".
    return code + u"Retval = " + (negatesGroup ? u"!" : u"") + name + u";\n}" + kEpilogue;
}

// A filter's Check that may answer any value, as a filter of another library might.
struct ICheckRunFilter : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("0E6B9D52-3C1A-4F7B-8E2D-5A9C4B1D7F31");
    // The answer is a whole VARIANT and not a boolean, which lets the cases return numbers, text
    // or nothing and compare how both runs judge them as true or false.
    virtual HRESULT Check(IDispatch* globals, VARIANT value, VARIANT* result) = 0;

protected:
    // Protected and not virtual, so nobody can delete an object through this interface; its life
    // is ended by Release alone.
    ~ICheckRunFilter() = default;
};

// A filter of another class whose Check has another id, and whose member at Check's id in the first
// class answers the other way.
struct ICheckRunOtherFilter : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("5B1E3A74-9D2C-4E6F-A8B1-2C7D9E4F6A03");
    // Has the same signature as Check, so a call that arrives here by a wrong id would succeed and
    // show only in the answer and in the count.
    virtual HRESULT Refuse(IDispatch* globals, VARIANT value, VARIANT* result) = 0;
    virtual HRESULT Check(IDispatch* globals, VARIANT value, VARIANT* result) = 0;

protected:
    ~ICheckRunOtherFilter() = default;
};

} // namespace
} // namespace check_rule_run_test

// The specialization has to stand before DispatchImpl is first used with this interface, and in a
// namespace that encloses vlm. That is why the test's own namespace is closed above and opened
// again below.
template <> struct vlm::DispatchTable<check_rule_run_test::ICheckRunFilter> {
    static constexpr DispatchMember members[] = {
        DispMethod<&check_rule_run_test::ICheckRunFilter::Check>("Check", 3),
    };
};

// Id 3, which is Check in the first table, is Refuse here, and Check has moved to 4. An id carried
// over from the first class would therefore reach Refuse, which answers 0, and the message's
// Result would be 1 instead of 0.
template <> struct vlm::DispatchTable<check_rule_run_test::ICheckRunOtherFilter> {
    static constexpr DispatchMember members[] = {
        DispMethod<&check_rule_run_test::ICheckRunOtherFilter::Refuse>("Refuse", 3),
        DispMethod<&check_rule_run_test::ICheckRunOtherFilter::Check>("Check", 4),
    };
};

namespace check_rule_run_test {
namespace {

// A filter that notes what each Check receives and answers answer, or fails with failure.
class RecordingFilter final : public vlm::ComClass<RecordingFilter, vlm::DispatchImpl<ICheckRunFilter>> {
public:
    // One call as the filter saw it. The text is copied, because the caller's string need not
    // outlive the call. The globals pointer is held without a reference and serves only to be
    // compared, never to be called.
    struct Call {
        IDispatch* globals;
        VARTYPE type;
        // Empty for a value that is no string as well as for an empty string; type tells the two
        // apart.
        std::u16string text;
        // Compares all three fields, so two equal call lists mean the same values of the same type
        // in the same order, handed over with the same globals object.
        bool operator==(const Call&) const = default;
    };

    HRESULT Check(IDispatch* globals, VARIANT value, VARIANT* result) override {
        // The call is noted before the failure is considered, so a failing Check counts as well.
        // The length comes from SysStringLen and not from a terminator, so a null character inside
        // the text would not cut it short.
        calls.push_back({globals, value.vt,
                         value.vt == VT_BSTR && value.bstrVal
                             ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal))
                             : std::u16string()});
        // Reports a text along with the code, so that the cases can compare the error text of the
        // two runs and not just the HRESULT.
        if (FAILED(failure))
            return vlm::ReportError(u"RecordingFilter", u"The filter cannot check", failure);
        // The caller gets its own copy and may clear it, while answer stays whole for the next
        // call. VariantCopy clears its target first, so result must already be initialized.
        return VariantCopy(result, answer.Get());
    }

    vlm::Variant answer = vlm::Variant(int32_t{1});
    HRESULT failure = S_OK;
    std::vector<Call> calls;
};

// Its two members answer opposite values and count separately, so a test can tell from the
// message's Result, and again from the counts, which of them was reached.
class OtherFilter final : public vlm::ComClass<OtherFilter, vlm::DispatchImpl<ICheckRunOtherFilter>> {
public:
    HRESULT Refuse(IDispatch*, VARIANT, VARIANT* result) override {
        ++refusals;
        return VariantCopy(result, vlm::Variant(int32_t{0}).Get());
    }
    HRESULT Check(IDispatch*, VARIANT, VARIANT* result) override {
        ++checks;
        return VariantCopy(result, vlm::Variant(int32_t{1}).Get());
    }

    int refusals = 0;
    int checks = 0;
};

// What one way of running a rule left behind, copied out so that it can be compared after the
// message, filter and engine of that run are gone.
struct Outcome {
    HRESULT hr = S_OK;
    std::u16string error;
    LONG result = -1; // the message's Result; -1 when it is no number
    int parses = 0;
    std::vector<RecordingFilter::Call> calls;
};

} // namespace

// Tests the reader by itself, with no engine: which texts count as a single check, and which parts
// are taken from them.
TEST(CheckRuleScript, ReadsTheShapesTheFiltersWrite) {
    struct Case {
        const char* name;
        std::u16string code;
        // Without a value the text must be refused, which leaves such a rule to the script engine.
        std::optional<vlm::CheckRuleScript> parts;
    };
    // The accepted cases cover the call with and without a space after the comma, and a header
    // name that itself holds a colon and a space. The refused ones differ from the shape by
    // little: an escaped quote, a second member access, a name starting with a digit, or a filter
    // called Retval, which the prologue's variable would hide.
    const Case cases[] = {
        {"line filter", CheckRule(u"Retval = SubjectFilter1.Check($_vlm_globals, message.Subject);"),
         vlm::CheckRuleScript{u"SubjectFilter1", u"Subject", u"", false}},
        {"account filter", CheckRule(u"Retval = A_2.Check($_vlm_globals,message.Account);"),
         vlm::CheckRuleScript{u"A_2", u"Account", u"", false}},
        {"header field filter", CheckRule(u"Retval = H.Check($_vlm_globals,message.Header(\"X-Spam: 2\"));"),
         vlm::CheckRuleScript{u"H", u"Header", u"X-Spam: 2", true}},
        {"escaped header name", CheckRule(u"Retval = H.Check($_vlm_globals,message.Header(\"a\\\"b\"));"),
         std::nullopt},
        {"custom variable", CheckRule(u"Retval = D.Check($_vlm_globals,Name.value);"), std::nullopt},
        {"no value", CheckRule(u"Retval = D.Check($_vlm_globals,null);"), std::nullopt},
        {"a member of a member", CheckRule(u"Retval = F.Check($_vlm_globals, message.Session.Name);"),
         std::nullopt},
        {"two filters",
         CheckRule(u"Retval = F.Check($_vlm_globals, message.Subject);}" + kGuard +
                   u"Retval = G.Check($_vlm_globals, message.Subject);"),
         std::nullopt},
        {"more after the epilogue", CheckRule(u"Retval = F.Check($_vlm_globals, message.Subject);") + u"\n",
         std::nullopt},
        {"a filter the script's own global hides",
         CheckRule(u"Retval = Retval.Check($_vlm_globals, message.Subject);"), std::nullopt},
        {"a digit first", CheckRule(u"Retval = 1F.Check($_vlm_globals, message.Subject);"), std::nullopt},
        {"plain rule", kPrologue + kEpilogue, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<vlm::CheckRuleScript> read = vlm::ReadCheckRuleScript(c.code);
        // An ASSERT, because the parts are read through both optionals below; a mismatch here
        // would leave one of them empty.
        ASSERT_EQ(read.has_value(), c.parts.has_value());
        if (!read)
            continue;
        EXPECT_EQ(read->filter, c.parts->filter);
        EXPECT_EQ(read->member, c.parts->member);
        EXPECT_EQ(read->header, c.parts->header);
        EXPECT_EQ(read->headerCall, c.parts->headerCall);
    }
}

// Each case runs the rule's script twice: as the generator writes it, which the engine runs without
// the script, and with a line break behind it, which makes it the script's run.
TEST(CheckRuleRun, GivesWhatTheScriptGives) {
    // Every case is run by both routes. The script's outcome is held against this table, and the
    // other route's outcome against the script's.
    struct Case {
        const char* name;
        std::u16string fragment;
        vlm::Variant answer;
        HRESULT failure = S_OK;
        bool globals = true;  // "$_vlm_globals" is registered, not only declared
        LONG result;          // the message's Result afterwards, -1 for a failed run
        // Counted for one run of the rule. The engine is run twice, so a 1 here means two recorded
        // calls.
        int checks;           // the filter's calls in the script's run
        bool retried = false; // the run without the script fails after parsing and leaves it to the script
    };
    const std::u16string subject = u"Retval = F1.Check($_vlm_globals, message.Subject);";
    const vlm::Variant one(int32_t{1});
    // NaN is a number but counts as false in the script, unlike every other number except zero, so
    // a plain test for "not equal to 0" would give the wrong Result.
    vlm::Variant notANumber(std::nan(""));
    // The text "0" is true because the script judges a string by its length, not by its number.
    // The unreadable header expects no checks, since the failure comes while the argument is read,
    // before the filter is called. A member the message lacks is no failure: the filter is still
    // asked once and its answer of 1 leaves Result at 0.
    const Case cases[] = {
        {"a match", subject, one, S_OK, true, 0, 1},
        {"no match", subject, vlm::Variant(int32_t{0}), S_OK, true, 1, 1},
        {"any other number is true", subject, vlm::Variant(int32_t{-7}), S_OK, true, 0, 1},
        {"false", subject, vlm::Variant(false), S_OK, true, 1, 1},
        {"not a number", subject, notANumber, S_OK, true, 1, 1},
        {"an empty text", subject, vlm::Variant(u""), S_OK, true, 1, 1},
        {"the text 0", subject, vlm::Variant(u"0"), S_OK, true, 0, 1},
        {"nothing", subject, vlm::Variant(), S_OK, true, 1, 1},
        {"a header read", u"Retval = F1.Check($_vlm_globals,message.Header(\"X-Kind\"));",
         vlm::Variant(int32_t{0}), S_OK, true, 1, 1},
        {"a header that cannot be read", u"Retval = F1.Check($_vlm_globals,message.Header(\"X-None\"));", one,
         S_OK, true, -1, 0, true},
        {"a filter that fails", subject, one, E_INVALIDARG, true, -1, 1, true},
        {"no global variables", subject, one, S_OK, false, 0, 1},
        {"a member the message lacks", u"Retval = F1.Check($_vlm_globals, message.Nothing);", one, S_OK, true,
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created outside the lambda so that both routes hand over the same object. The recorded
        // calls compare its address, and separate objects would make them differ.
        ComPtr<RecordingFilter> globals;
        vlm::CreateObject(globals);
        // Builds a new message, filter and engine each time, so neither route sees counts, results
        // or errors of the other.
        const auto run = [&](bool native) {
            ComPtr<ExecuterTestMessage> message;
            vlm::CreateObject(message);
            message->full = NewDataObject();
            // The last character lies outside the basic plane and takes two UTF-16 units, so a
            // value cut or converted on the way would show in the recorded text.
            message->subject = u"Invoice 7 \U0001F600";
            message->headers = {{u"X-Kind", u"order"}};
            // Starts at a value no case expects, so a Result of 0 or 1 afterwards must have been
            // written by the run.
            message->result = vlm::Variant(int32_t{5});
            ComPtr<RecordingFilter> filter;
            vlm::CreateObject(filter);
            filter->answer = c.answer;
            filter->failure = c.failure;
            ComPtr<CKVBScriptEngine> engine;
            vlm::CreateObject(engine);
            const std::u16string code = CheckRule(c.fragment) + (native ? u"" : u"\n");
            // Makes sure the two texts really take different routes. If both were read as a check,
            // or neither, the comparison below would hold without proving anything.
            EXPECT_EQ(vlm::ReadCheckRuleScript(code).has_value(), native);
            engine->put_Code(vlm::Bstr(code).Get());
            // Declares the name without an object behind it. In the case that registers none, the
            // script can still name it, and the filter receives a null globals pointer.
            engine->put_Variable(vlm::Bstr(u"$_vlm_globals").Get());
            engine->PutItemInfo(vlm::Bstr(u"F1").Get(), 6, static_cast<ICheckRunFilter*>(filter.Get()),
                                nullptr);
            if (c.globals)
                engine->PutItemInfo(vlm::Bstr(u"$_vlm_globals").Get(), 6,
                                    static_cast<ICheckRunFilter*>(globals.Get()), nullptr);
            Outcome out;
            vlm::ScriptRunner runner(message.Get(), nullptr, nullptr);
            // Twice over the same engine: the second run meets what the first left.
            for (int i = 0; i < 2; ++i) {
                vlm::Variant read;
                // Only the second run's HRESULT is kept, while the message's parses and the
                // filter's calls add up over both runs.
                out.hr = runner.Run(engine.Get(), read.Get());
            }
            out.error = engine->LastError();
            out.result = message->result.Type() == VT_I4 ? message->ResultNumber() : -1;
            // A failed run may leave the 0 that the prologue wrote, which would look like a match,
            // so the failure replaces it.
            if (FAILED(out.hr))
                out.result = -1;
            out.parses = message->parses;
            out.calls = filter->calls;
            return out;
        };
        const Outcome script = run(false), native = run(true);
        EXPECT_EQ(native.hr, script.hr);
        EXPECT_EQ(vlm::WideToAnsi(native.error), vlm::WideToAnsi(script.error));
        EXPECT_EQ(script.result, c.result);
        EXPECT_EQ(native.result, script.result);
        // A failure after the parse is left to the script, which parses again and, when the filter failed,
        // asks it again: its failure is the run's.
        EXPECT_EQ(native.parses, script.parses + (c.retried ? 2 : 0));
        ASSERT_EQ(script.calls.size(), static_cast<std::size_t>(2 * c.checks));
        // Also covers the header that cannot be read, where both lists are empty. The exact lists
        // are compared only when the filter itself does not fail, since the retry asks a failing
        // one again: 4 calls against the script's 2.
        if (SUCCEEDED(c.failure)) {
            EXPECT_EQ(native.calls, script.calls);
        } else {
            EXPECT_EQ(native.calls.size(), 2 * script.calls.size());
        }
        // Uses the same cast as the registration, so that the same interface pointer of the object
        // is compared.
        IDispatch* const handed = c.globals ? static_cast<ICheckRunFilter*>(globals.Get()) : nullptr;
        for (const RecordingFilter::Call& call : script.calls)
            EXPECT_EQ(call.globals, handed);
    }
}

// The members' ids found for one class of filter serve no other: a filter of another class put in its
// place is asked through its own ids.
TEST(CheckRuleRun, AFilterOfAnotherClassIsAskedThroughItsOwnIds) {
    ComPtr<RecordingFilter> first;
    ComPtr<OtherFilter> other;
    ComPtr<ExecuterTestMessage> message;
    ComPtr<CKVBScriptEngine> engine;
    vlm::CreateObject(first);
    vlm::CreateObject(other);
    vlm::CreateObject(message);
    vlm::CreateObject(engine);
    // The first filter answers 0 and the other's Check answers 1, so Result changes with every
    // exchange: 1, then 0, then 1.
    first->answer = vlm::Variant(int32_t{0});
    message->full = NewDataObject();
    const std::u16string code = CheckRule(u"Retval = F1.Check($_vlm_globals, message.Subject);");
    // Without this shape the script would run and look the member up itself, and the test would
    // say nothing about the ids the engine finds.
    ASSERT_TRUE(vlm::ReadCheckRuleScript(code).has_value());
    engine->put_Code(vlm::Bstr(code).Get());
    // The first filter doubles as the globals object. That adds nothing to its calls, since it is
    // only handed over as an argument there.
    engine->PutItemInfo(vlm::Bstr(u"$_vlm_globals").Get(), 6, static_cast<ICheckRunFilter*>(first.Get()),
                        nullptr);
    vlm::ScriptRunner runner(message.Get(), nullptr, nullptr);
    // The third entry goes back to the first class, so ids found for the second class must not be
    // used for the first either.
    const struct {
        IDispatch* filter;
        LONG result;
    } runs[] = {{static_cast<ICheckRunFilter*>(first.Get()), 1},
                {static_cast<ICheckRunOtherFilter*>(other.Get()), 0},
                {static_cast<ICheckRunFilter*>(first.Get()), 1}};
    for (const auto& r : runs) {
        // Puts the next filter under the same name in the same engine, with the code left as it
        // is, so whatever the engine remembers from the run before is still there.
        engine->PutItemInfo(vlm::Bstr(u"F1").Get(), 6, r.filter, nullptr);
        vlm::Variant read;
        ASSERT_EQ(runner.Run(engine.Get(), read.Get()), S_OK) << vlm::WideToAnsi(engine->LastError());
        EXPECT_EQ(message->ResultNumber(), r.result);
    }
    EXPECT_EQ(first->calls.size(), 2u);
    EXPECT_EQ(other->checks, 1);
    EXPECT_EQ(other->refusals, 0);
}

// The counterpart for groups: one header or subject check per member, all guarded by the same
// group value and all negated alike.
TEST(CheckRuleScript, ReadsTheFilterGroupsShape) {
    const std::u16string subject = u"Retval = F1.Check($_vlm_globals, message.Subject);";
    const std::u16string header = u"Retval = F2.Check($_vlm_globals,message.Header(\"Date\"));";
    struct Case {
        const char* name;
        std::u16string code;
        std::size_t members; // 0: not of the shape
        bool negatesMembers = false;
        bool negatesGroup = false;
    };
    // Members negated unlike are refused because the result holds a single flag for all of them. A
    // group value named Stopped or message is refused because it would take over a name the
    // prologue uses, and one named like a filter because it would hide that filter.
    const Case cases[] = {
        {"as a rule writes it",
         kPrologue +
             u"if(!Stopped && Retval)\n{var FilterGroup1_Retval = Retval;if(!Stopped && "
             u"FilterGroup1_Retval)\n{Retval = "
             u"HeaderFieldFilter1.Check($_vlm_globals,message.Header(\"Date\"));"
             u"FilterGroup1_Retval = !Retval;\n}if(!Stopped && FilterGroup1_Retval)\n{Retval = "
             u"SenderEmailFilter1.Check($_vlm_globals, message.SenderEmail);FilterGroup1_Retval = !Retval;\n}"
             u"Retval = !FilterGroup1_Retval;\n}" +
             kEpilogue,
         2, true, true},
        {"all", GroupRule({subject, header}, false, false), 2, false, false},
        {"none", GroupRule({subject, header}, true, false), 2, true, false},
        {"not all", GroupRule({subject, header}, false, true), 2, false, true},
        {"one member", GroupRule({header}, true, true), 1, true, true},
        {"no member", GroupRule({}, true, true), 0},
        {"members negated unlike",
         kPrologue + kGuard + u"var G_Retval = Retval;if(!Stopped && G_Retval)\n{" + subject +
             u"G_Retval = Retval;\n}if(!Stopped && G_Retval)\n{" + header +
             u"G_Retval = !Retval;\n}Retval = "
             u"G_Retval;\n}" +
             kEpilogue,
         0},
        {"a member that is no check", GroupRule({subject, u"Alert1.Execute(this);"}, true, true), 0},
        {"a member guarded by another value",
         kPrologue + kGuard + u"var G_Retval = Retval;if(!Stopped && H_Retval)\n{" + subject +
             u"G_Retval = !Retval;\n}Retval = !G_Retval;\n}" + kEpilogue,
         0},
        {"a filter named as the group's value",
         GroupRule({u"Retval = G_Retval.Check($_vlm_globals, message.Subject);"}, true, true), 0},
        {"the script's own global as the group's value", GroupRule({subject}, true, true, u"Stopped"), 0},
        {"the message as the group's value", GroupRule({subject}, true, true, u"message"), 0},
        {"more after the epilogue", GroupRule({subject}, true, true) + u"\n", 0},
        {"a single check", CheckRule(subject), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<vlm::CheckGroupScript> read = vlm::ReadCheckGroupScript(c.code);
        ASSERT_EQ(read.has_value(), c.members > 0);
        if (!read)
            continue;
        EXPECT_EQ(read->members.size(), c.members);
        EXPECT_EQ(read->negatesMembers, c.negatesMembers);
        EXPECT_EQ(read->negatesGroup, c.negatesGroup);
    }
    // The table checks only the count and the flags, so one group is read again for its members'
    // parts, which must come in the order in which the script asks them.
    const std::optional<vlm::CheckGroupScript> read =
        vlm::ReadCheckGroupScript(GroupRule({subject, header}, true, true));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->members[0].filter, u"F1");
    EXPECT_EQ(read->members[0].member, u"Subject");
    EXPECT_FALSE(read->members[0].headerCall);
    EXPECT_EQ(read->members[1].filter, u"F2");
    EXPECT_EQ(read->members[1].member, u"Header");
    EXPECT_EQ(read->members[1].header, u"Date");
    EXPECT_TRUE(read->members[1].headerCall);
}

// Each case runs a filter group's rule as the group writes it, without the script, and with a line break
// behind it, as the script's run: the Result, each filter's calls and a failure are the same, but for the
// filters asked before a failing one, whose run is left to the script.
TEST(CheckRuleRun, AFilterGroupGivesWhatTheScriptGives) {
    // Only the second filter can fail, so a failing case always has a first filter that was asked
    // before it.
    struct Case {
        const char* name;
        bool negatesMembers;
        bool negatesGroup;
        vlm::Variant first, second; // the filters' answers
        HRESULT secondFailure = S_OK;
        LONG result; // the message's Result afterwards, -1 for a failed run
        int firstChecks, secondChecks;
    };
    const vlm::Variant yes(int32_t{1}), no(int32_t{0});
    // In "not all" the second filter answers nothing, so the group's value turns false and its
    // negation gives a true Retval and Result 0. In "all" an empty text from the first filter
    // makes the value false, the second is never asked, and Result is 1.
    const Case cases[] = {
        {"any: the first matches", true, true, yes, no, S_OK, 0, 1, 0},
        {"any: the second matches", true, true, no, vlm::Variant(u"text"), S_OK, 0, 1, 1},
        {"any: none matches", true, true, no, vlm::Variant(false), S_OK, 1, 1, 1},
        {"all: both match", false, false, yes, vlm::Variant(int32_t{-3}), S_OK, 0, 1, 1},
        {"all: the first does not", false, false, vlm::Variant(u""), yes, S_OK, 1, 1, 0},
        {"none: none matches", true, false, no, no, S_OK, 0, 1, 1},
        {"not all: the second does not", false, true, yes, vlm::Variant(), S_OK, 0, 1, 1},
        {"the second filter fails", true, true, no, yes, E_INVALIDARG, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<RecordingFilter> globals;
        vlm::CreateObject(globals);
        const auto run = [&](bool native) {
            ComPtr<ExecuterTestMessage> message;
            vlm::CreateObject(message);
            message->full = NewDataObject();
            message->subject = u"Order 12";
            message->headers = {{u"Date", u"Tue, 1 Dec 2026 10:00:00 +0000"}};
            ComPtr<RecordingFilter> first, second;
            vlm::CreateObject(first);
            vlm::CreateObject(second);
            first->answer = c.first;
            second->answer = c.second;
            second->failure = c.secondFailure;
            const std::u16string code =
                GroupRule({u"Retval = F1.Check($_vlm_globals, message.Subject);",
                           u"Retval = F2.Check($_vlm_globals,message.Header(\"Date\"));"},
                          c.negatesMembers, c.negatesGroup) +
                (native ? u"" : u"\n");
            EXPECT_EQ(vlm::ReadCheckGroupScript(code).has_value(), native);
            ComPtr<CKVBScriptEngine> engine;
            vlm::CreateObject(engine);
            engine->put_Code(vlm::Bstr(code).Get());
            engine->PutItemInfo(vlm::Bstr(u"F1").Get(), 6, static_cast<ICheckRunFilter*>(first.Get()),
                                nullptr);
            engine->PutItemInfo(vlm::Bstr(u"F2").Get(), 6, static_cast<ICheckRunFilter*>(second.Get()),
                                nullptr);
            engine->PutItemInfo(vlm::Bstr(u"$_vlm_globals").Get(), 6,
                                static_cast<ICheckRunFilter*>(globals.Get()), nullptr);
            Outcome out;
            vlm::ScriptRunner runner(message.Get(), nullptr, nullptr);
            vlm::Variant read;
            out.hr = runner.Run(engine.Get(), read.Get());
            out.error = engine->LastError();
            // ResultNumber is read only after a successful run that left a whole number; anything
            // else becomes -1, which no successful case expects.
            out.result = SUCCEEDED(out.hr) && message->result.Type() == VT_I4 ? message->ResultNumber() : -1;
            out.parses = message->parses;
            out.calls = first->calls;
            // The first filter's calls come before the second's. A joined list no longer shows
            // whose call is whose, so the two counts are returned beside it.
            out.calls.insert(out.calls.end(), second->calls.begin(), second->calls.end());
            return std::pair{out, std::pair{first->calls.size(), second->calls.size()}};
        };
        const auto [script, scriptChecks] = run(false);
        const auto [native, nativeChecks] = run(true);
        EXPECT_EQ(script.result, c.result);
        EXPECT_EQ(native.result, script.result);
        EXPECT_EQ(native.hr, script.hr);
        EXPECT_EQ(vlm::WideToAnsi(native.error), vlm::WideToAnsi(script.error));
        EXPECT_EQ(scriptChecks, (std::pair<std::size_t, std::size_t>(c.firstChecks, c.secondChecks)));
        if (SUCCEEDED(c.secondFailure)) {
            EXPECT_EQ(native.calls, script.calls);
            EXPECT_EQ(native.parses, script.parses);
        } else {
            // The first attempt asks both filters up to the failure, and the script then asks both
            // again, so counts of 1 and 1 become 2 and 2. This engine is run once, hence a single
            // extra parse.
            EXPECT_EQ(nativeChecks,
                      (std::pair<std::size_t, std::size_t>(2 * c.firstChecks, 2 * c.secondChecks)));
            EXPECT_EQ(native.parses, script.parses + 1);
        }
    }
}

} // namespace check_rule_run_test
