// CKVBComponent (coclass KVBComponent): the descriptor of one component. A component creates it while
// it is constructed and forwards every QueryInterface for IKVBComponent to it, so the descriptor's
// pointer is the component's identity; the descriptor never points back.
//
// A new descriptor holds empty (allocated) RenderTitle, ScriptName and String, a null
// InternalScriptName, zero numbers and a new empty property array made through the module
// registrator (whose failure fails the creation). ScriptKey is KVBNameCRC32 of ScriptName's ANSI
// bytes: computed by every ScriptName put, and again by a read while it is 0.
//
// Persisted, in this order and both as component text and in the property-map stream form
// (PropertyMapPersistence.h): RenderTitle, ScriptName, Category, Safe, IsSafeable, Flags, String,
// InternalFlags, InternalScriptName, CustomProperties. IKVBPropertyArray2 lists these ten.
// Apartment-threaded: no locking.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/persistence/Clonable.h"
#include "framework/persistence/HeldValues.h"
#include "framework/persistence/PropertyMapPersistence.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

class CKVBComponent final
    : public vlm::ComClass<CKVBComponent, vlm::DispatchImpl<IKVBComponent>,
                           IPersistStreamInitImplKVB<CKVBComponent>, IPersistStreamImplKVB<CKVBComponent>,
                           IKVBPropertyArray2Impl<CKVBComponent>, IKVBClonable> {
public:
    static constexpr CLSID clsid = CLSID_KVBComponent;
    static const vlm::PropertyMapEntry* GetPropertyMap();

    CKVBComponent();
    HRESULT FinalConstruct();

    // A null out pointer is ignored (S_OK) by the string gets; the number gets answer E_POINTER.
    HRESULT get_RenderTitle(BSTR* title) override { return vlm::GetHeldText(renderTitle_, title); }
    HRESULT put_RenderTitle(BSTR title) override { return vlm::PutHeldText(renderTitle_, title); }
    HRESULT get_ScriptName(BSTR* name) override { return vlm::GetHeldText(scriptName_, name); }
    HRESULT put_ScriptName(BSTR name) override;
    HRESULT get_Category(LONG* value) override { return vlm::GetHeldNumber(category_, value); }
    HRESULT put_Category(LONG value) override { return PutNumber(category_, value); }
    HRESULT get_Safe(LONG* value) override { return vlm::GetHeldNumber(safe_, value); }
    HRESULT put_Safe(LONG value) override { return PutNumber(safe_, value); }
    HRESULT get_IsSafeable(LONG* value) override { return vlm::GetHeldNumber(isSafeable_, value); }
    HRESULT put_IsSafeable(LONG value) override { return PutNumber(isSafeable_, value); }
    HRESULT get_Flags(LONG* value) override { return vlm::GetHeldNumber(flags_, value); }
    HRESULT put_Flags(LONG value) override { return PutNumber(flags_, value); }
    HRESULT get_String(BSTR* text) override { return vlm::GetHeldText(string_, text); }
    HRESULT put_String(BSTR text) override { return vlm::PutHeldText(string_, text); }
    HRESULT get_InternalFlags(LONG* value) override { return vlm::GetHeldNumber(internalFlags_, value); }
    HRESULT put_InternalFlags(LONG value) override { return PutNumber(internalFlags_, value); }
    HRESULT get_InternalScriptName(BSTR* name) override {
        return vlm::GetHeldText(internalScriptName_, name);
    }
    HRESULT put_InternalScriptName(BSTR name) override { return vlm::PutHeldText(internalScriptName_, name); }
    HRESULT get_CustomProperties(IKVBPropertyArray** properties) override;
    HRESULT put_CustomProperties(IKVBPropertyArray* properties) override;
    HRESULT get_StringAsObject(VARTYPE vt, IKVBDataObject** object) override;
    // E_POINTER without an object, E_INVALIDARG when it holds no array of bytes; String unchanged.
    HRESULT put_StringAsObject(VARTYPE vt, IKVBDataObject* object) override;
    HRESULT get_ScriptKey(LONG* key) override;

    // E_NOTIMPL: a component clones itself and copies its descriptor.
    HRESULT Clone(IUnknown** out) override;
    // Copies the nine plain properties of source's IKVBComponent (a component answers its
    // descriptor's), then the source's custom properties into this descriptor's own array (emptied
    // when the source has none). Answers the read of the source's CustomProperties; E_POINTER for no
    // source, the query's failure for one without IKVBComponent.
    HRESULT CopyFrom(IUnknown* source) override;

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) { return text_.Answer(riid, ppv); }

private:
    static HRESULT PutNumber(LONG& held, LONG value) {
        held = value;
        return S_OK;
    }
    void ComputeScriptKey();

    vlm::Bstr renderTitle_;
    vlm::Bstr string_;
    LONG category_ = 0;
    LONG flags_ = 0;
    LONG safe_ = 0;
    LONG isSafeable_ = 0;
    LONG internalFlags_ = 0;
    vlm::Bstr internalScriptName_;
    ComPtr<IKVBPropertyArray> customProperties_;
    vlm::Bstr scriptName_;
    LONG scriptKey_ = 0;
    IKVBPersistTextStreamImpl<CKVBComponent> text_;
};
