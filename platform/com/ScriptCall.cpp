#include "platform/com/ScriptCall.h"

#include <cstdint>
#include <new>

namespace vlm {
namespace {

std::u16string Hex(std::uint32_t value) {
    std::u16string text(8, u'0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[i] = u"0123456789ABCDEF"[value & 0xF];
    return text;
}

} // namespace

ScriptCallOutcome InvokeForScript(IDispatch* dispatch, DISPID id, WORD flags, std::span<VARIANT> arguments,
                                  VARIANT* result) {
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    DISPPARAMS params{arguments.data(), put ? &named : nullptr, static_cast<UINT>(arguments.size()),
                      put ? 1u : 0u};
    EXCEPINFO info{};
    UINT argErr = 0;
    ScriptCallOutcome outcome;
    try {
        outcome.hr =
            dispatch->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : result, &info, &argErr);
    } catch (const std::bad_alloc&) {
        // An object that lets an exception out of Invoke: the caller gets the failure, not the unwinding.
        outcome.hr = E_OUTOFMEMORY;
    } catch (...) {
        outcome.hr = E_FAIL;
    }
    outcome.number = outcome.hr;
    if (outcome.hr == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn)
            info.pfnDeferredFillIn(&info);
        if (info.bstrDescription)
            outcome.description.assign(info.bstrDescription, SysStringLen(info.bstrDescription));
        outcome.number = info.scode ? info.scode : E_FAIL;
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return outcome;
}

std::u16string ScriptCallFailureText(const ScriptCallOutcome& outcome, std::u16string_view member) {
    if (!outcome.description.empty())
        return outcome.description;
    std::u16string text;
    switch (outcome.number) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
        text = u"Object doesn't support this property or method";
        break;
    case DISP_E_BADPARAMCOUNT:
        text = u"Wrong number of arguments or invalid property assignment";
        break;
    case DISP_E_TYPEMISMATCH:
        text = u"Type mismatch";
        break;
    case DISP_E_PARAMNOTOPTIONAL:
        text = u"Argument not optional";
        break;
    case DISP_E_OVERFLOW:
        text = u"Overflow";
        break;
    case E_OUTOFMEMORY:
        text = u"Out of memory";
        break;
    default:
        text = u"Automation error 0x" + Hex(static_cast<std::uint32_t>(outcome.number));
        break;
    }
    if (!member.empty())
        text.append(u": ").append(member);
    return text;
}

bool CallableInterface(ITypeInfo* info, IID& iid) {
    TYPEATTR* attr = nullptr;
    if (!info || FAILED(info->GetTypeAttr(&attr)) || !attr)
        return false;
    iid = attr->guid;
    const bool callable =
        attr->typekind == TKIND_DISPATCH || (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE));
    info->ReleaseTypeAttr(attr);
    return callable;
}

} // namespace vlm
