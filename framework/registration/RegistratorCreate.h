// An object made by class id through a registrator chain, as the interface its caller uses.
#pragma once

#include "framework/registration/Registrator.h"

namespace vlm {

// E_NOINTERFACE when the registrator answers success without an object.
template <class I> HRESULT Create(IKVBRegistrator* registrator, CLSID classId, ComPtr<I>& object) {
    IID iid = I::iid;
    ComPtr<IUnknown> unknown;
    HRESULT hr = registrator->CreateInstance2(&classId, &iid, 0, unknown.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && !unknown)
        hr = E_NOINTERFACE;
    return SUCCEEDED(hr) ? QueryInterfaceTo(unknown.Get(), object) : hr;
}

} // namespace vlm
