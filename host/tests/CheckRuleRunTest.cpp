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

const std::u16string kPrologue = u"message.Result = 0;\nvar Stopped = false;\nvar Retval = "
                                 u"true;\nmessage.Parse();\nfunction ExecuteRule()\n{";
const std::u16string kEpilogue = u"return Retval;\n}\nif(!ExecuteRule()) message.Result = 1;";
const std::u16string kGuard = u"if(!Stopped && Retval)\n{";

std::u16string CheckRule(const std::u16string& fragment) {
    return kPrologue + kGuard + fragment + u"}" + kEpilogue;
}

// A filter's Check that may answer any value, as a filter of another library might.
struct ICheckRunFilter : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("0E6B9D52-3C1A-4F7B-8E2D-5A9C4B1D7F31");
    virtual HRESULT Check(IDispatch* globals, VARIANT value, VARIANT* result) = 0;

protected:
    ~ICheckRunFilter() = default;
};

// A filter of another class whose Check has another id, and whose member at Check's id in the first
// class answers the other way.
struct ICheckRunOtherFilter : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("5B1E3A74-9D2C-4E6F-A8B1-2C7D9E4F6A03");
    virtual HRESULT Refuse(IDispatch* globals, VARIANT value, VARIANT* result) = 0;
    virtual HRESULT Check(IDispatch* globals, VARIANT value, VARIANT* result) = 0;

protected:
    ~ICheckRunOtherFilter() = default;
};

} // namespace
} // namespace check_rule_run_test

template <> struct vlm::DispatchTable<check_rule_run_test::ICheckRunFilter> {
    static constexpr DispatchMember members[] = {
        DispMethod<&check_rule_run_test::ICheckRunFilter::Check>("Check", 3),
    };
};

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
    struct Call {
        IDispatch* globals;
        VARTYPE type;
        std::u16string text;
        bool operator==(const Call&) const = default;
    };

    HRESULT Check(IDispatch* globals, VARIANT value, VARIANT* result) override {
        calls.push_back({globals, value.vt,
                         value.vt == VT_BSTR && value.bstrVal
                             ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal))
                             : std::u16string()});
        if (FAILED(failure))
            return vlm::ReportError(u"RecordingFilter", u"The filter cannot check", failure);
        return VariantCopy(result, answer.Get());
    }

    vlm::Variant answer = vlm::Variant(int32_t{1});
    HRESULT failure = S_OK;
    std::vector<Call> calls;
};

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

struct Outcome {
    HRESULT hr = S_OK;
    std::u16string error;
    LONG result = -1; // the message's Result; -1 when it is no number
    int parses = 0;
    std::vector<RecordingFilter::Call> calls;
};

} // namespace

TEST(CheckRuleScript, ReadsTheShapesTheFiltersWrite) {
    struct Case {
        const char* name;
        std::u16string code;
        std::optional<vlm::CheckRuleScript> parts;
    };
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
    struct Case {
        const char* name;
        std::u16string fragment;
        vlm::Variant answer;
        HRESULT failure = S_OK;
        bool globals = true;  // "$_vlm_globals" is registered, not only declared
        LONG result;          // the message's Result afterwards, -1 for a failed run
        int checks;           // the filter's calls in the script's run
        bool retried = false; // the run without the script fails after parsing and leaves it to the script
    };
    const std::u16string subject = u"Retval = F1.Check($_vlm_globals, message.Subject);";
    const vlm::Variant one(int32_t{1});
    vlm::Variant notANumber(std::nan(""));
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
        ComPtr<RecordingFilter> globals;
        vlm::CreateObject(globals);
        const auto run = [&](bool native) {
            ComPtr<ExecuterTestMessage> message;
            vlm::CreateObject(message);
            message->full = NewDataObject();
            message->subject = u"Invoice 7 \U0001F600";
            message->headers = {{u"X-Kind", u"order"}};
            message->result = vlm::Variant(int32_t{5});
            ComPtr<RecordingFilter> filter;
            vlm::CreateObject(filter);
            filter->answer = c.answer;
            filter->failure = c.failure;
            ComPtr<CKVBScriptEngine> engine;
            vlm::CreateObject(engine);
            const std::u16string code = CheckRule(c.fragment) + (native ? u"" : u"\n");
            EXPECT_EQ(vlm::ReadCheckRuleScript(code).has_value(), native);
            engine->put_Code(vlm::Bstr(code).Get());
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
                out.hr = runner.Run(engine.Get(), read.Get());
            }
            out.error = engine->LastError();
            out.result = message->result.Type() == VT_I4 ? message->ResultNumber() : -1;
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
        if (SUCCEEDED(c.failure)) {
            EXPECT_EQ(native.calls, script.calls);
        } else {
            EXPECT_EQ(native.calls.size(), 2 * script.calls.size());
        }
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
    first->answer = vlm::Variant(int32_t{0});
    message->full = NewDataObject();
    const std::u16string code = CheckRule(u"Retval = F1.Check($_vlm_globals, message.Subject);");
    ASSERT_TRUE(vlm::ReadCheckRuleScript(code).has_value());
    engine->put_Code(vlm::Bstr(code).Get());
    engine->PutItemInfo(vlm::Bstr(u"$_vlm_globals").Get(), 6, static_cast<ICheckRunFilter*>(first.Get()),
                        nullptr);
    vlm::ScriptRunner runner(message.Get(), nullptr, nullptr);
    const struct {
        IDispatch* filter;
        LONG result;
    } runs[] = {{static_cast<ICheckRunFilter*>(first.Get()), 1},
                {static_cast<ICheckRunOtherFilter*>(other.Get()), 0},
                {static_cast<ICheckRunFilter*>(first.Get()), 1}};
    for (const auto& r : runs) {
        engine->PutItemInfo(vlm::Bstr(u"F1").Get(), 6, r.filter, nullptr);
        vlm::Variant read;
        ASSERT_EQ(runner.Run(engine.Get(), read.Get()), S_OK) << vlm::WideToAnsi(engine->LastError());
        EXPECT_EQ(message->ResultNumber(), r.result);
    }
    EXPECT_EQ(first->calls.size(), 2u);
    EXPECT_EQ(other->checks, 1);
    EXPECT_EQ(other->refusals, 0);
}

} // namespace check_rule_run_test
