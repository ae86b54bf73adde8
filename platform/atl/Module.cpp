#include "platform/atl/Module.h"

#include "platform/atl/ClassFactory.h"

#include <algorithm>

namespace vlm {
void Module::DeclareObjects(std::span<const ObjectEntry> objects) {
    objects_.insert(objects_.end(), objects.begin(), objects.end());
}

const ObjectEntry* Module::Find(REFCLSID clsid) const {
    auto entry = std::find_if(objects_.begin(), objects_.end(),
                              [&](const ObjectEntry& e) { return e.clsid == clsid; });
    return entry == objects_.end() ? nullptr : &*entry;
}

HRESULT Module::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const ObjectEntry* entry = Find(clsid);
    if (!entry)
        return CLASS_E_CLASSNOTAVAILABLE;
    ComPtr<ClassFactory> factory;
    HRESULT hr = CreateObject(factory, *this, entry->create);
    if (FAILED(hr))
        return hr;
    return factory->QueryInterface(iid, ppv);
}
} // namespace vlm
