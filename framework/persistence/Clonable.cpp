/*
 * Copies an object through COM alone: a fresh instance of the class is created, then filled from
 * the source.
 */
#include "framework/persistence/Clonable.h"

#include "framework/registration/ModuleRegistrator.h"

HRESULT KVBCloneByCopy(REFCLSID clsid, IUnknown* source, IUnknown** out) {
    ComPtr<IUnknown> copy;
    HRESULT hr =
        KVBCreateInstance(clsid, IID_IUnknown, reinterpret_cast<void**>(copy.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IKVBClonable> clonable;
    hr = copy.As(clonable);
    if (FAILED(hr))
        return hr;
    hr = clonable->CopyFrom(source);
    // This runs even after a failed CopyFrom, so the caller must release *out whenever it is set.
    if (out)
        *out = copy.Detach();
    return hr;
}
