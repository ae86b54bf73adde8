// CKVBFilterImpl: the filter layer. A filter's own persisted property is CustomString (an empty
// string at first); its map is Component [1], CustomString [2]. The class supplies GenerateScript
// and SetupDescriptor; IKVBFilter::Check runs the text check (FilterCheck.h) unless the class
// replaces it.
#pragma once

#include "framework/layers/ComponentBase.h"
#include "framework/layers/FilterCheck.h"
#include "platform/com/ComError.h"

inline constexpr vlm::ErrorSource kKVBFilterErrorSource{u"Filter", IKVBFilter::iid};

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

    // *result 0, then for a string value the text check, *result 1 on a hit; any other value is no
    // hit and writes no trace. The check runs, with its trace, also without result. S_OK, or
    // E_OUTOFMEMORY.
    HRESULT Check(IDispatch* globals, VARIANT value, LONG* result) override {
        return vlm::InterfaceCall(kKVBFilterErrorSource, [&] {
            if (result)
                *result = 0;
            if (value.vt == VT_BSTR && Check(globals, value.bstrVal) && result)
                *result = 1;
            return S_OK;
        });
    }
    // The text check of text (null reads as empty) over the descriptor's settings, traced to the
    // attached debugger.
    bool Check(IDispatch* globals, BSTR text) {
        return KVBFilterCheck(this->Descriptor(), this->Debugger(), globals, text, &this->regexpLimitLog_,
                              &this->regexpCache_);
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
