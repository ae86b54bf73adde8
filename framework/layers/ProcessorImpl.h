// CKVBProcessorImpl: the processor layer. A processor's own persisted property is CustomString (null
// at first); its map is Component [1], CustomString [2]. Message [5] keeps the running message with a
// reference; AddVariable binds names to the script's variable objects (vlm::AddVariableTo). The class
// supplies Execute, GenerateScript and SetupDescriptor.
//
// CKVBProcessorVariableImpl adds IKVBVariableSupport (the class supplies GetVariableCount);
// CKVBProcessorDatasourceImpl adds it and IKVBDatasourceSupport.
#pragma once

#include "framework/layers/ComponentBase.h"
#include "framework/layers/DatasourceSupport.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration,
          class... Extra>
class CKVBProcessorImpl
    : public CKVBComponentBase<T, IKVBProcessor, classId, iconId, commandId, registration, Extra...> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBProcessor::iid),
            vlm::PropEntryEx(u"CustomString", 2, CLSID_NULL, IKVBProcessor::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_CustomString(BSTR* text) override { return vlm::GetHeldText(customString_, text); }
    HRESULT put_CustomString(BSTR text) override { return vlm::PutHeldText(customString_, text); }
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        return vlm::AddVariableTo(variables_, name, variable, result);
    }
    HRESULT get_Message(IKVBMessage** message) override {
        if (message)
            message_.CopyTo(message);
        return S_OK;
    }
    HRESULT put_Message(IKVBMessage* message) override {
        message_ = message;
        return S_OK;
    }

    // The source's CustomString through its IKVBProcessor, then its descriptor; answers the read of its
    // Component (E_POINTER, or the query's failure, before anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBProcessor> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        vlm::Bstr text;
        if (SUCCEEDED(from->get_CustomString(text.ReleaseAndGetAddressOf())))
            put_CustomString(text.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    vlm::Bstr customString_;
    ComPtr<IKVBMessage> message_;
    CKVBUnknownStringTree<IDispatch> variables_;
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBProcessorVariableImpl
    : public CKVBProcessorImpl<T, classId, iconId, commandId, registration, IKVBVariableSupportImpl<T>> {};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBProcessorDatasourceImpl
    : public CKVBProcessorImpl<T, classId, iconId, commandId, registration, IKVBVariableSupportImpl<T>,
                               IKVBDatasourceSupportImpl<T>> {};
