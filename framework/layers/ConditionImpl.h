// CKVBConditionImpl: the condition layer. A condition's own persisted properties are Source and
// SourceName (SourceProperties.h); its map is Component [1], Source [2], SourceName [3].
// Check2 and AddVariable answer E_NOTIMPL unless the class replaces them; the class supplies Check,
// GenerateScript and SetupDescriptor.
//
// CKVBConditionImpl2 adds the variable table: AddVariable binds placeholder names to the script's
// variable objects (vlm::AddVariableTo), which the class's Check reads.
#pragma once

#include "framework/layers/ComponentBase.h"
#include "framework/layers/SourceProperties.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBConditionImpl : public KVBSourceProperties<
                              CKVBComponentBase<T, IKVBCondition, classId, iconId, commandId, registration>> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBCondition::iid),
            vlm::PropEntryEx(u"Source", 2, CLSID_NULL, IKVBCondition::iid),
            vlm::PropEntryEx(u"SourceName", 3, CLSID_NULL, IKVBCondition::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT Check2(IDispatch*, LONG*) override { return E_NOTIMPL; }
    HRESULT AddVariable(BSTR, IDispatch*, LONG*) override { return E_NOTIMPL; }

    // Source and SourceName through the source's IKVBCondition, then its descriptor; answers the read
    // of its Component (E_POINTER, or the query's failure, before anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBCondition> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        this->CopySourceFrom(from.Get());
        return this->CopyDescriptorFrom(from.Get());
    }
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBConditionImpl2 : public CKVBConditionImpl<T, classId, iconId, commandId, registration> {
public:
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        return vlm::AddVariableTo(variables_, name, variable, result);
    }

protected:
    CKVBUnknownStringTree<IDispatch> variables_;
};
