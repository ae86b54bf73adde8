/*
 * Runs a rule script engine over one message and hands back the Result that message ends with.
 * ScriptRunner lends the engine the message, the debugger and the variables, runs it and withdraws
 * them; for the plain rule script TryPlainRule sets and parses the message without the engine.
 * PlainRuleEngines tells which shape an engine's script has: it looks in its own list by index,
 * then in a process-wide table by code version, then by text. That table is shared between threads
 * under one mutex, while a runner and a list have no lock of their own.
 */
#include "engine/ScriptRun.h"

#include "engine/ProcessingRun.h"
#include "engine/RuleScript.h"
#include "engine/ScriptRunParts.h"
#include "platform/com/Bstr.h"

#include <mutex>
#include <unordered_map>

namespace vlm {
namespace {

// The variables' method id under name; DISPID_UNKNOWN when they have none.
DISPID MethodId(IDispatch* variables, const char16_t* name) {
    Bstr method(name);
    LPOLESTR names[] = {method.Get()};
    // The lookup's outcome is not checked: an id left at this value is what CallWithEngine takes
    // as "no such method".
    DISPID id = DISPID_UNKNOWN;
    if (method.Get())
        variables->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

// The variables' Register or UnRegister method, called with the engine.
void CallWithEngine(IDispatch* variables, DISPID method, IKVBScriptEngine* engine) {
    if (method == DISPID_UNKNOWN)
        return;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_DISPATCH;
    // The engine is lent without an AddRef, so the argument must not be cleared after the call:
    // that would release a reference nobody took.
    argument.pdispVal = engine;
    DISPPARAMS params{&argument, nullptr, 1, 0};
    variables->Invoke(method, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                      nullptr);
}

ComPtr<IUnknown> FullMessageOf(IKVBMessage* message) {
    ComPtr<IKVBDataObject> full;
    message->get_FullMessageObject(full.ReleaseAndGetAddressOf());
    // COM promises one pointer per object for IUnknown alone, so Run can compare what this returns
    // before and after a run.
    ComPtr<IUnknown> identity;
    if (full)
        full.As(identity);
    return identity;
}

// The names a run withdraws its items by, made once: every message makes two runners.
const Bstr& MessageItemName() {
    static const Bstr name(u"message");
    return name;
}
const Bstr& DebugItemName() {
    static const Bstr name(u"debug");
    return name;
}

} // namespace

bool IsRuleSuccess(const VARIANT& result) {
    // An empty variant converts to the number 0 and would pass for success without this test.
    if (result.vt == VT_EMPTY)
        return false;
    VARIANT number;
    VariantInit(&number);
    // The number 0 and the text "0" both give true; 1 gives false, and so does a text such as
    // "abc", whose conversion fails.
    const bool zero = SUCCEEDED(VariantChangeType(&number, &result, 0, VT_I4)) && number.lVal == 0;
    VariantClear(&number);
    return zero;
}

namespace {

// The shapes of the script texts met so far, by text, and by the code version of an engine that numbers its
// code (IKVBScriptRunParts::CodeVersion), whose text is then not read again.
class KnownShapes {
public:
    // Rule sets hold a few scripts each; a process that loads rule sets again and again starts over.
    static constexpr std::size_t kMaxShapes = 512;

    std::shared_ptr<const PlainRuleEngines::Shape> ShapeOf(std::uint64_t version) {
        std::lock_guard lock(mutex_);
        auto it = versions_.find(version);
        return it == versions_.end() ? nullptr : it->second;
    }

    void Remember(std::uint64_t version, std::shared_ptr<const PlainRuleEngines::Shape> shape) {
        std::lock_guard lock(mutex_);
        // Dropping the whole table costs later lookups a new read and nothing else: holders of a
        // shape keep it through their shared_ptr.
        if (versions_.size() >= kMaxShapes)
            versions_.clear();
        // When two threads read the same version at once, the first entry stays and the second is
        // dropped.
        versions_.emplace(version, std::move(shape));
    }

    std::shared_ptr<const PlainRuleEngines::Shape> ShapeOf(std::u16string_view code) {
        std::lock_guard lock(mutex_);
        auto it = shapes_.find(code);
        if (it != shapes_.end())
            return it->second;
        // The text is read with the mutex held, so threads that meet a new text together read it
        // once; the others wait and find the entry.
        auto shape = std::make_shared<PlainRuleEngines::Shape>();
        shape->plain = IsPlainRuleScript(code);
        // A plain script is not tried as a processing script, so a shape has at most one of the
        // two set.
        if (!shape->plain)
            if (std::optional<ProcessingRuleScript> processing = ReadProcessingRuleScript(code))
                shape->processing = std::make_shared<const ProcessingRuleScript>(std::move(*processing));
        if (shapes_.size() >= kMaxShapes)
            shapes_.clear();
        shapes_.emplace(code, shape);
        return shape;
    }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const noexcept {
            return std::hash<std::u16string_view>{}(text);
        }
    };
    std::mutex mutex_;
    std::unordered_map<std::u16string, std::shared_ptr<const PlainRuleEngines::Shape>, TextHash,
                       std::equal_to<>>
        shapes_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const PlainRuleEngines::Shape>> versions_;
};

// Never destroyed: executer items may read shapes while the process ends.
KnownShapes& Known() {
    static KnownShapes* known = new KnownShapes;
    return *known;
}

} // namespace

namespace {

std::shared_ptr<const PlainRuleEngines::Shape> ShapeOf(IKVBScriptEngine* engine) {
    // Neither plain nor processing: the answer for an engine that is missing or whose code cannot
    // be read, which leaves it to the ordinary run.
    static const auto none = std::make_shared<const PlainRuleEngines::Shape>();
    if (!engine)
        return none;
    ComPtr<IKVBScriptRunParts> numbered;
    std::uint64_t version = 0;
    if (SUCCEEDED(QueryInterfaceTo(engine, numbered)) && numbered) {
        version = numbered->CodeVersion();
        if (auto shape = Known().ShapeOf(version))
            return shape;
    }
    Bstr code;
    if (FAILED(engine->get_Code(code.ReleaseAndGetAddressOf())))
        return none;
    auto shape = Known().ShapeOf(code.View());
    // The version was taken before the code was read. If it has changed since, the text may belong
    // to either version, so the shape is not filed under the number.
    if (numbered && numbered->CodeVersion() == version)
        Known().Remember(version, shape);
    return shape;
}

} // namespace

const PlainRuleEngines::Shape& PlainRuleEngines::Check(std::size_t index, IKVBScriptEngine* engine) {
    // The entry holds a reference to its engine, so an equal address means the same engine and not
    // a new one in its place. Code changed within that engine goes unnoticed here until Forget.
    if (index < checked_.size() && checked_[index].engine.Get() == engine)
        return *checked_[index].shape;
    if (checked_.size() <= index)
        checked_.resize(index + 1);
    checked_[index] = {engine, ShapeOf(engine)};
    return *checked_[index].shape;
}

ScriptRunner::ScriptRunner(IKVBMessage* message, IKVBDebugger* debugger, IDispatch* variables)
    : message_(message), variables_(variables) {
    if (message)
        QueryInterfaceTo(message, messageScript_);
    if (debugger)
        QueryInterfaceTo(debugger, debuggerScript_);
    if (variables)
        QueryInterfaceTo(variables, array_);
    // Looked up once, since the ids serve each run of this runner.
    if (variables && !array_) {
        register_ = MethodId(variables, u"Register");
        unregister_ = MethodId(variables, u"UnRegister");
    }
}

HRESULT ScriptRunner::Run(IKVBScriptEngine* engine, VARIANT* result,
                          const std::shared_ptr<const ProcessingRuleScript>& direct) {
    if (result)
        VariantClear(result);
    if (!engine)
        return E_POINTER;
    if (!MessageItemName().Get() || !DebugItemName().Get())
        return E_OUTOFMEMORY;

    // Held through the whole run, so a new object cannot get the old one's address and look
    // unchanged below.
    ComPtr<IUnknown> before = message_ ? FullMessageOf(message_.Get()) : nullptr;
    if (messageScript_)
        messageScript_->GenerateScript(engine, 0);
    if (debuggerScript_)
        debuggerScript_->GenerateScript(engine, 0);
    RegisterVariables(engine);

    HRESULT hr = S_OK;
    // When the direct run answers false, the script is executed after all and its outcome replaces
    // hr.
    if (!direct || !RunProcessingScript(engine, direct, hr))
        hr = engine->Execute();
    // Without a message a run that succeeded still ends as E_POINTER, from ReadResult.
    if (SUCCEEDED(hr))
        hr = ReadResult(result);

    if (messageScript_)
        engine->PutItemInfo(MessageItemName().Get(), 0, nullptr, nullptr);
    if (debuggerScript_)
        engine->PutItemInfo(DebugItemName().Get(), 0, nullptr, nullptr);
    UnregisterVariables(engine);

    if (message_) {
        ComPtr<IUnknown> after = FullMessageOf(message_.Get());
        // Compares identity, not content: an object changed in place is not assigned again. If the
        // run left no object where there was one, null is put.
        if (after.Get() != before.Get()) {
            ComPtr<IKVBDataObject> replaced;
            if (after)
                after.As(replaced);
            message_->put_FullMessageObject(replaced.Get());
        }
    }
    return hr;
}

HRESULT ScriptRunner::RunPlainRule(IKVBScriptEngine* engine, VARIANT* result) {
    HRESULT hr = S_OK;
    // After false, hr is ignored and Run starts over, emptying result again.
    return TryPlainRule(result, hr) ? hr : Run(engine, result);
}

bool ScriptRunner::TryPlainRule(VARIANT* result, HRESULT& hr) {
    if (!message_ || !messageScript_ || (variables_ && !array_))
        return false;
    if (result)
        VariantClear(result);
    VARIANT zero;
    VariantInit(&zero);
    zero.vt = VT_I4;
    zero.lVal = 0;
    // Reading the full-message object assembles changes made to the message since the last run, as
    // Run's look at it before the run does, so Parse reads them; Parse leaves that object as it is.
    ComPtr<IKVBDataObject> settled;
    message_->get_FullMessageObject(settled.ReleaseAndGetAddressOf());
    if (FAILED(message_->put_Result(zero)) || FAILED(message_->Parse()))
        return false;
    // A failed read still counts as done: the caller gets true and finds the failure in hr, so the
    // script is not run for it.
    hr = ReadResult(result);
    return true;
}

HRESULT ScriptRunner::ReadResult(VARIANT* result) {
    if (!message_)
        return E_POINTER;
    VARIANT read;
    VariantInit(&read);
    const HRESULT hr = message_->get_Result(&read);
    // The caller gets a copy of its own, because the value read is cleared next. With a null
    // result the read is still made for its outcome.
    if (result)
        VariantCopy(result, &read);
    VariantClear(&read);
    return hr;
}

void ScriptRunner::RegisterVariables(IKVBScriptEngine* engine) {
    if (array_)
        array_->Register(engine);
    else if (variables_)
        CallWithEngine(variables_.Get(), register_, engine);
}

void ScriptRunner::UnregisterVariables(IKVBScriptEngine* engine) {
    if (array_)
        array_->UnRegister(engine);
    else if (variables_)
        CallWithEngine(variables_.Get(), unregister_, engine);
}

} // namespace vlm
