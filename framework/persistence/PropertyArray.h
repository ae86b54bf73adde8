// CKVBPropertyArray (coclass KVBPropertyArray): a component's settings as named VARIANT items in
// insertion order, each found by index, by name or by the KVBNameCRC32 id of its ANSI name.
//
// Every id occurs once: names whose ids collide share the first one's item, the later name never
// being stored. Values are copied in (by-reference values are copied as what they refer to) and
// copied out with VariantCopy, so strings are duplicated and objects shared.
// An index outside 0 .. Size - 1 answers E_INVALIDARG. Apartment-threaded: no locking.
//
// Binary form (IPersistStream, IPersistStreamInit): the item count in 4 bytes, then each item's name
// as a counted string and its value (VariantStream.h). Text form (IKVBPersistTextStream): one
// property line or nested block per item (PersistTextStream.h).
#pragma once

#include "framework/persistence/Clonable.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/Persist.h"
#include "platform/com/VariantHolder.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CKVBPropertyArray final : public vlm::ComClass<CKVBPropertyArray, vlm::DispatchImpl<IKVBPropertyArray>,
                                                     IPersistStreamInit, IPersistStream, IKVBClonable> {
public:
    CKVBPropertyArray() : text_(*this), array2_(*this) {}

    // get_Item / put_Item: the ItemByID pair with the index-th id.
    HRESULT get_Item(LONG index, VARIANT* value) override;
    HRESULT put_Item(LONG index, VARIANT value) override;
    // get_ItemByName: the ItemByID get with the id of the name's ANSI form.
    HRESULT get_ItemByName(BSTR name, VARIANT* value) override;
    // Replaces the value of the name's id, or appends a new item under the name; S_OK.
    HRESULT put_ItemByName(BSTR name, VARIANT value) override;
    // E_FAIL for an id that is not held (the put creates nothing). The get copies into *value when
    // value is not null.
    HRESULT get_ItemByID(LONG id, VARIANT* value) override;
    HRESULT put_ItemByID(LONG id, VARIANT value) override;
    // Removal of an id or name that is not held is S_OK. Later items move down one index.
    HRESULT RemoveItem(LONG index) override;
    HRESULT RemoveItemByName(BSTR name) override;
    HRESULT RemoveItemByID(LONG id) override;
    HRESULT get_Size(LONG* count) override;
    HRESULT put_Size(LONG count) override; // E_NOTIMPL
    HRESULT Clear() override;
    // A new BSTR of the index-th name, null for the empty name.
    HRESULT get_ItemName(LONG index, BSTR* name) override;
    HRESULT put_ItemName(LONG index, BSTR name) override; // E_NOTIMPL

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override; // S_FALSE
    // Reads the count (its failure is returned), clears the array and stores each item read with
    // put_ItemByName. A damaged item is stored as far as it was read and ends the load, which still
    // answers S_OK.
    HRESULT Load(IStream* stream) override;
    // Writes the count and the items; the first failing write ends the save with its result.
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override; // E_NOTIMPL
    // Clear; S_OK.
    HRESULT InitNew() override;

    // A new KVBPropertyArray, made through the module registrator, that has copied this one; the
    // result is CopyFrom's or the creation's.
    HRESULT Clone(IUnknown** out) override;
    // Replaces the items by copies of source's IKVBPropertyArray items. E_POINTER for a null source
    // and E_NOINTERFACE for one without the interface, both leaving the array as it was; copying
    // the array from itself changes nothing.
    HRESULT CopyFrom(IUnknown* source) override;

    // IKVBPersistTextStream::Save: each item as a property at indent + 1; the first failing write
    // ends the save with its result.
    HRESULT SaveText(IStream* stream, LONG indent);
    // IKVBPersistTextStream::Load: clears the array, then stores every property and nested object of
    // the level with put_ItemByName under the name read. A nested block that fails shows the box
    // "IKVBPersistTextStream_GetComponent from PropertyArray failed" and reading goes on; S_OK. Only
    // a block nested too deep ends the load, with KVB_E_NESTINGTOODEEP (PersistTextStream.h).
    HRESULT LoadText(IStream* stream);

    // IKVBPersistTextStream and IKVBPropertyArray2 (whose ItemByID pair and ItemName answer E_NOTIMPL).
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

private:
    class Array2 final : public vlm::InterfacePart<IKVBPropertyArray2> {
    public:
        explicit Array2(CKVBPropertyArray& owner) : InterfacePart(owner), owner_(owner) {}
        HRESULT get_Item(LONG index, VARIANT* value) override { return owner_.get_Item(index, value); }
        HRESULT put_Item(LONG index, VARIANT value) override { return owner_.put_Item(index, value); }
        HRESULT get_ItemByName(BSTR name, VARIANT* value) override {
            return owner_.get_ItemByName(name, value);
        }
        HRESULT put_ItemByName(BSTR name, VARIANT value) override {
            return owner_.put_ItemByName(name, value);
        }
        HRESULT get_ItemByID(LONG, VARIANT*) override { return E_NOTIMPL; }
        HRESULT put_ItemByID(LONG, VARIANT) override { return E_NOTIMPL; }
        HRESULT get_Size(LONG* count) override { return owner_.get_Size(count); }
        HRESULT get_ItemName(LONG, BSTR*) override { return E_NOTIMPL; }

    private:
        CKVBPropertyArray& owner_;
    };

    bool ValidIndex(LONG index) const {
        return index >= 0 && static_cast<std::size_t>(index) < names_.size();
    }
    void RebuildIds();

    std::vector<std::string> names_;
    std::vector<LONG> ids_;
    std::unordered_map<LONG, vlm::Variant> values_;
    std::map<LONG, int> index_;
    KVBPersistTextStreamPart<CKVBPropertyArray> text_;
    Array2 array2_;
};
