// The run of a rule's filtering script that only asks one filter about one value of the message
// (ReadCheckRuleScript), made without the script: the same calls, with the same flags and values, that
// the script makes through the bridge (ScriptBridgeCom.cpp), in its order.
#include "host/script/ScriptEngine.h"

#include "host/script/ScriptValue.h"
#include "platform/com/ScriptCall.h"
#include "platform/com/VariantHolder.h"

#include <algorithm>
#include <array>
#include <span>

using vlm::script::kNoStack;
using vlm::script::MemberKind;
using vlm::script::SafeCall;

namespace {

const std::u16string kMessageItem = u"message";
const std::u16string kGlobalsItem = u"$_vlm_globals";
const std::u16string kResult = u"Result";
const std::u16string kParse = u"Parse";
const std::u16string kCheck = u"Check";

using CheckRunMember = CKVBScriptEngine::CheckRunMember;

ITypeInfo* TypeInfoOf(IDispatch* dispatch, ITypeInfo* given, ComPtr<ITypeInfo>& asked) {
    if (given)
        return given;
    UINT count = 0;
    if (SUCCEEDED(dispatch->GetTypeInfoCount(&count)) && count > 0)
        dispatch->GetTypeInfo(0, 0, asked.ReleaseAndGetAddressOf());
    return asked.Get();
}

// The member of an item's object that the script reaches by name, and how the bridge calls it: its id, asked
// by name, and kind, unless known already (known: an id other than DISPID_UNKNOWN).
bool FindMember(vlm::script::ScriptHeap& heap, IDispatch* dispatch, ITypeInfo* info,
                const std::u16string& name, const CheckRunMember& known, CheckRunMember& member) {
    if (known.id != DISPID_UNKNOWN) {
        member = known;
        return true;
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
    if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &member.id)) || member.id == DISPID_UNKNOWN)
        return false;
    member.kind = heap.KindOf(info, member.id);
    return true;
}

// The flags of a described member the script calls (message.Parse(), F.Check(...)); none (0) where
// reading the member is a call of its own or reaches no function.
WORD CallFlags(const MemberKind& kind) {
    if (!kind.described || (kind.get && kind.getParams == 0))
        return 0;
    if (kind.get)
        return DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    return kind.method ? DISPATCH_METHOD : 0;
}

HRESULT InvokeMember(IDispatch* dispatch, DISPID id, WORD flags, std::span<VARIANT> arguments,
                     VARIANT* result) {
    return vlm::InvokeForScript(dispatch, id, flags, arguments, result).hr;
}

// message.Result = number, as the bridge's property put of a script number.
HRESULT PutResult(IDispatch* message, const CheckRunMember& result, LONG number) {
    const bool byRef = result.kind.described && result.kind.putRef && !result.kind.put;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return InvokeMember(message, result.id, byRef ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                        {&value, 1}, nullptr);
}

} // namespace

bool CKVBScriptEngine::RunCheckRule() {
    const vlm::CheckGroupScript& script = *checkRule_;
    const auto find = [this](const std::u16string& name) -> const Item* {
        for (const Item& item : items_)
            if (item.name == name)
                return &item;
        return nullptr;
    };
    const Item* messageItem = find(kMessageItem);
    const Item* globalsItem = find(kGlobalsItem);
    if (!messageItem || !globalsItem)
        return false;
    // Held here: a call may replace the items.
    struct Member {
        ComPtr<IDispatch> filter;
        ComPtr<ITypeInfo> asked;
        ITypeInfo* info = nullptr;
        CheckRunMember value, check;
        WORD valueFlags = 0, checkFlags = 0;
    };
    std::vector<Member> members(script.members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Item* filterItem = find(script.members[i].filter);
        if (!filterItem)
            return false;
        members[i].filter = filterItem->dispatch;
        members[i].info = TypeInfoOf(filterItem->dispatch.Get(), filterItem->info.Get(), members[i].asked);
    }
    const ComPtr<IDispatch> message = messageItem->dispatch, globals = globalsItem->dispatch;
    ComPtr<ITypeInfo> messageAsked;
    ITypeInfo* messageInfo = TypeInfoOf(message.Get(), messageItem->info.Get(), messageAsked);

    vlm::script::ScriptHeap& heap = Heap();
    CheckRunIds& ids = checkRunIds_;
    const bool described =
        messageInfo && std::ranges::all_of(members, [](const Member& m) { return m.info != nullptr; });
    bool known = described && ids.messageInfo.Get() == messageInfo && ids.members.size() == members.size();
    for (std::size_t i = 0; known && i < members.size(); ++i)
        known = ids.members[i].filterInfo.Get() == members[i].info;
    if (!known)
        ids = {};
    ids.members.resize(members.size());
    CheckRunMember result, parse;
    if (!FindMember(heap, message.Get(), messageInfo, kResult, ids.result, result) ||
        !FindMember(heap, message.Get(), messageInfo, kParse, ids.parse, parse))
        return false;
    const WORD parseFlags = CallFlags(parse.kind);
    if (!parseFlags)
        return false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const vlm::CheckRuleScript& part = script.members[i];
        Member& m = members[i];
        if (!FindMember(heap, message.Get(), messageInfo, part.member, ids.members[i].value, m.value) ||
            !FindMember(heap, m.filter.Get(), m.info, kCheck, ids.members[i].check, m.check))
            return false;
        m.checkFlags = CallFlags(m.check.kind);
        m.valueFlags = part.headerCall ? CallFlags(m.value.kind)
                       : m.value.kind.described && m.value.kind.get && m.value.kind.getParams == 0
                           ? DISPATCH_PROPERTYGET
                           : 0;
        if (!m.checkFlags || !m.valueFlags)
            return false;
    }
    if (!known && described) {
        ids.messageInfo = messageInfo;
        ids.result = result;
        ids.parse = parse;
        for (std::size_t i = 0; i < members.size(); ++i)
            ids.members[i] = {members[i].info, members[i].value, members[i].check};
    }

    running_ = true;
    const struct Idle {
        bool& running;
        ~Idle() { running = false; }
    } idle{running_};
    // Up to the last filter's answer every failure leaves the run to the script, which makes the same
    // calls again and fails as the script does.
    if (FAILED(PutResult(message.Get(), result, 0)) ||
        FAILED(InvokeMember(message.Get(), parse.id, parseFlags, {}, nullptr)))
        return false;
    const vlm::Variant variables(globals.Get());
    // The group's value, which starts as Retval: true. Each member runs while it is true.
    bool group = true;
    for (std::size_t i = 0; group && i < members.size(); ++i) {
        const vlm::CheckRuleScript& part = script.members[i];
        const Member& m = members[i];
        vlm::Variant header;
        if (part.headerCall) {
            header = vlm::Variant(std::u16string_view(part.header));
            if (!header->bstrVal)
                return false;
        }
        const std::span<VARIANT> valueArguments =
            part.headerCall ? std::span<VARIANT>(header.Get(), 1) : std::span<VARIANT>();
        vlm::Variant read;
        if (FAILED(InvokeMember(message.Get(), m.value.id, m.valueFlags, valueArguments,
                                read.ReleaseAndGetAddressOf())))
            return false;
        vlm::Variant handed;
        if (!ScriptValueOf(*read, handed.Get()))
            return false;
        std::array<VARIANT, 2> passed{*handed, *variables}; // last first; both stay owned by their holders
        vlm::Variant answer;
        // A filter that fails is asked again by the script, whose failure is then the run's.
        if (FAILED(InvokeMember(m.filter.Get(), m.check.id, m.checkFlags, passed, answer.Get())))
            return false;
        bool truth = false;
        if (!ScriptTruth(*answer.Get(), truth))
            return false;
        group = truth != script.negatesMembers;
    }
    const bool matched = group != script.negatesGroup;
    return matched || SUCCEEDED(PutResult(message.Get(), result, 1));
}

// The value a script would hand on after reading it: a string as it is (a null one as the empty string
// the script reads), anything else through the script value the bridge makes of it.
bool CKVBScriptEngine::ScriptValueOf(const VARIANT& read, VARIANT* out) {
    if (read.vt == VT_BSTR) {
        out->vt = VT_BSTR;
        out->bstrVal = SysAllocStringLen(read.bstrVal, SysStringLen(read.bstrVal));
        return out->bstrVal != nullptr;
    }
    duk_context* main = Heap().Main();
    vlm::script::ScriptHeap::CurrentScope current(Heap(), main);
    auto convert = [&](duk_context* c) noexcept -> duk_ret_t {
        vlm::script::PushVariant(c, read);
        vlm::script::ToVariant(c, -1, out);
        return 0;
    };
    const duk_int_t rc = SafeCall(main, convert, 1);
    if (rc != kNoStack)
        duk_pop(main);
    return rc == DUK_EXEC_SUCCESS;
}

// Whether the script takes answer as true, as its "if" does with the script value the bridge makes of it.
bool CKVBScriptEngine::ScriptTruth(const VARIANT& answer, bool& truth) {
    if (answer.vt == VT_BOOL || answer.vt == VT_I4) { // what filters answer
        truth = answer.vt == VT_BOOL ? answer.boolVal != VARIANT_FALSE : answer.lVal != 0;
        return true;
    }
    duk_context* main = Heap().Main();
    vlm::script::ScriptHeap::CurrentScope current(Heap(), main);
    auto test = [&](duk_context* c) noexcept -> duk_ret_t {
        vlm::script::PushVariant(c, answer);
        truth = duk_to_boolean(c, -1);
        return 0;
    };
    const duk_int_t rc = SafeCall(main, test, 1);
    if (rc != kNoStack)
        duk_pop(main);
    return rc == DUK_EXEC_SUCCESS;
}
