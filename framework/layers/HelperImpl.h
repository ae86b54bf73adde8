// CKVBHelperImpl: the helper layer. A helper persists only Component [1] and takes no part in rule
// scripts: GenerateScript answers E_NOTIMPL unless the class replaces it. The class supplies
// SetupDescriptor.
#pragma once

#include "framework/layers/ComponentBase.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBHelperImpl : public CKVBComponentBase<T, IKVBHelper, classId, iconId, commandId, registration> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBHelper::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT GenerateScript(IKVBScriptEngine*, LONG) override { return E_NOTIMPL; }

    // The source's descriptor through its IKVBHelper; answers the read of its Component (E_POINTER, or
    // the query's failure, before anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBHelper> from;
        const HRESULT hr = this->SourceOf(source, from);
        return FAILED(hr) ? hr : this->CopyDescriptorFrom(from.Get());
    }
};
