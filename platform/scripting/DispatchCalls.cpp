/*
 * Finds, reads, writes and calls members of an IDispatch object by turning each request into an
 * Invoke call. A name is first resolved to a DISPID, which the other calls then take. Reads, and
 * writes of objects, consult the type information to pick the kind of call, and fall back on the
 * error Invoke gives when it does not settle the matter. The invocations share one helper that
 * turns EXCEPINFO into an HRESULT and a text.
 */
#include "platform/scripting/DispatchCalls.h"

#include "platform/com/Bstr.h"
#include "platform/com/DescribedMember.h"
#include "platform/com/ErrorText.h"
#include "platform/com/TypeInfo.h"
#include "platform/win32/CodePage.h"

#include <cstdio>
#include <vector>

namespace vlm::scripting {

namespace {

// What the object's type information says of member id; nothing when it has none.
DescribedMember DescribedMemberOf(IDispatch* object, DISPID id) {
    DescribedMember kind;
    UINT count = 0;
    ComPtr<ITypeInfo> info;
    if (FAILED(object->GetTypeInfoCount(&count)) || count == 0 ||
        FAILED(object->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf())) || !info)
        return kind;
    TYPEATTR* attr = nullptr;
    WORD functions = 0;
    if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr) {
        functions = attr->cFuncs;
        info->ReleaseTypeAttr(attr);
    }
    // The loop does not stop at the first match, because the get, put and putref forms of one
    // property are separate functions with the same memid.
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(i, &desc)) || !desc)
            continue;
        if (desc->memid == id)
            AddDescribedMember(*desc, kind);
        info->ReleaseFuncDesc(desc);
    }
    return kind;
}

HRESULT InvokeMember(IDispatch* object, DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result,
                     CallFailure& failure) {
    EXCEPINFO info{};
    UINT argError = 0;
    // On success failure is left untouched. On DISP_E_EXCEPTION the object's own scode replaces
    // the general code if it is itself a failure; a zero scode leaves DISP_E_EXCEPTION. The
    // strings in info belong to the caller of Invoke, so they are freed on every path.
    HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, &argError);
    if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn)
        info.pfnDeferredFillIn(&info);
    if (FAILED(hr)) {
        if (hr == DISP_E_EXCEPTION && FAILED(info.scode))
            hr = info.scode;
        failure.hr = hr;
        failure.text = info.bstrDescription
                           ? std::u16string(info.bstrDescription, SysStringLen(info.bstrDescription))
                           : std::u16string();
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

} // namespace

HRESULT FindMember(IDispatch* object, std::u16string_view name, bool ensure, DISPID* id) {
    *id = DISPID_UNKNOWN;
    Bstr text(name);
    if (!text.Get())
        return E_OUTOFMEMORY;
    LPOLESTR names[] = {text.Get()};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
    if (SUCCEEDED(hr) || !ensure)
        return hr;
    // An object without IDispatchEx keeps the first lookup's error. The added name is
    // case-sensitive.
    ComPtr<IDispatchEx> expando;
    if (FAILED(QueryInterfaceTo(object, expando)))
        return hr;
    return expando->GetDispID(text.Get(), fdexNameEnsure | fdexNameCaseSensitive, id);
}

HRESULT FindReadMember(IDispatch* object, std::u16string_view name, DISPID* id) {
    return FindMember(object, name, name == u"value", id);
}

HRESULT ReadMember(IDispatch* object, DISPID id, VARIANT* value, CallFailure& failure) {
    const DescribedMember kind = DescribedMemberOf(object, id);
    // A described member is decided without invoking it: a method or a get with parameters answers
    // S_FALSE, and a member that can only be written is DISP_E_MEMBERNOTFOUND.
    if (kind.described && !(kind.get && kind.getParams == 0))
        return kind.get || kind.method ? S_FALSE : DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none{};
    HRESULT hr = InvokeMember(object, id, DISPATCH_PROPERTYGET, none, value, failure);
    if (!kind.described &&
        (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL)) {
        // These three errors mean the member is no plain property, so the failure InvokeMember
        // recorded is wiped and the caller goes on to CallMember.
        failure = {};
        return S_FALSE;
    }
    return hr;
}

HRESULT WriteMember(IDispatch* object, DISPID id, const VARIANT& value, CallFailure& failure) {
    VARIANT arg = value; // read only by the callee
    // A property put must pass its new value as an argument named DISPID_PROPERTYPUT, hence one
    // argument and one named argument.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    const bool isObject = value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN;
    WORD flags = DISPATCH_PROPERTYPUT;
    if (isObject) {
        const DescribedMember kind = DescribedMemberOf(object, id);
        if (kind.putRef && !kind.put)
            flags = DISPATCH_PROPERTYPUTREF;
    }
    HRESULT hr = InvokeMember(object, id, flags, params, nullptr, failure);
    // Covers objects whose type information is absent or does not show that the member is set by
    // reference only; the first attempt's failure is cleared so that only the second can be
    // reported.
    if (isObject && flags == DISPATCH_PROPERTYPUT && hr == DISP_E_MEMBERNOTFOUND) {
        failure = {};
        hr = InvokeMember(object, id, DISPATCH_PROPERTYPUTREF, params, nullptr, failure);
    }
    return hr;
}

HRESULT CallMember(IDispatch* object, DISPID id, std::span<VARIANT> args, VARIANT* result,
                   CallFailure& failure) {
    // DISPPARAMS hold the arguments last first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // For a call with (a, b, c) the array holds c, b, a and the count is 3. The VARIANTs are
    // shallow copies, so the caller's args still own their contents and nothing is cleared here.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    // Both flags are passed because the syntax of a call does not tell a method from a property
    // with arguments.
    return InvokeMember(object, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, result, failure);
}

std::u16string FailureText(const CallFailure& failure, std::u16string_view member) {
    std::u16string text = failure.text;
    if (text.empty())
        text = AnsiToWide(ErrorText(failure.hr));
    if (!member.empty())
        text = std::u16string(member) + u": " + text;
    // The suffix is always 13 characters, such as " (0x80020009)", so 16 leaves room for the
    // terminator. With member "Total" and text "Overflow", the result would be "Total: Overflow
    // (0x8002000A)".
    char code[16];
    std::snprintf(code, sizeof code, " (0x%08X)", static_cast<unsigned>(failure.hr));
    return text + AnsiToWide(code);
}

} // namespace vlm::scripting
