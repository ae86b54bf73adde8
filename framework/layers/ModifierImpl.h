// CKVBModifierImpl: the modifier layer. A modifier's own persisted properties are Source and
// SourceName (SourceProperties.h), StartText and EndText (null at first); its map is Component [1],
// Source [2], SourceName [3], StartText [4], EndText [5]. AddVariable binds placeholder names to the
// script's variable objects (vlm::AddVariableTo); the table is not copied by CopyFrom. The class
// supplies Update, UpdateVariable, UpdateHeader, GenerateScript and SetupDescriptor.
#pragma once

#include "framework/layers/ComponentBase.h"
#include "framework/layers/SourceProperties.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBModifierImpl : public KVBSourceProperties<
                             CKVBComponentBase<T, IKVBModifier, classId, iconId, commandId, registration>> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBModifier::iid),
            vlm::PropEntryEx(u"Source", 2, CLSID_NULL, IKVBModifier::iid),
            vlm::PropEntryEx(u"SourceName", 3, CLSID_NULL, IKVBModifier::iid),
            vlm::PropEntryEx(u"StartText", 4, CLSID_NULL, IKVBModifier::iid),
            vlm::PropEntryEx(u"EndText", 5, CLSID_NULL, IKVBModifier::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_StartText(BSTR* text) override { return vlm::GetHeldText(startText_, text); }
    HRESULT put_StartText(BSTR text) override { return vlm::PutHeldText(startText_, text); }
    HRESULT get_EndText(BSTR* text) override { return vlm::GetHeldText(endText_, text); }
    HRESULT put_EndText(BSTR text) override { return vlm::PutHeldText(endText_, text); }
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        return vlm::AddVariableTo(variables_, name, variable, result);
    }

    // Source, SourceName, StartText and EndText through the source's IKVBModifier, then its
    // descriptor; answers the read of its Component (E_POINTER, or the query's failure, before
    // anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBModifier> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        this->CopySourceFrom(from.Get());
        vlm::Bstr text;
        if (SUCCEEDED(from->get_StartText(text.ReleaseAndGetAddressOf())))
            put_StartText(text.Get());
        if (SUCCEEDED(from->get_EndText(text.ReleaseAndGetAddressOf())))
            put_EndText(text.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    vlm::Bstr startText_;
    vlm::Bstr endText_;
    CKVBUnknownStringTree<IDispatch> variables_;
};
