// CKVBFilterImpl: the filter layer. A filter's own persisted property is CustomString (an empty
// string at first); its map is Component [1], CustomString [2]. The class supplies Check,
// GenerateScript and SetupDescriptor.
#pragma once

#include "framework/layers/ComponentBase.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBFilterImpl : public CKVBComponentBase<T, IKVBFilter, classId, iconId, commandId, registration> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBFilter::iid),
            vlm::PropEntryEx(u"CustomString", 2, CLSID_NULL, IKVBFilter::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_CustomString(BSTR* text) override { return vlm::GetHeldText(customString_, text); }
    HRESULT put_CustomString(BSTR text) override { return vlm::PutHeldText(customString_, text); }

    // The source's CustomString through its IKVBFilter, then its descriptor; answers the read of its
    // Component (E_POINTER, or the query's failure, before anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBFilter> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        vlm::Bstr text;
        if (SUCCEEDED(from->get_CustomString(text.ReleaseAndGetAddressOf())))
            put_CustomString(text.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    vlm::Bstr customString_{u""};
};
