// CKVBParserImpl: the parser layer, with variable support. A parser's own persisted properties are
// Name (its result variable), Source, SourceName and StringEnd (texts empty and Source 0 at first);
// its map is Component [1], Name [2], Source [3], SourceName [4], StringEnd [5]. AddVariable binds
// placeholder names to the script's variable objects (vlm::AddVariableTo); GetVariableCount lists
// Name when it is not empty. The class supplies Parse, Parse2, GenerateScript and SetupDescriptor.
#pragma once

#include "framework/layers/ComponentBase.h"
#include "framework/layers/VariableSupport.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBParserImpl : public CKVBComponentBase<T, IKVBParser, classId, iconId, commandId, registration,
                                                IKVBVariableSupportImpl<T>> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBParser::iid),
            vlm::PropEntryEx(u"Name", 2, CLSID_NULL, IKVBParser::iid),
            vlm::PropEntryEx(u"Source", 3, CLSID_NULL, IKVBParser::iid),
            vlm::PropEntryEx(u"SourceName", 4, CLSID_NULL, IKVBParser::iid),
            vlm::PropEntryEx(u"StringEnd", 5, CLSID_NULL, IKVBParser::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_Name(BSTR* name) override { return vlm::GetHeldText(name_, name); }
    HRESULT put_Name(BSTR name) override { return vlm::PutHeldText(name_, name); }
    HRESULT get_Source(LONG* source) override { return vlm::GetHeldNumber(source_, source); }
    HRESULT put_Source(LONG source) override {
        source_ = source;
        return S_OK;
    }
    HRESULT get_SourceName(BSTR* name) override { return vlm::GetHeldText(sourceName_, name); }
    HRESULT put_SourceName(BSTR name) override { return vlm::PutHeldText(sourceName_, name); }
    HRESULT get_StringEnd(BSTR* text) override { return vlm::GetHeldText(stringEnd_, text); }
    HRESULT put_StringEnd(BSTR text) override { return vlm::PutHeldText(stringEnd_, text); }
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        return vlm::AddVariableTo(variables_, name, variable, result);
    }

    HRESULT GetVariableCount(LONG* count) override {
        this->variableNames_.clear();
        if (!name_.Empty())
            this->variableNames_.push_back(vlm::WideToAnsi(name_.View()));
        if (count)
            *count = static_cast<LONG>(this->variableNames_.size());
        return S_OK;
    }

    // Name, Source, SourceName and StringEnd through the source's IKVBParser, then its descriptor;
    // answers the read of its Component (E_POINTER, or the query's failure, before anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBParser> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        vlm::Bstr text;
        if (SUCCEEDED(from->get_Name(text.ReleaseAndGetAddressOf())))
            put_Name(text.Get());
        LONG number = 0;
        if (SUCCEEDED(from->get_Source(&number)))
            put_Source(number);
        if (SUCCEEDED(from->get_SourceName(text.ReleaseAndGetAddressOf())))
            put_SourceName(text.Get());
        if (SUCCEEDED(from->get_StringEnd(text.ReleaseAndGetAddressOf())))
            put_StringEnd(text.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    vlm::Bstr name_{u""};
    LONG source_ = 0;
    vlm::Bstr sourceName_{u""};
    vlm::Bstr stringEnd_{u""};
    CKVBUnknownStringTree<IDispatch> variables_;
};
