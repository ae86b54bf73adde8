/*
 * Lets late-bound callers reach methods with several out-arguments: names map to ids, the argument
 * array is put in declaration order, inputs are converted, and results are stored through
 * references.
 */
#include "connectors/OutArguments.h"

#include "platform/win32/AsciiCase.h"

HRESULT KVBExtraIDsOfNames(HRESULT tableResult, std::span<const KVBExtraMember> extra, LPOLESTR* names,
                           UINT count, DISPID* ids) {
    // Only an unknown single name is looked up; any other table result passes through unchanged.
    if (tableResult != DISP_E_UNKNOWNNAME || count != 1 || !names || !names[0] || !ids)
        return tableResult;
    for (const KVBExtraMember& member : extra)
        if (vlm::EqualsNoCase(member.name, names[0])) {
            ids[0] = member.id;
            return S_OK;
        }
    return tableResult;
}

bool KVBIsExtraMember(std::span<const KVBExtraMember> extra, DISPID id) {
    for (const KVBExtraMember& member : extra)
        if (member.id == id)
            return true;
    return false;
}

HRESULT KVBMethodArguments(WORD flags, const DISPPARAMS* params, UINT count, std::span<VARIANT*> args) {
    if (!(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cNamedArgs != 0)
        return params ? DISP_E_NONAMEDARGS : DISP_E_BADPARAMCOUNT;
    if (params->cArgs != count || args.size() < count)
        return DISP_E_BADPARAMCOUNT;
    // With three arguments, args[0] points at rgvarg[2]. The pointers refer to the caller's own
    // variants, so storing through them reaches its variables.
    for (UINT i = 0; i < count; ++i)
        args[i] = &params->rgvarg[count - 1 - i];
    return S_OK;
}

HRESULT KVBLongArgument(const VARIANT& arg, LONG& value) {
    VARIANT direct;
    VariantInit(&direct);
    VARIANT converted;
    VariantInit(&converted);
    // VariantCopyInd first resolves a by-reference argument into a copy, so the caller's variant
    // is not converted. On failure value is untouched.
    const HRESULT hr = SUCCEEDED(VariantCopyInd(&direct, &arg))
                           ? VariantChangeType(&converted, &direct, 0, VT_I4)
                           : DISP_E_TYPEMISMATCH;
    VariantClear(&direct);
    if (FAILED(hr))
        return DISP_E_TYPEMISMATCH;
    value = converted.lVal;
    return S_OK;
}

HRESULT KVBTextArgument(const VARIANT& arg, vlm::Bstr& text) {
    VARIANT direct;
    VariantInit(&direct);
    if (FAILED(VariantCopyInd(&direct, &arg)))
        return DISP_E_TYPEMISMATCH;
    // An omitted argument can arrive as VT_ERROR. These types own no memory, so direct needs no
    // clearing.
    if (direct.vt == VT_EMPTY || direct.vt == VT_NULL || direct.vt == VT_ERROR) {
        text = vlm::Bstr();
        return S_OK;
    }
    VARIANT converted;
    VariantInit(&converted);
    const HRESULT hr = VariantChangeType(&converted, &direct, 0, VT_BSTR);
    VariantClear(&direct);
    if (FAILED(hr))
        return DISP_E_TYPEMISMATCH;
    // Attach takes over the converted string, which is why converted is not cleared.
    text = vlm::Bstr::Attach(converted.bstrVal);
    if (text.View().empty())
        text = vlm::Bstr();
    return S_OK;
}

void KVBStoreLong(VARIANT& arg, LONG value) {
    if (arg.vt == (VT_BYREF | VT_I4) && arg.plVal) {
        *arg.plVal = value;
    } else if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal) {
        // Frees what the caller's variable held before its type is overwritten.
        VariantClear(arg.pvarVal);
        arg.pvarVal->vt = VT_I4;
        arg.pvarVal->lVal = value;
    }
}

void KVBStoreText(VARIANT& arg, const vlm::Bstr& text) {
    if (arg.vt == (VT_BYREF | VT_BSTR) && arg.pbstrVal) {
        // The old string is freed, so the variable must hold null or a valid BSTR on entry.
        SysFreeString(*arg.pbstrVal);
        *arg.pbstrVal = text.Copy();
    } else if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal) {
        VariantClear(arg.pvarVal);
        arg.pvarVal->vt = VT_BSTR;
        arg.pvarVal->bstrVal = text.Copy();
    }
}
