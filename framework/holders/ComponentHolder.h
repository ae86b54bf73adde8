// CKVBComponentHolder (coclass KVBComponentHolder): a title, a category and the ordered list of the
// category's components (a KVBUnknownArray, made through the module registrator at creation, whose
// failure fails the creation). Entries are components, identified by the descriptor their
// IKVBComponent gives, and condition items, which give their condition's.
//
// A QueryInterface for IKVBUnknownArray answers the list itself. Persisted as component text and in
// the property-map stream form (PropertyMapPersistence.h): RenderTitle, Category and Components,
// the list as a nested object. Apartment-threaded: no locking.
#pragma once

#include "framework/holders/ComponentHolderInterface.h"
#include "framework/layers/UserInterface.h"
#include "framework/persistence/Clonable.h"
#include "framework/persistence/PropertyMapPersistence.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

class CKVBComponentHolder final
    : public vlm::ComClass<CKVBComponentHolder, vlm::DispatchImpl<IKVBComponentHolder>,
                           IPersistStreamInitImplKVB<CKVBComponentHolder>,
                           IPersistStreamImplKVB<CKVBComponentHolder>, IKVBClonable, IKVBUserInterface,
                           IKVBPropertyArray2Impl<CKVBComponentHolder>> {
public:
    static constexpr CLSID clsid = CLSID_KVBComponentHolder;
    static const vlm::PropertyMapEntry* GetPropertyMap();

    CKVBComponentHolder() : text_(*this) {}
    HRESULT FinalConstruct();

    // A null out pointer is ignored (S_OK).
    HRESULT get_RenderTitle(BSTR* title) override;
    HRESULT put_RenderTitle(BSTR title) override;
    HRESULT get_Category(LONG* category) override;
    HRESULT put_Category(LONG category) override;
    // Writes nothing (S_OK) without a list or an out pointer.
    HRESULT get_Components(IKVBUnknownArray** components) override;
    HRESULT put_Components(IKVBUnknownArray* components) override;
    // Appends component when after is null, when the list is empty or when no entry's IKVBComponent
    // is after's; otherwise inserts it behind every entry whose IKVBComponent is after's. The list is
    // rebuilt in place. E_UNEXPECTED without a list.
    HRESULT AddComponent(IUnknown* component, IUnknown* after) override;
    // RemoveItem on the list (the first entry that is the same object); S_OK.
    HRESULT RemoveComponent(IUnknown* component) override;
    HRESULT CheckNameID(LONG id, LONG* inUse) override;
    // Clear on the list; S_OK.
    HRESULT RemoveAll() override;
    // For each entry in order: RegisterComponent with it, then InsertScriptID with its ScriptKey, then
    // for a condition item the same through its holder. A null entry shows the box "Holder Item
    // Empty", an entry without IKVBComponent "Holder Component Empty" (a null one both), and is
    // skipped. E_POINTER without a rule; otherwise S_OK.
    HRESULT RebuildNameKeys(IKVBRule* rule) override;

    // A new holder made through the module registrator that has copied this one: the creation's
    // failure, else CopyFrom's answer.
    HRESULT Clone(IUnknown** out) override;
    // Copies source's RenderTitle and Category; the list stays. E_POINTER for no source, the
    // query's failure for one without IKVBComponentHolder.
    HRESULT CopyFrom(IUnknown* source) override;

    HRESULT Configure(IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT GenerateScript(IKVBScriptEngine*, LONG) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT GetIcon(HICON*) override { return E_NOTIMPL; }
    // By category: 1 0x3001, 2 0x3004, 4 0x3005, 8 0x3006, 16 0x3007, 32 0x3003, 64 0x3008,
    // 128 0x3009, 256 0x3010, any other value 0x3002. Nothing written without an out pointer.
    HRESULT GetCommandId(LONG* id) override;
    // The category's overview page, "vlm.chm::/html/WorkComponentsOverview.htm" for other values.
    // Nothing written without an out pointer.
    HRESULT GetHelpPath(BSTR* path) override;

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

private:
    vlm::Bstr renderTitle_{u""};
    LONG category_ = 0;
    ComPtr<IKVBUnknownArray> components_;
    IKVBPersistTextStreamImpl<CKVBComponentHolder> text_;
};
