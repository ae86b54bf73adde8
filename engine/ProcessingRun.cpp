#include "engine/ProcessingRun.h"

#include "engine/ScriptRunParts.h"
#include "framework/interfaces/MessageInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ActiveScript.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/DescribedMember.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/ScriptCall.h"
#include "platform/win32/CodePage.h"

#include <cmath>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vlm {
namespace {

constexpr char16_t kEngineSource[] = u"KVBScriptEngine";
// The prologue's lines that put Result and call Parse.
constexpr int kResultLine = 1;
constexpr int kParseLine = 4;

const std::u16string kMessage = u"message";
const std::u16string kGlobals = u"$_vlm_globals";
const std::u16string kResult = u"Result";
const std::u16string kParse = u"Parse";
const std::u16string kAddVariable = u"AddVariable";

// An object the script reaches: the interface the bridge calls it through and the type information
// that tells how.
struct Target {
    ComPtr<IDispatch> dispatch;
    ComPtr<ITypeInfo> info;
};

// A member of a target and the flags the bridge calls it with.
struct Member {
    IDispatch* dispatch = nullptr; // held by its target
    DISPID id = DISPID_UNKNOWN;
    WORD flags = 0;
    bool retryByRef = false; // a put of an object the type information does not describe
    std::u16string_view name;
};

bool ItemOf(IActiveScriptSite* site, const std::u16string& name, Target& target) {
    ComPtr<IUnknown> object;
    ComPtr<ITypeInfo> info;
    if (FAILED(site->GetItemInfo(name.c_str(), SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO,
                                 object.ReleaseAndGetAddressOf(), info.ReleaseAndGetAddressOf())) ||
        !object)
        return false;
    IID iid{};
    void* described = nullptr;
    if (CallableInterface(info.Get(), iid) && SUCCEEDED(object->QueryInterface(iid, &described)) && described)
        target.dispatch.Attach(static_cast<IDispatch*>(described)); // a dual interface starts as IDispatch
    if (!target.dispatch)
        QueryInterfaceTo(object.Get(), target.dispatch);
    if (!target.dispatch)
        return false;
    target.info = info;
    UINT count = 0;
    if (!target.info && SUCCEEDED(target.dispatch->GetTypeInfoCount(&count)) && count > 0)
        target.dispatch->GetTypeInfo(0, 0, target.info.ReleaseAndGetAddressOf());
    return true;
}

// What type information says of its members, learnt once per process: each call of a described member
// would otherwise walk every function description of its interface again.
class KnownKinds {
public:
    // Distinct descriptions are one per interface; a process that meets more is not using these runs.
    static constexpr std::size_t kMaxDescriptions = 256;

    DescribedMember KindOf(ITypeInfo* info, DISPID id) {
        if (!info)
            return {};
        std::lock_guard lock(mutex_);
        Described* described = Find(info);
        if (!described)
            return Read(info, id);
        auto member = described->members.find(id);
        return member == described->members.end() ? DescribedMember{} : member->second;
    }

    // The id of a member named name of an object that info describes; false when not learnt yet.
    bool IdOf(ITypeInfo* info, std::u16string_view name, DISPID& id) {
        if (!info)
            return false;
        std::lock_guard lock(mutex_);
        Described* described = Find(info);
        if (!described)
            return false;
        auto found = described->ids.find(std::u16string(name));
        if (found == described->ids.end())
            return false;
        id = found->second;
        return true;
    }

    // Learns the id of a described member: every object info describes answers it so.
    void LearnId(ITypeInfo* info, std::u16string_view name, DISPID id) {
        if (!info)
            return;
        std::lock_guard lock(mutex_);
        Described* described = Find(info);
        if (described && described->members.contains(id))
            described->ids.emplace(name, id);
    }

private:
    struct Described {
        ComPtr<ITypeInfo> held;
        std::unordered_map<DISPID, DescribedMember> members;
        std::unordered_map<std::u16string, DISPID> ids;
    };

    template <class Visit> static void ForEachFunction(ITypeInfo* info, Visit&& visit) {
        TYPEATTR* attr = nullptr;
        if (FAILED(info->GetTypeAttr(&attr)) || !attr)
            return;
        const WORD count = attr->cFuncs;
        info->ReleaseTypeAttr(attr);
        for (UINT i = 0; i < count; ++i) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(i, &desc)) || !desc)
                continue;
            visit(*desc);
            info->ReleaseFuncDesc(desc);
        }
    }

    static DescribedMember Read(ITypeInfo* info, DISPID id) {
        DescribedMember kind;
        ForEachFunction(info, [&](const FUNCDESC& desc) {
            if (desc.memid == id)
                AddDescribedMember(desc, kind);
        });
        return kind;
    }

    Described* Find(ITypeInfo* info) {
        auto it = described_.find(info);
        if (it != described_.end())
            return &it->second;
        if (described_.size() >= kMaxDescriptions)
            return nullptr;
        Described& described = described_[info];
        described.held = info;
        ForEachFunction(
            info, [&](const FUNCDESC& desc) { AddDescribedMember(desc, described.members[desc.memid]); });
        return &described;
    }

    std::mutex mutex_;
    std::unordered_map<ITypeInfo*, Described> described_;
};

// Never destroyed: the descriptions it holds may live in libraries unloaded before static destruction.
KnownKinds& Known() {
    static KnownKinds* known = new KnownKinds;
    return *known;
}

DescribedMember KindOf(ITypeInfo* info, DISPID id) {
    return Known().KindOf(info, id);
}

bool IdOf(const Target& target, std::u16string_view name, Member& member) {
    member.dispatch = target.dispatch.Get();
    member.name = name;
    if (Known().IdOf(target.info.Get(), name, member.id))
        return true;
    const std::u16string text(name);
    LPOLESTR names[] = {const_cast<LPOLESTR>(text.c_str())};
    if (FAILED(target.dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &member.id)) ||
        member.id == DISPID_UNKNOWN)
        return false;
    Known().LearnId(target.info.Get(), name, member.id);
    return true;
}

// target.name(...): a member the type information describes as a method, or as a property get that takes
// arguments.
bool CallOf(const Target& target, std::u16string_view name, Member& member) {
    if (!IdOf(target, name, member))
        return false;
    const DescribedMember kind = KindOf(target.info.Get(), member.id);
    if (!kind.described || (kind.get && kind.getParams == 0) || !(kind.get || kind.method))
        return false;
    member.flags = kind.get ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD;
    return true;
}

// target.name as a value: a property get without arguments.
bool ReadOf(const Target& target, std::u16string_view name, Member& member) {
    if (!IdOf(target, name, member))
        return false;
    const DescribedMember kind = KindOf(target.info.Get(), member.id);
    member.flags = DISPATCH_PROPERTYGET;
    return kind.described && kind.get && kind.getParams == 0;
}

// target.name = value.
bool PutOf(const Target& target, std::u16string_view name, bool object, Member& member) {
    if (!IdOf(target, name, member))
        return false;
    const DescribedMember kind = KindOf(target.info.Get(), member.id);
    const bool byRef = kind.described && kind.putRef && (!kind.put || object);
    member.flags = byRef ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    member.retryByRef = !kind.described && object;
    return true;
}

using Outcome = ScriptCallOutcome;

Outcome Invoke(const Member& member, WORD flags, std::span<VARIANT> arguments, VARIANT* result) {
    return InvokeForScript(member.dispatch, member.id, flags, arguments, result);
}

Outcome Put(const Member& member, VARIANT& value) {
    Outcome outcome = Invoke(member, member.flags, {&value, 1}, nullptr);
    if (member.retryByRef && outcome.hr == DISP_E_MEMBERNOTFOUND)
        outcome = Invoke(member, DISPATCH_PROPERTYPUTREF, {&value, 1}, nullptr);
    return outcome;
}

// The failure as the engine reports a script error at line.
HRESULT Fail(const Outcome& outcome, std::u16string_view name, int line) {
    const std::u16string text = u"Error: " + ScriptCallFailureText(outcome, name) + u" (line " +
                                AnsiToWide(std::to_string(line)) + u")";
    return ReportError(kEngineSource, text, outcome.number < 0 ? outcome.number : E_FAIL);
}

// A value as it comes back out of the script that took it: numbers as the script's one number type gives
// them, a missing argument as undefined, an object pointer as null when there is none, a string never null.
// Dates, arrays and other values stay as they are.
void AsScriptValue(VARIANT& value) {
    switch (value.vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY: {
        VARIANT number;
        VariantInit(&number);
        if (FAILED(VariantChangeType(&number, &value, 0, VT_R8)))
            return;
        const double d = number.dblVal;
        VariantClear(&value);
        if (std::trunc(d) == d && d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d))) {
            value.vt = VT_I4;
            value.lVal = static_cast<LONG>(d);
        } else {
            value.vt = VT_R8;
            value.dblVal = d;
        }
        return;
    }
    case VT_ERROR:
        if (value.scode == DISP_E_PARAMNOTFOUND) {
            value.vt = VT_EMPTY;
            return;
        }
        value.vt = VT_R8;
        value.dblVal = value.scode;
        AsScriptValue(value);
        return;
    case VT_BSTR:
        if (!value.bstrVal)
            value.bstrVal = SysAllocString(u"");
        return;
    case VT_UNKNOWN: {
        if (!value.punkVal) {
            value.vt = VT_NULL;
            return;
        }
        ComPtr<IDispatch> dispatch;
        if (SUCCEEDED(QueryInterfaceTo(value.punkVal, dispatch)) && dispatch) {
            VariantClear(&value);
            value.vt = VT_DISPATCH;
            value.pdispVal = dispatch.Detach();
        }
        return;
    }
    case VT_DISPATCH:
        if (!value.pdispVal)
            value.vt = VT_NULL;
        return;
    default:
        return;
    }
}

// A script's "new Object" as the components see it: members made by name, each value kept as the script
// keeps what it is given (AsScriptValue).
class ScriptObject final : public ComClass<ScriptObject, IDispatchEx> {
public:
    HRESULT FinalConstruct() { return CreateExpandoObject(members_.ReleaseAndGetAddressOf()); }

    HRESULT GetTypeInfoCount(UINT* count) override { return members_->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return members_->GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return members_->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        return Kept(flags, params, [&](DISPPARAMS* kept) {
            return members_->Invoke(id, riid, lcid, flags, kept, result, excepInfo, argErr);
        });
    }
    HRESULT GetDispID(BSTR name, DWORD flags, DISPID* id) override {
        return members_->GetDispID(name, flags, id);
    }
    HRESULT InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excepInfo, IServiceProvider* caller) override {
        return Kept(flags, params, [&](DISPPARAMS* kept) {
            return members_->InvokeEx(id, lcid, flags, kept, result, excepInfo, caller);
        });
    }
    HRESULT DeleteMemberByName(BSTR name, DWORD flags) override {
        return members_->DeleteMemberByName(name, flags);
    }
    HRESULT DeleteMemberByDispID(DISPID id) override { return members_->DeleteMemberByDispID(id); }
    HRESULT GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) override {
        return members_->GetMemberProperties(id, fetch, properties);
    }
    HRESULT GetMemberName(DISPID id, BSTR* name) override { return members_->GetMemberName(id, name); }
    HRESULT GetNextDispID(DWORD flags, DISPID id, DISPID* next) override {
        return members_->GetNextDispID(flags, id, next);
    }
    HRESULT GetNameSpaceParent(IUnknown** parent) override { return members_->GetNameSpaceParent(parent); }

private:
    // A put's one value goes on as the script would keep it; every other call as it is.
    template <class Call> static HRESULT Kept(WORD flags, DISPPARAMS* params, Call&& call) {
        if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) || !params || params->cArgs != 1 ||
            !params->rgvarg)
            return call(params);
        VARIANT value;
        VariantInit(&value);
        if (HRESULT hr = VariantCopyInd(&value, &params->rgvarg[0]); FAILED(hr))
            return hr;
        AsScriptValue(value);
        DISPPARAMS kept = *params;
        kept.rgvarg = &value;
        const HRESULT hr = call(&kept);
        VariantClear(&value);
        return hr;
    }

    ComPtr<IDispatchEx> members_;
};

VARIANT DispatchValue(IDispatch* dispatch) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = dispatch;
    dispatch->AddRef();
    return value;
}

// What a name stands for in the run: an item, a declared object or a declared undefined.
struct Global {
    Target item;
    ComPtr<ScriptObject> object;
    bool found = false;

    VARIANT Value() const {
        if (item.dispatch)
            return DispatchValue(item.dispatch.Get());
        if (object)
            return DispatchValue(static_cast<IDispatchEx*>(object.Get()));
        VARIANT empty;
        VariantInit(&empty);
        return empty;
    }
};

// An argument resolved before the run.
struct Argument {
    ProcessingArgument::Kind kind;
    const Global* global = nullptr; // Name, Message, Globals
    Member read;                    // MessageMember
    std::u16string_view text;       // String
    int number = 0;
};

struct Statement {
    Member member;
    bool putsMessage = false;
    std::vector<Argument> arguments;
    int line = 0;
};

class Run {
public:
    Run(IActiveScriptSite* site, const ScriptRunParts& parts) : site_(site), parts_(parts) {}

    bool Resolve(const ProcessingRuleScript& script) {
        for (const ScriptRunParts::Declaration& d : parts_.declarations)
            if (d.value == ScriptRunParts::Declaration::Value::Other)
                return false;
        message_ = Find(kMessage);
        if (!message_ || !message_->item.dispatch || !PutOf(message_->item, kResult, false, result_) ||
            !CallOf(message_->item, kParse, parse_))
            return false;
        for (const ScriptRunParts::HandOver& h : parts_.handOvers) {
            const Global* script = Find(h.script);
            if (!script)
                continue;
            // A hand-over to a declared object calls through the script object's members.
            if (!script->item.dispatch)
                return false;
            Member add;
            if (!CallOf(script->item, kAddVariable, add))
                return false;
            handOvers_.push_back({add, Find(h.name), h.valueName});
        }
        for (const ProcessingStatement& s : script.statements)
            if (!Resolve(s))
                return false;
        return true;
    }

    HRESULT Execute() {
        ComPtr<IKVBMessage> processed;
        if (parts_.processedRule && SUCCEEDED(QueryInterfaceTo(message_->item.dispatch.Get(), processed)) &&
            processed)
            processed->put_ProcessedRule(parts_.processedRule.Get());
        const HRESULT hr = Statements();
        if (processed)
            processed->put_ProcessedRule(nullptr);
        return hr;
    }

private:
    struct HandOver {
        Member add;
        const Global* value = nullptr;
        std::u16string_view valueName;
    };

    // The name's global: an item wins over a declaration; null when it is neither.
    const Global* Find(const std::u16string& name) {
        for (const auto& [known, global] : globals_)
            if (known == name)
                return global.found ? &global : nullptr;
        Global& global = globals_.emplace_back(name, Global{}).second;
        if (ItemOf(site_, name, global.item)) {
            global.found = true;
            return &global;
        }
        for (const ScriptRunParts::Declaration& d : parts_.declarations)
            if (d.name == name) {
                global.found = d.value != ScriptRunParts::Declaration::Value::NewObject ||
                               SUCCEEDED(CreateObject(global.object));
                break;
            }
        return global.found ? &global : nullptr;
    }

    bool Resolve(const ProcessingStatement& s) {
        const Global* item = Find(s.item);
        if (!item || !item->item.dispatch)
            return false;
        Statement& statement = statements_.emplace_back();
        statement.line = s.line;
        statement.putsMessage = s.putsMessage;
        if (s.putsMessage)
            return PutOf(item->item, s.member, true, statement.member);
        if (!CallOf(item->item, s.member, statement.member))
            return false;
        for (const ProcessingArgument& a : s.arguments) {
            Argument& argument = statement.arguments.emplace_back();
            argument.kind = a.kind;
            switch (a.kind) {
            case ProcessingArgument::Kind::Message:
                argument.global = message_;
                break;
            case ProcessingArgument::Kind::Globals:
                argument.global = Find(kGlobals);
                if (!argument.global || !argument.global->item.dispatch)
                    return false;
                break;
            case ProcessingArgument::Kind::Name:
                argument.global = Find(a.text);
                if (!argument.global)
                    return false;
                break;
            case ProcessingArgument::Kind::MessageMember:
                if (!ReadOf(message_->item, a.text, argument.read))
                    return false;
                break;
            case ProcessingArgument::Kind::String:
                argument.text = a.text;
                break;
            case ProcessingArgument::Kind::Number:
                argument.number = a.number;
                break;
            }
        }
        return true;
    }

    HRESULT Statements() {
        for (const HandOver& h : handOvers_) {
            VARIANT arguments[2]; // last first
            VariantInit(&arguments[0]);
            if (h.value)
                arguments[0] = h.value->Value();
            VariantInit(&arguments[1]);
            arguments[1].vt = VT_BSTR;
            arguments[1].bstrVal =
                SysAllocStringLen(h.valueName.data(), static_cast<UINT>(h.valueName.size()));
            VARIANT ignored;
            VariantInit(&ignored);
            if (arguments[1].bstrVal)
                Invoke(h.add, h.add.flags, arguments, &ignored);
            VariantClear(&ignored);
            VariantClear(&arguments[0]);
            VariantClear(&arguments[1]);
        }

        VARIANT zero;
        VariantInit(&zero);
        zero.vt = VT_I4;
        zero.lVal = 0;
        if (Outcome o = Put(result_, zero); FAILED(o.hr))
            return Fail(o, kResult, kResultLine);
        if (Outcome o = Call(parse_, {}); FAILED(o.hr))
            return Fail(o, kParse, kParseLine);

        for (const Statement& s : statements_) {
            if (s.putsMessage) {
                VARIANT message = message_->Value();
                const Outcome o = Put(s.member, message);
                VariantClear(&message);
                if (FAILED(o.hr))
                    return Fail(o, s.member.name, s.line);
                continue;
            }
            std::vector<VARIANT> arguments(s.arguments.size());
            for (VARIANT& v : arguments)
                VariantInit(&v);
            const auto clear = [&arguments] {
                for (VARIANT& v : arguments)
                    VariantClear(&v);
            };
            // Read in the script's order, passed last first.
            for (std::size_t i = 0; i < s.arguments.size(); ++i) {
                const Argument& a = s.arguments[i];
                VARIANT& v = arguments[arguments.size() - 1 - i];
                switch (a.kind) {
                case ProcessingArgument::Kind::Message:
                case ProcessingArgument::Kind::Globals:
                case ProcessingArgument::Kind::Name:
                    v = a.global->Value();
                    break;
                case ProcessingArgument::Kind::MessageMember:
                    if (Outcome o = Call(a.read, {}, &v); FAILED(o.hr)) {
                        clear();
                        return Fail(o, a.read.name, s.line);
                    }
                    AsScriptValue(v);
                    break;
                case ProcessingArgument::Kind::String:
                    v.vt = VT_BSTR;
                    v.bstrVal = SysAllocStringLen(a.text.data(), static_cast<UINT>(a.text.size()));
                    if (!v.bstrVal) {
                        clear();
                        return Fail({E_OUTOFMEMORY, E_OUTOFMEMORY, {}}, {}, s.line);
                    }
                    break;
                case ProcessingArgument::Kind::Number:
                    v.vt = VT_I4;
                    v.lVal = a.number;
                    break;
                }
            }
            const Outcome o = Call(s.member, arguments);
            clear();
            if (FAILED(o.hr))
                return Fail(o, s.member.name, s.line);
        }
        return S_OK;
    }

    static Outcome Call(const Member& member, std::span<VARIANT> arguments, VARIANT* into = nullptr) {
        VARIANT ignored;
        VariantInit(&ignored);
        Outcome o = Invoke(member, member.flags, arguments, into ? into : &ignored);
        VariantClear(&ignored);
        return o;
    }

    IActiveScriptSite* site_;
    const ScriptRunParts& parts_;
    std::deque<std::pair<std::u16string, Global>> globals_; // stays where it is while it grows
    const Global* message_ = nullptr;
    Member result_, parse_;
    std::vector<HandOver> handOvers_;
    std::vector<Statement> statements_;
};

} // namespace

bool RunProcessingScript(IKVBScriptEngine* engine, const ProcessingRuleScript& script, HRESULT& hr) {
    ComPtr<IKVBScriptRunParts> source;
    ComPtr<IActiveScriptSite> site;
    ScriptRunParts parts;
    if (!engine || FAILED(QueryInterfaceTo(engine, source)) || !source ||
        FAILED(QueryInterfaceTo(engine, site)) || !site || source->GetRunParts(&parts) != S_OK)
        return false;
    Run run(site.Get(), parts);
    if (!run.Resolve(script))
        return false;
    hr = run.Execute();
    return true;
}

} // namespace vlm
