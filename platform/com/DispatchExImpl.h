// The IDispatchEx half of a dual interface I that extends IDispatchEx with a fixed set of members:
// GetDispID looks the one name up as GetIDsOfNames does (the flags are ignored, so no member is ever
// added) and InvokeEx calls Invoke (the service provider is ignored); the members that delete,
// describe or enumerate answer E_NOTIMPL. A class derives from DispatchExImpl<I> in place of I.
#pragma once

#include "platform/com/DispatchEx.h"
#include "platform/com/DispatchImpl.h"

namespace vlm {

template <class I> class DispatchExImpl : public DispatchImpl<I> {
    static_assert(std::is_base_of_v<IDispatchEx, I>);

public:
    HRESULT GetDispID(BSTR name, DWORD, DISPID* id) override {
        LPOLESTR names[] = {name};
        return this->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
    }
    HRESULT InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excepInfo, IServiceProvider*) override {
        UINT argErr = 0;
        return this->Invoke(id, IID_NULL, lcid, flags, params, result, excepInfo, &argErr);
    }
    HRESULT DeleteMemberByName(BSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT DeleteMemberByDispID(DISPID) override { return E_NOTIMPL; }
    HRESULT GetMemberProperties(DISPID, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetMemberName(DISPID, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetNextDispID(DWORD, DISPID, DISPID*) override { return E_NOTIMPL; }
    HRESULT GetNameSpaceParent(IUnknown**) override { return E_NOTIMPL; }
};

} // namespace vlm
