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

// An item as the bridge calls it: through the interface, described by the type information.
struct Target {
    IDispatch* dispatch = nullptr;
    ITypeInfo* info = nullptr;
};

// A member of an item and the flags the bridge calls it with.
struct Member {
    std::size_t item = 0; // the name the item has in the run
    DISPID id = DISPID_UNKNOWN;
    WORD flags = 0;
    bool retryByRef = false; // a put of an object the type information does not describe
    std::u16string_view name;
};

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
        auto found = described->ids.find(name);
        if (found == described->ids.end())
            return false;
        id = found->second;
        return true;
    }

    // Learns the id of a described member: every object info describes answers it so. False when it is
    // not learnt.
    bool LearnId(ITypeInfo* info, std::u16string_view name, DISPID id) {
        if (!info)
            return false;
        std::lock_guard lock(mutex_);
        Described* described = Find(info);
        if (!described || !described->members.contains(id))
            return false;
        described->ids.emplace(name, id);
        return true;
    }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view name) const noexcept {
            return std::hash<std::u16string_view>{}(name);
        }
    };
    struct Described {
        ComPtr<ITypeInfo> held;
        std::unordered_map<DISPID, DescribedMember> members;
        std::unordered_map<std::u16string, DISPID, NameHash, std::equal_to<>> ids;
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

// The id of target's member name. lasting is cleared when the id is not the one type information gives
// every object it describes, so that another object under the item's name may answer another.
bool IdOf(const Target& target, std::size_t item, std::u16string_view name, Member& member, bool& lasting) {
    member.item = item;
    member.name = name;
    if (Known().IdOf(target.info, name, member.id))
        return true;
    const std::u16string text(name);
    LPOLESTR names[] = {const_cast<LPOLESTR>(text.c_str())};
    if (FAILED(target.dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &member.id)) ||
        member.id == DISPID_UNKNOWN)
        return false;
    if (!Known().LearnId(target.info, name, member.id))
        lasting = false;
    return true;
}

// target.name(...): a member the type information describes as a method, or as a property get that takes
// arguments.
bool CallOf(const Target& target, std::size_t item, std::u16string_view name, Member& member, bool& lasting) {
    if (!IdOf(target, item, name, member, lasting))
        return false;
    const DescribedMember kind = KindOf(target.info, member.id);
    if (!kind.described || (kind.get && kind.getParams == 0) || !(kind.get || kind.method))
        return false;
    member.flags = kind.get ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD;
    return true;
}

// target.name as a value: a property get without arguments.
bool ReadOf(const Target& target, std::size_t item, std::u16string_view name, Member& member, bool& lasting) {
    if (!IdOf(target, item, name, member, lasting))
        return false;
    const DescribedMember kind = KindOf(target.info, member.id);
    member.flags = DISPATCH_PROPERTYGET;
    return kind.described && kind.get && kind.getParams == 0;
}

// target.name = value.
bool PutOf(const Target& target, std::size_t item, std::u16string_view name, bool object, Member& member,
           bool& lasting) {
    if (!IdOf(target, item, name, member, lasting))
        return false;
    const DescribedMember kind = KindOf(target.info, member.id);
    const bool byRef = kind.described && kind.putRef && (!kind.put || object);
    member.flags = byRef ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    member.retryByRef = !kind.described && object;
    return true;
}

using Outcome = ScriptCallOutcome;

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

// What a name of the script stands for: an item, a declared object, a declared undefined, or nothing.
struct Name {
    enum class Kind { Missing, Item, Undefined, NewObject };
    std::u16string text;
    Kind kind = Kind::Missing;
    // An item's: the type information it was registered with, the dual interface that describes (when
    // dual), and the type information its members are read from (registered, else the object's own).
    ComPtr<ITypeInfo> registered;
    bool dual = false;
    IID iid{};
    ComPtr<ITypeInfo> info;
};

// What a name holds in one run.
struct Bound {
    ComPtr<IDispatch> dispatch;  // an item's
    ComPtr<ScriptObject> object; // a declared object's

    VARIANT Value() const {
        if (dispatch)
            return DispatchValue(dispatch.Get());
        if (object)
            return DispatchValue(static_cast<IDispatchEx*>(object.Get()));
        VARIANT empty;
        VariantInit(&empty);
        return empty;
    }
};

// The item's object as the bridge calls it: through the dual interface its type information describes,
// else IDispatch. False when it answers neither.
bool BindItem(IUnknown* object, const Name& name, Bound& bound) {
    void* described = nullptr;
    if (name.dual && SUCCEEDED(object->QueryInterface(name.iid, &described)) && described)
        bound.dispatch.Attach(static_cast<IDispatch*>(described)); // a dual interface starts as IDispatch
    if (!bound.dispatch)
        QueryInterfaceTo(object, bound.dispatch);
    return bound.dispatch != nullptr;
}

// The type information the item's members are read from.
ComPtr<ITypeInfo> MemberInfo(const Name& name, IDispatch* dispatch) {
    ComPtr<ITypeInfo> info = name.registered;
    UINT count = 0;
    if (!info && SUCCEEDED(dispatch->GetTypeInfoCount(&count)) && count > 0)
        dispatch->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf());
    return info;
}

constexpr std::size_t kNoName = static_cast<std::size_t>(-1);

// An argument resolved before the run.
struct Argument {
    ProcessingArgument::Kind kind;
    std::size_t name = kNoName; // Name, Message, Globals
    Member read;                // MessageMember
    std::u16string_view text;   // String
    int number = 0;
};

struct Statement {
    Member member;
    bool putsMessage = false;
    std::vector<Argument> arguments;
    int line = 0;
};

// A processing script's run resolved for an engine, kept in the engine for its next runs: a run resolves
// again only what has changed since, and takes what was resolved when it depends on nothing that did.
// What was resolved depends on the script, the engine's declarations and hand-overs, and for each name
// on whether it is an item and the type information it was registered with: a member's id and kind are
// the same for every object one type information describes. The objects are the run's own, asked for
// anew each run and let go of when it ends.
class Plan final : public ScriptRunKept {
public:
    ScriptRunParts parts; // filled by the engine before each run

    // Binds every name for a run of script; false when the script has to run instead.
    bool Prepare(IActiveScriptSite* site, const std::shared_ptr<const ProcessingRuleScript>& script) {
        if (lasting_ && script_ == script && version_ == parts.version && Rebind(site))
            return true;
        return Resolve(site, script);
    }

    HRESULT Execute() {
        ComPtr<IKVBMessage> processed;
        if (parts.processedRule && SUCCEEDED(QueryInterfaceTo(bound_[message_].dispatch.Get(), processed)) &&
            processed)
            processed->put_ProcessedRule(parts.processedRule.Get());
        const HRESULT hr = Statements();
        if (processed)
            processed->put_ProcessedRule(nullptr);
        return hr;
    }

    // Lets go of the run's objects and the processed rule: nothing of a run outlives it.
    void Release() {
        for (Bound& b : bound_) {
            b.dispatch.Reset();
            b.object.Reset();
        }
        parts.processedRule.Reset();
    }

private:
    struct HandOver {
        Member add;
        std::size_t value = kNoName;
        std::u16string_view valueName;
    };

    Target TargetOf(std::size_t name) const { return {bound_[name].dispatch.Get(), names_[name].info.Get()}; }

    bool Resolve(IActiveScriptSite* site, const std::shared_ptr<const ProcessingRuleScript>& script) {
        script_ = script;
        version_ = parts.version;
        lasting_ = true;
        names_.clear();
        bound_.clear();
        handOvers_.clear();
        statements_.clear();
        const bool resolved = ResolveAll(site, *script);
        lasting_ = lasting_ && resolved;
        return resolved;
    }

    bool ResolveAll(IActiveScriptSite* site, const ProcessingRuleScript& script) {
        for (const ScriptRunParts::Declaration& d : parts.declarations)
            if (d.value == ScriptRunParts::Declaration::Value::Other)
                return false;
        message_ = Find(site, kMessage);
        if (message_ == kNoName || !bound_[message_].dispatch)
            return false;
        const Target message = TargetOf(message_);
        if (!PutOf(message, message_, kResult, false, result_, lasting_) ||
            !CallOf(message, message_, kParse, parse_, lasting_))
            return false;
        for (const ScriptRunParts::HandOver& h : parts.handOvers) {
            const std::size_t script = Find(site, h.script);
            if (script == kNoName)
                continue;
            // A hand-over to a declared object calls through the script object's members.
            if (!bound_[script].dispatch)
                return false;
            Member add;
            if (!CallOf(TargetOf(script), script, kAddVariable, add, lasting_))
                return false;
            handOvers_.push_back({add, Find(site, h.name), h.valueName});
        }
        for (const ProcessingStatement& s : script.statements)
            if (!Resolve(site, s))
                return false;
        return true;
    }

    // The name's index in the run, as the script finds it: an item wins over a declaration; kNoName when
    // it is neither.
    std::size_t Find(IActiveScriptSite* site, const std::u16string& text) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i].text == text)
                return names_[i].kind == Name::Kind::Missing ? kNoName : i;
        const std::size_t index = names_.size();
        Name& name = names_.emplace_back();
        Bound& bound = bound_.emplace_back();
        name.text = text;
        ComPtr<IUnknown> object;
        if (SUCCEEDED(site->GetItemInfo(text.c_str(), SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO,
                                        object.ReleaseAndGetAddressOf(),
                                        name.registered.ReleaseAndGetAddressOf())) &&
            object) {
            name.dual = CallableInterface(name.registered.Get(), name.iid);
            if (BindItem(object.Get(), name, bound)) {
                name.kind = Name::Kind::Item;
                name.info = MemberInfo(name, bound.dispatch.Get());
                return index;
            }
        }
        name.registered.Reset();
        for (const ScriptRunParts::Declaration& d : parts.declarations)
            if (d.name == text) {
                if (d.value != ScriptRunParts::Declaration::Value::NewObject)
                    name.kind = Name::Kind::Undefined;
                else if (SUCCEEDED(CreateObject(bound.object)))
                    name.kind = Name::Kind::NewObject;
                else
                    lasting_ = false;
                break;
            }
        return name.kind == Name::Kind::Missing ? kNoName : index;
    }

    // Binds the names for another run; false when one of them stands for something else now, or for an
    // object whose members may be other ones.
    bool Rebind(IActiveScriptSite* site) {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            const Name& name = names_[i];
            Bound& bound = bound_[i];
            ComPtr<IUnknown> object;
            ComPtr<ITypeInfo> registered;
            const bool item = SUCCEEDED(site->GetItemInfo(
                                  name.text.c_str(), SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO,
                                  object.ReleaseAndGetAddressOf(), registered.ReleaseAndGetAddressOf())) &&
                              object;
            switch (name.kind) {
            case Name::Kind::Item:
                if (!item || registered.Get() != name.registered.Get() ||
                    !BindItem(object.Get(), name, bound) ||
                    MemberInfo(name, bound.dispatch.Get()).Get() != name.info.Get())
                    return false;
                break;
            case Name::Kind::NewObject:
                if (item || FAILED(CreateObject(bound.object)))
                    return false;
                break;
            case Name::Kind::Undefined:
            case Name::Kind::Missing:
                if (item)
                    return false;
                break;
            }
        }
        return true;
    }

    bool Resolve(IActiveScriptSite* site, const ProcessingStatement& s) {
        const std::size_t item = Find(site, s.item);
        if (item == kNoName || !bound_[item].dispatch)
            return false;
        Statement& statement = statements_.emplace_back();
        statement.line = s.line;
        statement.putsMessage = s.putsMessage;
        if (s.putsMessage)
            return PutOf(TargetOf(item), item, s.member, true, statement.member, lasting_);
        if (!CallOf(TargetOf(item), item, s.member, statement.member, lasting_))
            return false;
        for (const ProcessingArgument& a : s.arguments) {
            Argument& argument = statement.arguments.emplace_back();
            argument.kind = a.kind;
            switch (a.kind) {
            case ProcessingArgument::Kind::Message:
                argument.name = message_;
                break;
            case ProcessingArgument::Kind::Globals:
                argument.name = Find(site, kGlobals);
                if (argument.name == kNoName || !bound_[argument.name].dispatch)
                    return false;
                break;
            case ProcessingArgument::Kind::Name:
                argument.name = Find(site, a.text);
                if (argument.name == kNoName)
                    return false;
                break;
            case ProcessingArgument::Kind::MessageMember:
                if (!ReadOf(TargetOf(message_), message_, a.text, argument.read, lasting_))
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

    Outcome Invoke(const Member& member, WORD flags, std::span<VARIANT> arguments, VARIANT* result) const {
        return InvokeForScript(bound_[member.item].dispatch.Get(), member.id, flags, arguments, result);
    }

    Outcome Put(const Member& member, VARIANT& value) const {
        Outcome outcome = Invoke(member, member.flags, {&value, 1}, nullptr);
        if (member.retryByRef && outcome.hr == DISP_E_MEMBERNOTFOUND)
            outcome = Invoke(member, DISPATCH_PROPERTYPUTREF, {&value, 1}, nullptr);
        return outcome;
    }

    Outcome Call(const Member& member, std::span<VARIANT> arguments, VARIANT* into = nullptr) const {
        VARIANT ignored;
        VariantInit(&ignored);
        Outcome o = Invoke(member, member.flags, arguments, into ? into : &ignored);
        VariantClear(&ignored);
        return o;
    }

    HRESULT Statements() {
        for (const HandOver& h : handOvers_) {
            VARIANT arguments[2]; // last first
            VariantInit(&arguments[0]);
            if (h.value != kNoName)
                arguments[0] = bound_[h.value].Value();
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
                VARIANT message = bound_[message_].Value();
                const Outcome o = Put(s.member, message);
                VariantClear(&message);
                if (FAILED(o.hr))
                    return Fail(o, s.member.name, s.line);
                continue;
            }
            if (const HRESULT hr = CallStatement(s); FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    HRESULT CallStatement(const Statement& s) {
        arguments_.resize(s.arguments.size());
        std::span<VARIANT> arguments(arguments_);
        for (VARIANT& v : arguments)
            VariantInit(&v);
        const auto clear = [arguments] {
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
                v = bound_[a.name].Value();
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
        return FAILED(o.hr) ? Fail(o, s.member.name, s.line) : S_OK;
    }

    // What the resolution was made for.
    std::shared_ptr<const ProcessingRuleScript> script_;
    std::uint64_t version_ = 0;
    bool lasting_ = false; // it holds for later runs while those do not change

    std::vector<Name> names_;  // in the order the run first meets them
    std::vector<Bound> bound_; // each name's, while a run lasts
    std::size_t message_ = kNoName;
    Member result_, parse_;
    std::vector<HandOver> handOvers_;
    std::vector<Statement> statements_;
    std::vector<VARIANT> arguments_; // a call's, reused
};

} // namespace

bool RunProcessingScript(IKVBScriptEngine* engine, const std::shared_ptr<const ProcessingRuleScript>& script,
                         HRESULT& hr) {
    ComPtr<IKVBScriptRunParts> source;
    ComPtr<IActiveScriptSite> site;
    if (!engine || !script || FAILED(QueryInterfaceTo(engine, source)) || !source ||
        FAILED(QueryInterfaceTo(engine, site)) || !site)
        return false;
    // Out of the engine while the run lasts: a component that runs the engine again meanwhile resolves that
    // run on its own.
    std::unique_ptr<ScriptRunKept> kept = std::move(source->KeptRun());
    Plan* plan = dynamic_cast<Plan*>(kept.get());
    if (!plan) {
        kept = std::make_unique<Plan>();
        plan = static_cast<Plan*>(kept.get());
    }
    const bool taken = source->GetRunParts(&plan->parts) == S_OK && plan->Prepare(site.Get(), script);
    if (taken)
        hr = plan->Execute();
    plan->Release();
    std::unique_ptr<ScriptRunKept>& slot = source->KeptRun();
    if (!slot)
        slot = std::move(kept);
    return taken;
}

} // namespace vlm
