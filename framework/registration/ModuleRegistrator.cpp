/*
 * Keeps the library's current registrator and turns the library's object requests into
 * CreateInstance2 calls on it. KVBLibraryLifetime clears the pointer at both ends, and
 * KVBSetModuleRegistrator replaces it in between. The three creating functions differ only in the
 * class id and local flag they pass to Request.
 */
#include "framework/registration/ModuleRegistrator.h"

#include "framework/registration/Settings.h"
#include "platform/com/ClassRegistry.h"

#include <utility>

IKVBRegistrator* KVBModuleRegistrator = nullptr;

void KVBSetModuleRegistrator(IKVBRegistrator* registrator) {
    // Taken before the old one is released, so setting the same registrator again cannot destroy
    // it.
    if (registrator)
        registrator->AddRef();
    // Swapped first: releasing the old registrator may run code that reads the pointer.
    if (IKVBRegistrator* old = std::exchange(KVBModuleRegistrator, registrator))
        old->Release();
}

void KVBReleaseModuleRegistrator() {
    KVBSetModuleRegistrator(nullptr);
}

KVBLibraryLifetime::KVBLibraryLifetime() {
    vlm::LoadSettings();
    CoInitialize(nullptr);
    KVBReleaseModuleRegistrator();
}

KVBLibraryLifetime::~KVBLibraryLifetime() {
    // Must come before CoUninitialize, while COM is still up for whatever the release runs.
    KVBReleaseModuleRegistrator();
    CoUninitialize();
}

namespace {

HRESULT Request(const CLSID* clsid, REFIID iid, LONG local, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IKVBRegistrator> registrator(KVBModuleRegistrator);
    if (!registrator)
        return E_UNEXPECTED;
    // Copies, because CreateInstance2 takes pointers to non-const GUIDs.
    GUID wantedClass = clsid ? *clsid : GUID_NULL;
    GUID wantedInterface = iid;
    IUnknown* object = nullptr;
    HRESULT hr =
        registrator->CreateInstance2(clsid ? &wantedClass : nullptr, &wantedInterface, local, &object);
    // An object delivered along with a failure is released, so the caller never has to.
    if (FAILED(hr) && object) {
        object->Release();
        object = nullptr;
    }
    if (SUCCEEDED(hr) && !object)
        hr = clsid ? CLASS_E_CLASSNOTAVAILABLE : E_NOINTERFACE;
    *ppv = object;
    return hr;
}

} // namespace

HRESULT KVBCreateInstance(REFCLSID clsid, REFIID iid, void** ppv) {
    return Request(&clsid, iid, 1, ppv);
}

HRESULT KVBCreateSystemInstance(REFCLSID clsid, REFIID iid, void** ppv) {
    return Request(&clsid, iid, 0, ppv);
}

HRESULT KVBGetHostObject(REFIID iid, void** ppv) {
    return Request(nullptr, iid, 0, ppv);
}
