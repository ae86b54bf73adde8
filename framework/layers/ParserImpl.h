// CKVBParserImpl: the parser layer, with variable support. A parser's own persisted properties are
// Name (its result variable, empty at first), Source, SourceName and StringEnd (SourceProperties.h);
// its map is Component [1], Name [2], Source [3], SourceName [4], StringEnd [5]. AddVariable binds
// placeholder names to the script's variable objects (vlm::AddVariableTo); GetVariableCount lists
// Name when it is not empty. The class supplies Parse, Parse2, GenerateScript and SetupDescriptor.
#pragma once

#include "framework/layers/ComponentBase.h"
#include "framework/layers/SourceProperties.h"
#include "framework/layers/VariableSupport.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBParserImpl
    : public KVBSourceWithStringEndProperties<CKVBComponentBase<T, IKVBParser, classId, iconId, commandId,
                                                                registration, IKVBVariableSupportImpl<T>>> {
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
        this->CopySourceFrom(from.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    vlm::Bstr name_{u""};
    CKVBUnknownStringTree<IDispatch> variables_;
};
