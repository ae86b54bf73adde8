// CPvxPVArrayImpl: the collection template behind every list of COM objects that rules, holders,
// accounts and the run-time queues keep, pass between libraries and save with the rule set.
//
//     class CKVBUnknownArray final
//         : public CPvxPVArrayImpl<CKVBUnknownArray, IKVBUnknownArray, IUnknown, CLSID_KVBUnknownArray> {};
//
// A collection holds an ordered list of item-interface references; an entry may be null, and the
// same object may be held more than once (put_Item, put_ItemAt). Two items are the same object when
// their IUnknown pointers are equal; a null item is never the same as anything. Removal closes the
// gap; nothing else reorders the entries. Apartment-threaded: no locking.
//
// Answers the collection interface (the members of IKVBArrayOf<Item>), IPersistStreamInit,
// IPersistStream and IKVBPersistTextStream. The collection interfaces extend IUnknown only: scripts
// cannot reach them. CPvxPVArrayDispatchImpl is the same list over a dual collection interface that
// declares the same members (in its own slot order), for the collections scripts use.
//
// Stream form: a 4-byte little-endian count, then per entry that is not null and has
// IPersistStreamInit its class id and its own stream form. Text form: per entry that has
// IKVBPersistTextStream an unnamed nested block ("component {CLSID}", "{", its properties, "}") one
// blank deeper than the indent; the owner writes the braces around the list.
#pragma once

#include "framework/persistence/PersistTextStream.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/Persist.h"

#include <vector>

// The members of every collection interface, over the item interface Item. A collection interface
// derives from this and adds its iid (and, for the rule set, members after these).
template <class Item> struct IKVBArrayOf : IUnknown {
    virtual HRESULT get_Size(LONG* size) = 0;
    // New entries are null; entries cut off are released. E_INVALIDARG for a negative size.
    virtual HRESULT put_Size(LONG size) = 0;
    // The entry with one added reference (null stays null). E_INVALIDARG outside 0 .. Size - 1.
    virtual HRESULT get_Item(LONG index, Item** item) = 0;
    // Appends item (null too); *index (when index is not null) receives its position.
    virtual HRESULT put_Item(Item* item, LONG* index) = 0;
    // put_Item unless the same object is already held: then S_OK, nothing added, *index unwritten.
    virtual HRESULT put_ItemNew(Item* item, LONG* index) = 0;
    // Replaces the entry, releasing the old one. E_INVALIDARG outside 0 .. Size - 1.
    virtual HRESULT put_ItemAt(LONG index, Item* item) = 0;
    // Removes and releases the first entry that is the same object; S_OK whether or not one was.
    virtual HRESULT RemoveItem(Item* item) = 0;
    virtual HRESULT Clear() = 0;

protected:
    ~IKVBArrayOf() = default;
};

// What the template does independently of the item interface; entries are kept as the item
// interface pointers, seen as IUnknown.
class CPvxPVArrayImplBase {
public:
    CPvxPVArrayImplBase(const CPvxPVArrayImplBase&) = delete;
    CPvxPVArrayImplBase& operator=(const CPvxPVArrayImplBase&) = delete;

protected:
    CPvxPVArrayImplBase(const CLSID& clsid, const IID& itemIid) : clsid_(clsid), itemIid_(itemIid) {}
    ~CPvxPVArrayImplBase() = default;

    HRESULT Size(LONG* size) const;
    HRESULT Resize(LONG size);
    HRESULT Entry(LONG index, IUnknown** item) const;
    HRESULT Append(IUnknown* item, LONG* index);
    HRESULT AppendNew(IUnknown* item, LONG* index);
    HRESULT Replace(LONG index, IUnknown* item);
    HRESULT Remove(IUnknown* item);
    HRESULT RemoveAll();

    HRESULT ClassId(CLSID* clsid) const;
    // Reads the count (a failed or short read answers its error and changes nothing), clears the
    // list, then per record reads the class id, creates the class through the module registrator
    // (not locally), lets the object read its stream form (IPersistStream, else IPersistStreamInit,
    // after InitNew) and appends it when it answers the item interface. A class that cannot be
    // created, or an object that cannot read a stream, ends the load with a failure: its data would
    // otherwise be read as the next record. A failing read or object load ends it too; entries
    // loaded before any failure stay.
    HRESULT LoadStream(IStream* stream);
    // The first failing write or item save ends the save with its result.
    HRESULT SaveStream(IStream* stream) const;
    // The first failing block ends the save with its result; an entry with IKVBPersistTextStream
    // but without IPersistStream is such a failure (E_FAIL).
    HRESULT SaveText(IStream* stream, LONG indent) const;
    // Clears the list, then reads from the line after the owner's header: a "{" opens the list's
    // block and the matching "}" ends the load after it; a "}" met before any "{" is left to the
    // owner (the stream moves back over it) and so is the end of the stream. Every "component"
    // line (any case) is loaded as a nested block and appended when it answers the item
    // interface; the message box "Component lost-2" marks a block that gave no object,
    // "Component lost-1" one whose object lacks the item interface, and "Component lost-3" every
    // other line. Only a failing nested load ends the load early, with its failure.
    HRESULT LoadText(IStream* stream);

private:
    static IUnknown* Identity(IUnknown* item);

    const CLSID& clsid_;
    const IID& itemIid_;
    std::vector<ComPtr<IUnknown>> items_;
};

// Exposed is what the object implements of the collection interface: the interface itself, or its
// dispatch form.
template <class T, class CollectionInterface, class Item, CLSID classId, class Exposed = CollectionInterface>
class CPvxPVArrayImpl : public vlm::ComClass<T, Exposed, IPersistStreamInit, IPersistStream>,
                        protected CPvxPVArrayImplBase {
    static_assert(!std::is_same_v<Exposed, CollectionInterface> ||
                  std::is_base_of_v<IKVBArrayOf<Item>, CollectionInterface>);

public:
    static constexpr CLSID clsid = classId;

    CPvxPVArrayImpl() : CPvxPVArrayImplBase(clsid, uuidof<Item>()), text_(*this) {}

    HRESULT get_Size(LONG* size) override { return Size(size); }
    HRESULT put_Size(LONG size) override { return Resize(size); }
    HRESULT get_Item(LONG index, Item** item) override {
        if (!item)
            return E_POINTER;
        IUnknown* entry = nullptr;
        const HRESULT hr = Entry(index, &entry);
        *item = static_cast<Item*>(entry);
        return hr;
    }
    HRESULT put_Item(Item* item, LONG* index) override { return Append(item, index); }
    HRESULT put_ItemNew(Item* item, LONG* index) override { return AppendNew(item, index); }
    HRESULT put_ItemAt(LONG index, Item* item) override { return Replace(index, item); }
    HRESULT RemoveItem(Item* item) override { return Remove(item); }
    HRESULT Clear() override { return RemoveAll(); }

    HRESULT GetClassID(CLSID* id) override { return ClassId(id); }
    // Nothing marks a collection changed.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override { return Replaced(LoadStream(stream)); }
    HRESULT Save(IStream* stream, BOOL) override { return SaveStream(stream); }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return Replaced(RemoveAll()); }

    HRESULT SaveText(IStream* stream, LONG indent) { return CPvxPVArrayImplBase::SaveText(stream, indent); }
    HRESULT LoadText(IStream* stream) { return Replaced(CPvxPVArrayImplBase::LoadText(stream)); }

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) { return text_.Answer(riid, ppv); }

protected:
    // After a load (complete or not) or InitNew has put a new list in place of the old one.
    virtual void ListReplaced() {}

private:
    HRESULT Replaced(HRESULT hr) {
        ListReplaced();
        return hr;
    }

    KVBPersistTextStreamPart<CPvxPVArrayImpl> text_;
};

template <class T, class CollectionInterface, class Item, CLSID classId>
using CPvxPVArrayDispatchImpl =
    CPvxPVArrayImpl<T, CollectionInterface, Item, classId, vlm::DispatchImpl<CollectionInterface>>;
