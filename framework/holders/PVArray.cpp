/*
 * Keeps an ordered vector of counted references and does the work behind the typed collection
 * members, which forward here. Lookups compare COM identity, not the stored pointers, since one
 * object can be reached through several interfaces. Both load paths empty the list first and then
 * add entries through Append, so a load that stops halfway leaves a shorter list, not the old one.
 * The save paths pass over entries that cannot be persisted, so a saved and reloaded list may hold
 * fewer entries at other positions.
 */
#include "framework/holders/PVArray.h"

#include "framework/persistence/StreamCount.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/TextBuffer.h"
#include "framework/text/TextFunctions.h"
#include "platform/win32/MessageBox.h"

#include <new>

namespace {
// MessageBoxA returns only when the user closes the box, so a text load waits at each lost line.
void Lost(const char* text) {
    MessageBoxA(nullptr, text, nullptr, MB_OK);
}
} // namespace

// COM guarantees the same IUnknown pointer for an object whichever interface is asked, which makes
// it the key for comparison. The pointer returned carries no reference: use it only to compare,
// while the caller still holds item.
IUnknown* CPvxPVArrayImplBase::Identity(IUnknown* item) {
    if (!item)
        return nullptr;
    ComPtr<IUnknown> identity;
    if (FAILED(QueryInterfaceTo(item, identity)))
        return nullptr;
    return identity.Get();
}

HRESULT CPvxPVArrayImplBase::Size(LONG* size) const {
    if (!size)
        return E_POINTER;
    *size = static_cast<LONG>(items_.size());
    return S_OK;
}

HRESULT CPvxPVArrayImplBase::Resize(LONG size) {
    if (size < 0)
        return E_INVALIDARG;
    try {
        // Growing adds null entries at the end, and shrinking releases from the end: from 5 to 3
        // drops the entries 3 and 4.
        items_.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The out pointer is not checked here; get_Item rejects a null one before calling.
HRESULT CPvxPVArrayImplBase::Entry(LONG index, IUnknown** item) const {
    *item = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        return E_INVALIDARG;
    return items_[index].CopyTo(item);
}

HRESULT CPvxPVArrayImplBase::Append(IUnknown* item, LONG* index) {
    try {
        items_.emplace_back(item);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Written only once the entry is in the list: appending to a list of 3 gives 3, the old size.
    if (index)
        *index = static_cast<LONG>(items_.size() - 1);
    return S_OK;
}

HRESULT CPvxPVArrayImplBase::AppendNew(IUnknown* item, LONG* index) {
    // A null item has no identity, so it skips the search and is appended each time.
    if (IUnknown* identity = Identity(item)) {
        for (const ComPtr<IUnknown>& entry : items_)
            if (Identity(entry.Get()) == identity)
                return S_OK;
    }
    return Append(item, index);
}

HRESULT CPvxPVArrayImplBase::Replace(LONG index, IUnknown* item) {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        return E_INVALIDARG;
    items_[index] = item;
    return S_OK;
}

HRESULT CPvxPVArrayImplBase::Remove(IUnknown* item) {
    IUnknown* identity = Identity(item);
    if (!identity)
        return S_OK;
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (Identity(it->Get()) == identity) {
            // The entry may hold the last reference; release it after the list no longer names it.
            ComPtr<IUnknown> removed = std::move(*it);
            items_.erase(it);
            return S_OK;
        }
    }
    return S_OK;
}

HRESULT CPvxPVArrayImplBase::RemoveAll() {
    // The references are released when this local goes out of scope. By then items_ is already
    // empty, so an object whose release calls back into the list finds no half-removed entries.
    std::vector<ComPtr<IUnknown>> released;
    released.swap(items_);
    return S_OK;
}

HRESULT CPvxPVArrayImplBase::ClassId(CLSID* clsid) const {
    if (!clsid)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT CPvxPVArrayImplBase::LoadStream(IStream* stream) {
    if (!stream)
        return E_POINTER;
    uint32_t count = 0;
    HRESULT hr = vlm::ReadStreamCount(stream, &count);
    if (FAILED(hr))
        return hr;
    hr = RemoveAll();
    for (uint32_t i = 0; i < count; ++i) {
        CLSID clsid;
        hr = ReadClassStm(stream, &clsid);
        if (FAILED(hr))
            return hr;
        ComPtr<IUnknown> object;
        hr = KVBCreateSystemInstance(clsid, IID_IUnknown,
                                     reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            return hr;
        ComPtr<IPersistStreamInit> init;
        ComPtr<IPersistStream> persist;
        // InitNew has to come before Load here; its result is not looked at, and the load below
        // decides whether the record counts.
        if (SUCCEEDED(object.As(init)))
            init->InitNew();
        if (SUCCEEDED(object.As(persist)))
            hr = persist->Load(stream);
        else if (init)
            hr = init->Load(stream);
        else
            hr = E_NOINTERFACE;
        if (FAILED(hr))
            return hr;
        // An object without the item interface is dropped without ending the load: its record has
        // been read in full, so the stream already stands at the next one.
        ComPtr<IUnknown> item;
        if (SUCCEEDED(
                object->QueryInterface(itemIid_, reinterpret_cast<void**>(item.ReleaseAndGetAddressOf()))))
            hr = Append(item.Get(), nullptr);
    }
    return hr;
}

HRESULT CPvxPVArrayImplBase::SaveStream(IStream* stream) const {
    if (!stream)
        return E_POINTER;
    // The count precedes the records in the stream, so the entries that can be saved are gathered
    // first. With five entries, one null and one lacking IPersistStreamInit, the count written is
    // 3.
    std::vector<ComPtr<IPersistStreamInit>> records;
    for (const ComPtr<IUnknown>& entry : items_) {
        ComPtr<IPersistStreamInit> persist;
        if (entry && SUCCEEDED(entry.As(persist)))
            records.push_back(persist);
    }
    HRESULT hr = vlm::WriteStreamCount(stream, static_cast<uint32_t>(records.size()));
    for (const ComPtr<IPersistStreamInit>& record : records) {
        // Tested at the top so that a failed write of the count also stops the save before the
        // first record.
        if (FAILED(hr))
            break;
        CLSID clsid;
        hr = record->GetClassID(&clsid);
        if (SUCCEEDED(hr))
            hr = WriteClassStm(stream, clsid);
        if (SUCCEEDED(hr))
            hr = record->Save(stream, FALSE);
    }
    return hr;
}

HRESULT CPvxPVArrayImplBase::SaveText(IStream* stream, LONG indent) const {
    if (!stream)
        return E_POINTER;
    for (const ComPtr<IUnknown>& entry : items_) {
        ComPtr<IKVBPersistTextStream> text;
        if (!entry || FAILED(entry.As(text)))
            continue;
        const HRESULT hr = IKVBPersistTextStream_SaveComponent(stream, entry.Get(), nullptr, indent + 1);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CPvxPVArrayImplBase::LoadText(IStream* stream) {
    if (!stream)
        return E_POINTER;
    RemoveAll();
    // Counts the braces read by this loop only; those of a component belong to its nested load.
    // For "{", one component, "}" it goes 0, 1, 0, and the load ends there.
    int depth = 0;
    CKVBTextBuffer<256> line;
    for (;;) {
        const int consumed = line.ReadStreamLine(stream);
        if (consumed == 0)
            return S_OK;
        line.Trim(" ");
        const char* text = line.CStr();
        if (text[0] == '{' && text[1] == '\0') {
            ++depth;
        } else if (text[0] == '}' && text[1] == '\0') {
            if (depth == 0) {
                // This brace closes the owner's block, so the line is given back: if it took 3
                // bytes, the stream moves by -3 and the owner reads it again.
                LARGE_INTEGER back;
                back.QuadPart = -consumed;
                stream->Seek(back, STREAM_SEEK_CUR, nullptr);
                return S_OK;
            }
            if (--depth == 0)
                return S_OK;
        } else if (KVBCompareTextN(text, "component", 9, FALSE) == 0) {
            // The header line has already been read, so its text is passed along for the nested
            // load to use.
            ComPtr<IUnknown> object;
            const HRESULT hr =
                IKVBPersistTextStream_GetComponent(stream, text, nullptr, object.ReleaseAndGetAddressOf());
            if (FAILED(hr))
                return hr;
            ComPtr<IUnknown> item;
            if (!object)
                Lost("Component lost-2");
            else if (FAILED(object->QueryInterface(itemIid_,
                                                   reinterpret_cast<void**>(item.ReleaseAndGetAddressOf()))))
                Lost("Component lost-1");
            else
                Append(item.Get(), nullptr);
        } else {
            Lost("Component lost-3");
        }
    }
}
