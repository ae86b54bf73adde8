// CKVBIteratorImpl: the iterator layer, with variable support. An iterator's own persisted properties
// are Name (its result variable), Number (its number variable, may be empty), both empty at first, and
// Source, SourceName and StringEnd (SourceProperties.h); its map is Component [1], Name [2], Number [3],
// Source [4], SourceName [5], StringEnd [6]. Message [11] keeps the running message with a reference.
// GetVariableCount lists Name and then Number, each when not empty. The class supplies Start, Start2,
// Next, AddVariable, GenerateScript and SetupDescriptor.
//
// CKVBIteratorDatasourceImpl adds IKVBDatasourceSupport.
#pragma once

#include "framework/layers/ComponentBase.h"
#include "framework/layers/DatasourceSupport.h"
#include "framework/layers/SourceProperties.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration,
          class... Extra>
class CKVBIteratorImpl
    : public KVBSourceWithStringEndProperties<CKVBComponentBase<
          T, IKVBIterator, classId, iconId, commandId, registration, IKVBVariableSupportImpl<T>, Extra...>> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"Name", 2, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"Number", 3, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"Source", 4, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"SourceName", 5, CLSID_NULL, IKVBIterator::iid),
            vlm::PropEntryEx(u"StringEnd", 6, CLSID_NULL, IKVBIterator::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_Name(BSTR* name) override { return vlm::GetHeldText(name_, name); }
    HRESULT put_Name(BSTR name) override { return vlm::PutHeldText(name_, name); }
    HRESULT get_Number(BSTR* name) override { return vlm::GetHeldText(number_, name); }
    HRESULT put_Number(BSTR name) override { return vlm::PutHeldText(number_, name); }
    HRESULT get_Message(IKVBMessage** message) override {
        if (message)
            message_.CopyTo(message);
        return S_OK;
    }
    HRESULT put_Message(IKVBMessage* message) override {
        message_ = message;
        return S_OK;
    }

    HRESULT GetVariableCount(LONG* count) override {
        this->variableNames_.clear();
        for (const vlm::Bstr* name : {&name_, &number_})
            if (!name->Empty())
                this->variableNames_.push_back(vlm::WideToAnsi(name->View()));
        if (count)
            *count = static_cast<LONG>(this->variableNames_.size());
        return S_OK;
    }

    // Name, Number, Source, SourceName and StringEnd through the source's IKVBIterator, then its
    // descriptor; answers the read of its Component (E_POINTER, or the query's failure, before
    // anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBIterator> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        vlm::Bstr text;
        if (SUCCEEDED(from->get_Name(text.ReleaseAndGetAddressOf())))
            put_Name(text.Get());
        if (SUCCEEDED(from->get_Number(text.ReleaseAndGetAddressOf())))
            put_Number(text.Get());
        this->CopySourceFrom(from.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    vlm::Bstr name_{u""};
    vlm::Bstr number_{u""};
    ComPtr<IKVBMessage> message_;
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBIteratorDatasourceImpl
    : public CKVBIteratorImpl<T, classId, iconId, commandId, registration, IKVBDatasourceSupportImpl<T>> {};
