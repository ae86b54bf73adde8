// The IDispatch half of a dual interface I, answered from DispatchTable<I>. A class derives from
// DispatchImpl<I> in place of I and implements only I's own methods.
#pragma once

#include "platform/com/DispatchTable.h"

namespace vlm {

template <class I> class DispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        *info = dispatch::TypeInfoOf(dispatch::ViewOf<I>(), uuidof<I>());
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return dispatch::GetIDsOfNames(dispatch::ViewOf<I>(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        return dispatch::Invoke(dispatch::ViewOf<I>(), static_cast<I*>(this), id, flags, params, result,
                                excepInfo, argErr);
    }
};

} // namespace vlm
