// CKVBAccountImpl<T, Clsid>: a mail account of one kind (T, the kind's class, with its class id):
// IKVBUser (AccountFields.h), the stream form through IPersistStreamInit and IPersistStream, component
// text, and IKVBUserInterface, of which only Configure does work.
//
// A new account holds the defaults of AccountFields.h and new, empty history and custom-property
// arrays; creation fails when the property array cannot be made. It is dirty until its first
// successful Load; no setter and no Save changes that. Save writes every stored property but
// LastScheduled, the password sealed; Load takes sealed and plain password records. Aggregatable;
// apartment-threaded, so it holds no lock.
#pragma once

#include "accounts/AccountFields.h"
#include "accounts/AccountSheet.h"
#include "framework/layers/UserInterface.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/persistence/PropertyMapPersistence.h"
#include "platform/atl/ComClass.h"

template <class T, const CLSID& Clsid>
class CKVBAccountImpl : public vlm::ComClass<T, IKVBUserInterface, IPersistStreamInitImplKVB<T>,
                                             IPersistStreamImplKVB<T>, CKVBAccountFields> {
public:
    static constexpr CLSID clsid = Clsid;
    static const vlm::PropertyMapEntry* GetPropertyMap() { return KVBAccountStreamMap(); }

    CKVBAccountImpl() : store_(*this, *this), text_(*this) { this->requiresSave_ = true; }

    HRESULT FinalConstruct() { return this->CreateArrays(); }

    // The kind's sheet (AccountSheet.h); *flags (when given) is 1 after OK with the values applied,
    // else 0.
    HRESULT Configure(IUnknown*, LONG* flags) override { return KVBConfigureAccount(this, Clsid, flags); }
    HRESULT GenerateScript(IKVBScriptEngine*, LONG) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    // The components library carries no account icon: *icon (when given) is null. S_OK.
    HRESULT GetIcon(HICON* icon) override {
        if (icon)
            *icon = nullptr;
        return S_OK;
    }
    HRESULT GetCommandId(LONG*) override { return E_NOTIMPL; }
    HRESULT GetHelpPath(BSTR*) override { return E_NOTIMPL; }

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) {
        if (SUCCEEDED(store_.Answer(riid, ppv)))
            return S_OK;
        return text_.Answer(riid, ppv);
    }

    HRESULT SaveText(IStream* stream, LONG indent) {
        return IKVBPersistTextStream_Save(stream, KVBAccountTextMap(), this, this->ControllingUnknown(),
                                          indent);
    }
    HRESULT LoadText(IStream* stream) {
        return IKVBPersistTextStream_Load(stream, KVBAccountTextLoadMap(), this, this->ControllingUnknown());
    }

private:
    CKVBAccountStorePart store_;
    KVBPersistTextStreamPart<CKVBAccountImpl> text_;
};
