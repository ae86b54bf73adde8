// A processing script that only calls its components' items runs without the script
// (RunProcessingScript). Every such run must do what the host's engine does when it runs the script: the
// same calls in the same order with the same arguments, the same Result, and a failure with the same text.
#include "engine/ProcessingRun.h"
#include "engine/RuleScript.h"
#include "engine/ScriptRun.h"
#include "engine/tests/ExecuterTestObjects.h"
#include "host/script/ScriptEngine.h"
#include "host/tests/script/ExecuterHostTestObjects.h"
#include "platform/com/ComError.h"
#include "platform/com/DispatchImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace processing_run_test {
namespace {

// The calls the components of a processing rule get from its script.
struct IRunPart : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("3F7C2A91-5D4E-4B6A-9C1F-8E2D7B5A4C10");
    virtual HRESULT Parse(VARIANT source, IDispatch* variable, LONG* result) = 0;
    virtual HRESULT Parse2(IDispatch* data, IDispatch* variable, LONG* result) = 0;
    virtual HRESULT Take(VARIANT a, VARIANT b, VARIANT c, VARIANT d, LONG* result) = 0;
    virtual HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) = 0;
    virtual HRESULT Execute(LONG* result) = 0;
    virtual HRESULT get_Message(IKVBMessage** message) = 0;
    virtual HRESULT put_Message(IKVBMessage* message) = 0;

protected:
    ~IRunPart() = default;
};

// A writer of another kind: the same members under other ids.
struct IOtherPart : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("3F7C2A91-5D4E-4B6A-9C1F-8E2D7B5A4C11");
    virtual HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) = 0;
    virtual HRESULT Execute(LONG* result) = 0;
    virtual HRESULT put_Message(IKVBMessage* message) = 0;

protected:
    ~IOtherPart() = default;
};

} // namespace
} // namespace processing_run_test

template <> struct vlm::DispatchTable<processing_run_test::IOtherPart> {
    using I = processing_run_test::IOtherPart;
    static constexpr DispatchMember members[] = {
        DispMethod<&I::AddVariable>("AddVariable", 14),
        DispMethod<&I::Execute>("Execute", 15),
        DispPut<&I::put_Message>("Message", 16),
    };
};

template <> struct vlm::DispatchTable<processing_run_test::IRunPart> {
    using I = processing_run_test::IRunPart;
    static constexpr DispatchMember members[] = {
        DispMethod<&I::Parse>("Parse", 1),      DispMethod<&I::Parse2>("Parse2", 2),
        DispMethod<&I::Take>("Take", 3),        DispMethod<&I::AddVariable>("AddVariable", 4),
        DispMethod<&I::Execute>("Execute", 5),  DispGet<&I::get_Message>("Message", 6),
        DispPut<&I::put_Message>("Message", 6),
    };
};

namespace processing_run_test {
namespace {

const std::u16string kPrologue = u"message.Result = 0;\nvar Stopped = false;\nvar Retval = true;\n"
                                 u"message.Parse();\nfunction ExecuteRule()\n{";
const std::u16string kEpilogue = u"return Retval;\n}\nif(!ExecuteRule()) message.Result = 1;";

std::u16string Rule(const std::vector<std::u16string>& guards) {
    std::u16string code = kPrologue;
    for (const std::u16string& statements : guards)
        code += u"if(!Stopped && Retval)\n{" + statements + u"}";
    return code + kEpilogue;
}

std::u16string Text(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

ComPtr<IUnknown> IdentityOf(IUnknown* object) {
    ComPtr<IUnknown> identity;
    if (object)
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.ReleaseAndGetAddressOf()));
    return identity;
}

// Names what a run passes: the objects it knows by their roles, the script objects by the order they were
// first seen, and values by their type and contents.
class Roles {
public:
    void Name(IUnknown* object, const std::string& role) { roles_[IdentityOf(object).Get()] = role; }

    std::string Describe(IUnknown* object) {
        ComPtr<IUnknown> identity = IdentityOf(object);
        if (!identity)
            return "null";
        auto it = roles_.find(identity.Get());
        if (it != roles_.end())
            return it->second;
        ComPtr<IDispatchEx> script;
        if (FAILED(QueryInterfaceTo(object, script)) || !script)
            return "dispatch";
        held_.push_back(identity);
        return roles_[identity.Get()] = "object#" + std::to_string(held_.size());
    }

    std::string Describe(const VARIANT& value) {
        switch (value.vt) {
        case VT_BSTR:
            return "'" + vlm::WideToAnsi(Text(value.bstrVal)) + "'";
        case VT_I4:
            return "i4 " + std::to_string(value.lVal);
        case VT_R8:
            return "r8 " + std::to_string(value.dblVal) + (std::signbit(value.dblVal) ? " negative" : "");
        case VT_BOOL:
            return value.boolVal ? "true" : "false";
        case VT_DISPATCH:
            return Describe(value.pdispVal);
        default:
            return "vt " + std::to_string(value.vt);
        }
    }

private:
    std::map<IUnknown*, std::string> roles_;
    std::vector<ComPtr<IUnknown>> held_; // keeps the identities named above from being reused
};

// A script variable's "value", as the components read and write it.
HRESULT ValueOf(IDispatch* variable, bool put, VARIANT* value) {
    ComPtr<IDispatchEx> object;
    if (!variable || FAILED(QueryInterfaceTo(variable, object)) || !object)
        return E_FAIL;
    DISPID id = DISPID_UNKNOWN;
    vlm::Bstr name(u"value");
    if (FAILED(object->GetDispID(name.Get(), fdexNameEnsure, &id)))
        return E_FAIL;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{value, put ? &named : nullptr, put ? 1u : 0u, put ? 1u : 0u};
    return object->InvokeEx(id, LOCALE_SYSTEM_DEFAULT, put ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYGET,
                            &params, put ? nullptr : value, nullptr, nullptr);
}

// A component that notes each call with its arguments, stores what it parses in its variable as a parser
// does, and names the values of the variables handed to it when it executes, as a writer does.
class RunPart final : public vlm::ComClass<RunPart, vlm::DispatchImpl<IRunPart>> {
public:
    HRESULT Parse(VARIANT source, IDispatch* variable, LONG* result) override {
        Note("Parse(" + roles->Describe(source) + ", " + roles->Describe(variable) + ")");
        vlm::Variant found(source.vt == VT_BSTR ? Text(source.bstrVal) : u"(not a text)");
        ValueOf(variable, true, found.Get());
        return Answer("Parse", result);
    }
    HRESULT Parse2(IDispatch* data, IDispatch* variable, LONG* result) override {
        Note("Parse2(" + roles->Describe(data) + ", " + roles->Describe(variable) + ")");
        vlm::Variant found;
        VariantCopy(found.Get(), parsed.Get());
        ValueOf(variable, true, found.Get());
        return Answer("Parse2", result);
    }
    HRESULT Take(VARIANT a, VARIANT b, VARIANT c, VARIANT d, LONG* result) override {
        Note("Take(" + roles->Describe(a) + ", " + roles->Describe(b) + ", " + roles->Describe(c) + ", " +
             roles->Describe(d) + ")");
        return Answer("Take", result);
    }
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        Note("AddVariable('" + vlm::WideToAnsi(Text(name)) + "', " + roles->Describe(variable) + ")");
        added.emplace_back(vlm::WideToAnsi(Text(name)), variable);
        return Answer("AddVariable", result);
    }
    HRESULT Execute(LONG* result) override {
        std::string values;
        for (const auto& [name, variable] : added) {
            vlm::Variant value;
            ValueOf(variable.Get(), false, value.Get());
            values += (values.empty() ? "" : ", ") + name + "=" + roles->Describe(*value.Get());
        }
        ComPtr<IKVBRule> rule;
        if (watched && SUCCEEDED(watched->get_ProcessedRule(rule.ReleaseAndGetAddressOf())) && rule)
            values += (values.empty() ? "" : ", ") + std::string("for its rule");
        Note("Execute(" + values + ")");
        return Answer("Execute", result);
    }
    HRESULT get_Message(IKVBMessage** message) override {
        *message = nullptr;
        return S_OK;
    }
    HRESULT put_Message(IKVBMessage* message) override {
        Note("Message = " + roles->Describe(message));
        return Answer("Message", nullptr);
    }

    std::string name;
    std::vector<std::string>* log = nullptr;
    Roles* roles = nullptr;
    vlm::Variant parsed{u"from data"}; // what Parse2 stores
    IKVBMessage* watched = nullptr;    // whose ProcessedRule Execute names
    std::string failing;               // the member that fails
    HRESULT failure = E_FAIL;          // with this code
    bool failureDescribed = true;      // and its error info
    std::vector<std::pair<std::string, ComPtr<IDispatch>>> added;

private:
    void Note(const std::string& call) { log->push_back(name + "." + call); }
    HRESULT Answer(const std::string& member, LONG* result) {
        if (result)
            *result = 1;
        if (member != failing)
            return S_OK;
        return failureDescribed ? vlm::ReportError(u"RunPart", u"The part cannot go on", failure) : failure;
    }
};

class OtherPart final : public vlm::ComClass<OtherPart, vlm::DispatchImpl<IOtherPart>> {
public:
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        log->push_back(this->name + ".AddVariable('" + vlm::WideToAnsi(Text(name)) + "', " +
                       roles->Describe(variable) + ")");
        *result = 1;
        return S_OK;
    }
    HRESULT Execute(LONG* result) override {
        log->push_back(name + ".Execute()");
        *result = 1;
        return S_OK;
    }
    HRESULT put_Message(IKVBMessage* message) override {
        log->push_back(name + ".Message = " + roles->Describe(message));
        if (during)
            std::exchange(during, nullptr)();
        return S_OK;
    }

    std::string name;
    std::vector<std::string>* log = nullptr;
    Roles* roles = nullptr;
    std::function<void()> during; // called once, from the put of Message
};

// An object the run only passes on: the global variables, a variable item.
class PlainObject final : public vlm::ComClass<PlainObject, vlm::DispatchImpl<IKVBSession>> {
public:
    HRESULT get_InternalFlags(LONG*) override { return E_NOTIMPL; }
    HRESULT put_InternalFlags(LONG) override { return E_NOTIMPL; }
};

struct Failing {
    std::string part; // empty: none fails
    std::string member;
    HRESULT failure = E_FAIL;
    bool described = true;
};

struct Case {
    const char* name;
    std::vector<std::u16string> guards;
    std::vector<std::pair<std::u16string, std::u16string>> handOvers; // script, variable
    bool taken;                                                       // run without the script
    bool fails;                                                       // the run fails
    Failing failing = {};
    std::vector<std::u16string> declarations = {}; // put_Variable texts
    bool globals = true;                           // "$_vlm_globals" is an item
    bool parsable = true;                          // the message has a text to parse
};

struct Outcome {
    bool taken = true;             // every run was made without the script
    std::vector<HRESULT> hr;       // each message's run
    std::vector<std::string> runs; // each run's error, Result and parses
    std::vector<std::string> log;  // every call of every run
};

// Messages each case runs over, one engine for all as a prepared rule set has.
constexpr int kMessages = 3;

// The case's rule in a new engine with the parts P1, P2 and W registered as a rule's components register,
// and "OrderVar" as a global variable's item, run over kMessages messages, each registered for its run as
// the executer item registers its own: by the engine, or without the script.
Outcome RunCase(const Case& c, bool direct, const VARIANT* parsed = nullptr,
                IKVBRule* processedRule = nullptr) {
    Outcome out;
    Roles roles;
    ComPtr<CKVBScriptEngine> engine;
    vlm::CreateObject(engine);
    engine->SetProcessedRule(processedRule);
    const std::u16string code = Rule(c.guards);
    engine->put_Code(vlm::Bstr(code).Get());
    for (const std::u16string& declaration : c.declarations)
        engine->put_Variable(vlm::Bstr(declaration).Get());
    std::vector<ComPtr<RunPart>> parts;
    for (const char* name : {"P1", "P2", "W"}) {
        ComPtr<RunPart> part;
        vlm::CreateObject(part);
        part->name = name;
        part->log = &out.log;
        part->roles = &roles;
        if (parsed)
            VariantCopy(part->parsed.Get(), parsed);
        if (c.failing.part == name) {
            part->failing = c.failing.member;
            part->failure = c.failing.failure;
            part->failureDescribed = c.failing.described;
        }
        roles.Name(static_cast<IRunPart*>(part.Get()), name);
        engine->PutItemInfo(vlm::Bstr(vlm::AnsiToWide(name)).Get(),
                            SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE, static_cast<IRunPart*>(part.Get()),
                            nullptr);
        parts.push_back(part);
    }
    for (const auto& [script, variable] : c.handOvers)
        engine->put_Variable2(vlm::Bstr(script).Get(), vlm::Bstr(variable).Get(), vlm::Bstr(variable).Get(),
                              nullptr);
    ComPtr<PlainObject> globals, orderVar;
    vlm::CreateObject(globals);
    vlm::CreateObject(orderVar);
    roles.Name(globals.Get(), "globals");
    roles.Name(orderVar.Get(), "OrderVar");
    if (c.globals)
        engine->PutItemInfo(vlm::Bstr(u"$_vlm_globals").Get(), SCRIPTITEM_ISVISIBLE, globals.Get(), nullptr);
    engine->PutItemInfo(vlm::Bstr(u"OrderVar").Get(), SCRIPTITEM_ISVISIBLE, orderVar.Get(), nullptr);
    std::optional<vlm::ProcessingRuleScript> read = vlm::ReadProcessingRuleScript(code);
    EXPECT_TRUE(read.has_value());
    const auto shape = read ? std::make_shared<const vlm::ProcessingRuleScript>(std::move(*read)) : nullptr;

    for (int i = 0; i < kMessages; ++i) {
        ComPtr<ExecuterTestMessage> message;
        vlm::CreateObject(message);
        if (c.parsable)
            message->full = NewDataObject();
        message->subject = u"Order " + vlm::AnsiToWide(std::to_string(7 + i));
        message->result = vlm::Variant(int32_t{5});
        roles.Name(static_cast<IKVBMessage*>(message.Get()), "message");
        if (message->full)
            roles.Name(message->full.Get(), "full");
        for (const ComPtr<RunPart>& part : parts)
            part->watched = message.Get();
        message->GenerateScript(engine.Get(), 0);

        SetErrorInfo(0, nullptr);
        HRESULT hr = S_OK;
        const bool taken = direct && shape && vlm::RunProcessingScript(engine.Get(), shape, hr);
        if (!taken)
            hr = engine->Execute();
        out.taken = out.taken && taken;
        std::u16string error;
        ComPtr<IErrorInfo> info;
        if (FAILED(hr) && GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
            vlm::Bstr description;
            info->GetDescription(description.ReleaseAndGetAddressOf());
            error = std::u16string(description.View());
        }
        out.hr.push_back(hr);
        out.runs.push_back("error '" + vlm::WideToAnsi(error) + "', Result " +
                           std::to_string(message->ResultNumber()) + ", parses " +
                           std::to_string(message->parses));
        EXPECT_FALSE(message->processedRule) << "the rule is the message's while the run lasts";
        engine->PutItemInfo(vlm::Bstr(u"message").Get(), 0, nullptr, nullptr);
    }
    engine->Close();
    return out;
}

const std::u16string kExcelRule1 = u"P1.Parse2(message.Message,Order);";
const std::u16string kExcelRule2 = u"P2.Parse(message.Subject,Sender);";
const std::u16string kExcelRule3 = u"W.Message = message;\r\nW.Execute();";
const std::vector<std::pair<std::u16string, std::u16string>> kExcelHandOvers = {
    {u"P1", u"Order"}, {u"P2", u"Sender"}, {u"W", u"Order"}, {u"W", u"Sender"}};

TEST(ProcessingRun, GivesWhatTheScriptGives) {
    const Case cases[] = {
        {"parsers and a writer", {kExcelRule1, kExcelRule2, kExcelRule3}, kExcelHandOvers, true, false},
        {"a database writer's fragment",
         {u"P1.Parse(message.Subject,Order);",
          u"W.AddVariable(\"p1\",p1);W.AddVariable(\"Order\",Order);W.Message = message;W.Execute();"},
         {{u"P1", u"Order"}, {u"W", u"p1"}},
         true,
         false},
        {"literals, the globals, a variable item and the message",
         {u"P1.Take($_vlm_globals, message, 12, \"text\");P1.Take(OrderVar,\"\",0,P2);"},
         {},
         true,
         false},
        {"a declaration without a value passes undefined",
         {u"P1.Take(Loose,Order,message.Subject,1);"},
         {{u"P1", u"Order"}},
         true,
         false,
         {},
         {u"Loose"}},
        {"a hand-over to an item that is not there",
         {kExcelRule2},
         {{u"Nobody", u"Sender"}, {u"P2", u"Sender"}},
         true,
         false},
        {"a writer that fails ends the run",
         {kExcelRule1, kExcelRule3, kExcelRule2},
         kExcelHandOvers,
         true,
         true,
         {"W", "Execute"}},
        {"a failure without error info is named by its code and member",
         {kExcelRule1, kExcelRule3, kExcelRule2},
         kExcelHandOvers,
         true,
         true,
         {"W", "Execute", E_NOTIMPL, false}},
        {"a failing put of the message",
         {kExcelRule3},
         kExcelHandOvers,
         true,
         true,
         {"W", "Message", DISP_E_TYPEMISMATCH, false}},
        {"a parser that fails midway",
         {kExcelRule1, kExcelRule2, kExcelRule3},
         kExcelHandOvers,
         true,
         true,
         {"P2", "Parse"}},
        {"a failing hand-over leaves the run going",
         {kExcelRule2, kExcelRule3},
         kExcelHandOvers,
         true,
         false,
         {"W", "AddVariable"}},
        {"a member read that fails",
         {u"P1.Parse(message.BodyObject,Order);", kExcelRule3},
         kExcelHandOvers,
         true,
         true},
        {"a message that cannot parse", {kExcelRule2}, {{u"P2", u"Sender"}}, true, true, {}, {}, true, false},
        {"a variable missing",
         {kExcelRule2, u"P1.Parse(message.Subject,Missing);", kExcelRule3},
         kExcelHandOvers,
         false,
         true},
        {"no globals", {u"P1.Take($_vlm_globals,1,2,3);"}, {}, false, true, {}, {}, false},
        {"a method the item does not have",
         {kExcelRule2, u"P1.Nothing();"},
         {{u"P2", u"Sender"}},
         false,
         true},
        {"a call on an item that is not there", {u"Q.Execute();"}, {}, false, true},
        {"a member read that is a method",
         {u"P1.Parse(message.Parse,Order);"},
         {{u"P1", u"Order"}},
         false,
         false},
        {"a declaration with a value", {kExcelRule2}, {{u"P2", u"Sender"}}, false, false, {}, {u"Count = 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome script = RunCase(c, false), direct = RunCase(c, true);
        EXPECT_EQ(direct.taken, c.taken);
        EXPECT_EQ(direct.hr, script.hr);
        EXPECT_EQ(direct.runs, script.runs);
        EXPECT_EQ(direct.log, script.log);
        for (HRESULT hr : script.hr)
            EXPECT_EQ(FAILED(hr), c.fails);
    }
}

// What a parser stores in a script variable comes back to the writer as the script keeps it, not as stored.
TEST(ProcessingRun, AVariableKeepsAValueAsTheScriptKeepsIt) {
    const Case excel{"", {kExcelRule1, kExcelRule3}, kExcelHandOvers, true, false};
    VARIANT small;
    VariantInit(&small);
    small.vt = VT_I2;
    small.iVal = 7;
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    VARIANT code;
    VariantInit(&code);
    code.vt = VT_ERROR;
    code.scode = E_FAIL;
    VARIANT noText;
    VariantInit(&noText);
    noText.vt = VT_BSTR;
    VARIANT noObject;
    VariantInit(&noObject);
    noObject.vt = VT_DISPATCH;
    const struct {
        const char* name;
        vlm::Variant value;
    } values[] = {
        {"a whole double", vlm::Variant(3.0)},
        {"a fraction", vlm::Variant(2.5)},
        {"minus zero", vlm::Variant(-0.0)},
        {"beyond 32 bits", vlm::Variant(4294967296.0)},
        {"a short", vlm::Variant(small)},
        {"a boolean", vlm::Variant(true)},
        {"a missing argument", vlm::Variant(missing)},
        {"an error code", vlm::Variant(code)},
        {"a null text", vlm::Variant(noText)},
        {"a null object", vlm::Variant(noObject)},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        const Outcome script = RunCase(excel, false, v.value.Get()),
                      direct = RunCase(excel, true, v.value.Get());
        EXPECT_TRUE(direct.taken);
        EXPECT_EQ(direct.log, script.log);
    }
}

// The engine of a rule's processing names that rule as the message's ProcessedRule while its run lasts.
TEST(ProcessingRun, TheMessageNamesTheProcessedRuleWhileTheRunLasts) {
    const Case excel{"", {kExcelRule1, kExcelRule3}, kExcelHandOvers, true, false};
    ComPtr<ExecuterTestRule> rule;
    ASSERT_EQ(vlm::CreateObject(rule), S_OK);
    const Outcome script = RunCase(excel, false, nullptr, rule.Get()),
                  direct = RunCase(excel, true, nullptr, rule.Get());
    EXPECT_TRUE(direct.taken);
    EXPECT_EQ(direct.log, script.log);
    ASSERT_FALSE(script.log.empty());
    EXPECT_NE(script.log.back().find("for its rule"), std::string::npos) << script.log.back();
}

// One engine run over a message after each of a series of changes, as a rule set's engine is between
// messages: what a run without the script kept from the runs before must never stand for what changed.
class Series {
public:
    // Each step changes the engine (direct tells which way it runs) and runs one message.
    struct Step {
        const char* name;
        std::function<void(Series&, bool direct)> change;
        bool taken;
    };

    static constexpr char16_t kCode[] = u"P1.Parse(message.Subject,Order);";

    explicit Series(bool direct) : direct_(direct) {
        vlm::CreateObject(engine);
        SetScript({kCode, u"P2.Take(Loose,Order,1,\"x\");", kExcelRule3});
        engine->put_Variable(vlm::Bstr(u"Loose").Get());
        for (const char16_t* script : {u"P1", u"W", u"Nobody"})
            HandOver(script, u"Order");
        for (const char* name : {"P1", "P2", "W"})
            Register(name, name);
        vlm::CreateObject(globals_);
        engine->PutItemInfo(vlm::Bstr(u"$_vlm_globals").Get(), SCRIPTITEM_ISVISIBLE, globals_.Get(), nullptr);
    }
    ~Series() { engine->Close(); }

    // The code the engine holds and the script a run without it is given.
    void SetScript(const std::vector<std::u16string>& guards) {
        const std::u16string code = Rule(guards);
        engine->put_Code(vlm::Bstr(code).Get());
        std::optional<vlm::ProcessingRuleScript> read = vlm::ReadProcessingRuleScript(code);
        ASSERT_TRUE(read.has_value());
        script_ = std::make_shared<const vlm::ProcessingRuleScript>(std::move(*read));
    }
    void UseScript(const std::vector<std::u16string>& guards) {
        std::optional<vlm::ProcessingRuleScript> read = vlm::ReadProcessingRuleScript(Rule(guards));
        ASSERT_TRUE(read.has_value());
        script_ = std::make_shared<const vlm::ProcessingRuleScript>(std::move(*read));
    }
    // The engine emptied and given guards as its code, with the declarations and hand-overs it had.
    void Rebuild(const std::vector<std::u16string>& guards) {
        engine->InitNew();
        SetScript(guards);
        engine->put_Variable(vlm::Bstr(u"Loose").Get());
        for (const char16_t* script : {u"P1", u"W", u"Nobody"})
            HandOver(script, u"Order");
        HandOver(u"P2", u"Extra");
    }
    void HandOver(const char16_t* script, const char16_t* variable) {
        engine->put_Variable2(vlm::Bstr(script).Get(), vlm::Bstr(variable).Get(), vlm::Bstr(variable).Get(),
                              nullptr);
    }
    // A new part registered under item, named role in the log.
    void Register(const char* item, const std::string& role) {
        ComPtr<RunPart> part;
        vlm::CreateObject(part);
        part->name = role;
        part->log = &log;
        part->roles = &roles_;
        roles_.Name(static_cast<IRunPart*>(part.Get()), role);
        engine->PutItemInfo(vlm::Bstr(vlm::AnsiToWide(item)).Get(),
                            SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE, static_cast<IRunPart*>(part.Get()),
                            nullptr);
        held_.push_back(static_cast<IRunPart*>(part.Get()));
    }
    ComPtr<OtherPart> RegisterOther(const char* item, const std::string& role) {
        ComPtr<OtherPart> part;
        vlm::CreateObject(part);
        part->name = role;
        part->log = &log;
        part->roles = &roles_;
        roles_.Name(static_cast<IOtherPart*>(part.Get()), role);
        engine->PutItemInfo(vlm::Bstr(vlm::AnsiToWide(item)).Get(),
                            SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE, static_cast<IOtherPart*>(part.Get()),
                            nullptr);
        held_.push_back(static_cast<IOtherPart*>(part.Get()));
        return part;
    }

    // Runs one message: whether it ran without the script, and its outcome and calls in the log.
    bool Run() {
        ComPtr<ExecuterTestMessage> message;
        vlm::CreateObject(message);
        message->full = NewDataObject();
        message->subject = u"Order " + vlm::AnsiToWide(std::to_string(++messages_));
        roles_.Name(static_cast<IKVBMessage*>(message.Get()), "message");
        message->GenerateScript(engine.Get(), 0);
        SetErrorInfo(0, nullptr);
        HRESULT hr = S_OK;
        const bool taken = direct_ && vlm::RunProcessingScript(engine.Get(), script_, hr);
        if (!taken)
            hr = engine->Execute();
        engine->PutItemInfo(vlm::Bstr(u"message").Get(), 0, nullptr, nullptr);
        log.push_back("hr " + std::to_string(hr) + ", Result " + std::to_string(message->ResultNumber()));
        return taken;
    }

    // The script run without it, as from inside a run.
    bool RunInside(HRESULT& hr) { return vlm::RunProcessingScript(engine.Get(), script_, hr); }

    ComPtr<CKVBScriptEngine> engine;
    std::vector<std::string> log;

private:
    bool direct_;
    Roles roles_;
    ComPtr<PlainObject> globals_;
    std::vector<ComPtr<IDispatch>> held_;
    std::shared_ptr<const vlm::ProcessingRuleScript> script_;
    int messages_ = 0;
};

TEST(ProcessingRun, WhatChangedBetweenRunsIsNeverTakenFromTheRunsBefore) {
    static const std::vector<std::u16string> kOtherScript = {u"P2.Take(Order,message,2,Extra);", kExcelRule3};
    using Step = Series::Step;
    const Step steps[] = {
        {"the first run", [](Series&, bool) {}, true},
        {"the same again", [](Series&, bool) {}, true},
        {"an item with another object", [](Series& s, bool) { s.Register("P1", "P1 again"); }, true},
        {"an item with an object of another kind", [](Series& s, bool) { s.RegisterOther("W", "W2"); }, true},
        {"an item withdrawn",
         [](Series& s, bool) { s.engine->PutItemInfo(vlm::Bstr(u"P2").Get(), 0, nullptr, nullptr); }, false},
        {"the item registered again", [](Series& s, bool) { s.Register("P2", "P2 again"); }, true},
        {"a missing hand-over's item registered", [](Series& s, bool) { s.Register("Nobody", "Nobody"); },
         true},
        {"an item named as a declaration", [](Series& s, bool) { s.Register("Loose", "Loose"); }, true},
        {"a hand-over added", [](Series& s, bool) { s.HandOver(u"P2", u"Extra"); }, true},
        {"another script",
         [](Series& s, bool direct) {
             if (direct)
                 s.UseScript(kOtherScript);
             else
                 s.Rebuild(kOtherScript);
         },
         true},
        // The direct engine's code becomes the other script too, as the script it falls back to.
        {"a declaration with a value",
         [](Series& s, bool direct) {
             if (direct)
                 s.Rebuild(kOtherScript);
             s.engine->put_Variable(vlm::Bstr(u"Count = 3").Get());
         },
         false},
    };
    Series script(false), direct(true);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(script, false);
        step.change(direct, true);
        script.log.clear();
        direct.log.clear();
        EXPECT_FALSE(script.Run());
        EXPECT_EQ(direct.Run(), step.taken);
        EXPECT_EQ(direct.log, script.log);
    }
}

// What one engine's runs kept is never another's, though they run the same script.
TEST(ProcessingRun, EachEngineRunsWithItsOwnItems) {
    Series first(true), second(true);
    second.Register("P1", "P1 of the second");
    for (Series* series : {&first, &second, &first}) {
        series->log.clear();
        EXPECT_TRUE(series->Run());
        ASSERT_FALSE(series->log.empty());
    }
    EXPECT_EQ(first.log.front(), "P1.AddVariable('Order', object#2)");
    EXPECT_EQ(second.log.front(), "P1 of the second.AddVariable('Order', object#1)");
}

} // namespace
} // namespace processing_run_test

namespace processing_run_test {
namespace {

// A run made from inside another of the same engine resolves on its own, and leaves the outer run and the
// next ones what they resolved.
TEST(ProcessingRun, ARunInsideARunOfTheSameEngineLeavesItsResolutionAlone) {
    Series series(true);
    HRESULT inner = E_FAIL;
    bool innerTaken = false;
    series.RegisterOther("W", "W2")->during = [&] { innerTaken = series.RunInside(inner); };
    const auto executes = [&] { return std::ranges::count(series.log, std::string("W2.Execute()")); };
    EXPECT_TRUE(series.Run());
    EXPECT_TRUE(innerTaken);
    EXPECT_EQ(inner, S_OK);
    EXPECT_EQ(executes(), 2);
    EXPECT_EQ(series.log.back(), "hr 0, Result 0");
    series.log.clear();
    EXPECT_TRUE(series.Run());
    EXPECT_EQ(executes(), 1);
    EXPECT_EQ(series.log.back(), "hr 0, Result 0");
}

// The shape of an engine's script is known by the engine's code version while its code stays as it is;
// every change of the code is read again, though the runs before read the version it had.
TEST(ProcessingRun, TheShapeOfAnEngineWhoseCodeChangedIsReadAgain) {
    ComPtr<CKVBScriptEngine> engine;
    ASSERT_EQ(vlm::CreateObject(engine), S_OK);
    const auto shape = [&] {
        vlm::PlainRuleEngines engines; // as an executer item has for each message
        return std::make_pair(engines.IsPlain(0, engine.Get()), engines.Processing(0, engine.Get()));
    };
    engine->put_Code(vlm::Bstr(Rule({})).Get());
    EXPECT_TRUE(shape().first);
    EXPECT_TRUE(shape().first);

    engine->InitNew();
    engine->put_Code(vlm::Bstr(Rule({kExcelRule2})).Get());
    const auto processing = shape();
    EXPECT_FALSE(processing.first);
    ASSERT_TRUE(processing.second);
    EXPECT_EQ(processing.second->statements.size(), 1u);
    EXPECT_EQ(shape().second, processing.second);

    engine->put_Code(vlm::Bstr(u"\nP1.Execute();").Get());
    EXPECT_FALSE(shape().first);
    EXPECT_FALSE(shape().second);
    engine->Close();
}

} // namespace
} // namespace processing_run_test
