/*
 * Holds named VARIANT items in four containers that have to agree: names_ and ids_ run in parallel
 * in insertion order, values_ finds a value by id, and index_ gives an id's position. Calls by
 * index or name are first turned into an id. put_ItemByName is the one place that adds an item, so
 * Load, LoadText and CopyFrom clear the array and then feed it. Removal erases the name and value
 * and derives ids_ and index_ again from the names left. Both save forms walk names_, so they keep
 * the insertion order.
 */
#include "framework/persistence/PropertyArray.h"

#include "framework/persistence/NameCrc32.h"
#include "framework/persistence/TextPropertyReader.h"
#include "framework/persistence/VariantStream.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "platform/win32/MessageBox.h"

namespace {
// Receives what TextPropertyReader::Read finds on one level of text and passes plain values and
// nested objects alike to put_ItemByName. It keeps a reference to the array, so it must not
// outlive it; LoadText makes one on the stack for a single read.
class ArrayLoader final : public vlm::TextPropertyReader {
public:
    explicit ArrayLoader(CKVBPropertyArray& array) : array_(array) {}

private:
    void StoreValue(const char* name, VARIANT* value) override { Store(name, *value); }
    HRESULT StoreObject(const char* name, IUnknown* object) override {
        // put_ItemByName copies the VARIANT, which takes the array's own reference on the object,
        // so this holder can go at the end of the call.
        vlm::Variant value(object);
        Store(name, *value);
        return S_OK;
    }
    // S_OK makes Read go on with the next line; a failure returned here would end it.
    HRESULT NestedFailed(HRESULT) override {
        MessageBoxA(nullptr, "IKVBPersistTextStream_GetComponent from PropertyArray failed", nullptr, MB_OK);
        return S_OK;
    }
    void Store(const char* name, const VARIANT& value) {
        vlm::Bstr wide(vlm::AnsiToWide(name));
        array_.put_ItemByName(wide.Get(), value);
    }

    CKVBPropertyArray& array_;
};
} // namespace

HRESULT CKVBPropertyArray::get_Item(LONG index, VARIANT* value) {
    return ValidIndex(index) ? get_ItemByID(ids_[index], value) : E_INVALIDARG;
}

HRESULT CKVBPropertyArray::put_Item(LONG index, VARIANT value) {
    return ValidIndex(index) ? put_ItemByID(ids_[index], value) : E_INVALIDARG;
}

HRESULT CKVBPropertyArray::get_ItemByName(BSTR name, VARIANT* value) {
    return get_ItemByID(KVBNameCRC32(KVBAnsiText(name).c_str()), value);
}

HRESULT CKVBPropertyArray::put_ItemByName(BSTR name, VARIANT value) {
    std::string ansi = KVBAnsiText(name);
    const LONG id = KVBNameCRC32(ansi.c_str());
    vlm::Variant copy;
    // Copied before anything is changed, so a failure leaves the array as it was. VariantCopyInd
    // follows by-reference values: a VT_BYREF|VT_I4 pointing at 5 is stored as VT_I4 5, not as a
    // pointer into the caller's memory.
    const HRESULT hr = VariantCopyInd(copy.Get(), &value);
    if (FAILED(hr))
        return hr;
    auto found = values_.find(id);
    if (found != values_.end()) {
        // Only the value changes; the item keeps its first name and its position.
        found->second = std::move(copy);
        return S_OK;
    }
    // All four containers grow together. The position is taken after the push: for the third item
    // names_.size() is 3 and index_ gets 2.
    values_.emplace(id, std::move(copy));
    names_.push_back(std::move(ansi));
    ids_.push_back(id);
    index_[id] = static_cast<int>(names_.size() - 1);
    return S_OK;
}

HRESULT CKVBPropertyArray::get_ItemByID(LONG id, VARIANT* value) {
    auto found = values_.find(id);
    if (found == values_.end())
        return E_FAIL;
    // With a null value the call just tells whether the id is held. VariantCopy clears its
    // destination first, so *value must be an initialised VARIANT.
    return value ? VariantCopy(value, found->second.Get()) : S_OK;
}

HRESULT CKVBPropertyArray::put_ItemByID(LONG id, VARIANT value) {
    auto found = values_.find(id);
    if (found == values_.end())
        return E_FAIL;
    vlm::Variant copy;
    const HRESULT hr = VariantCopyInd(copy.Get(), &value);
    if (SUCCEEDED(hr))
        found->second = std::move(copy);
    return hr;
}

HRESULT CKVBPropertyArray::RemoveItem(LONG index) {
    return ValidIndex(index) ? RemoveItemByID(ids_[index]) : E_INVALIDARG;
}

HRESULT CKVBPropertyArray::RemoveItemByName(BSTR name) {
    return RemoveItemByID(KVBNameCRC32(KVBAnsiText(name).c_str()));
}

// The id comes by value because RemoveItem passes an element of ids_, which RebuildIds clears.
HRESULT CKVBPropertyArray::RemoveItemByID(LONG id) {
    auto found = index_.find(id);
    if (found == index_.end())
        return S_OK;
    values_.erase(id);
    // found points into index_, so its position has to be used before RebuildIds empties that map.
    // With A, B and C held, removing B moves C from index 2 to 1.
    names_.erase(names_.begin() + found->second);
    RebuildIds();
    return S_OK;
}

// Derives ids_ and index_ from names_ alone; values_ is keyed by id, not position, and needs no
// change.
void CKVBPropertyArray::RebuildIds() {
    ids_.clear();
    index_.clear();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const LONG id = KVBNameCRC32(names_[i].c_str());
        ids_.push_back(id);
        index_[id] = static_cast<int>(i);
    }
}

HRESULT CKVBPropertyArray::get_Size(LONG* count) {
    if (count)
        *count = static_cast<LONG>(names_.size());
    return S_OK;
}

HRESULT CKVBPropertyArray::put_Size(LONG) {
    return E_NOTIMPL;
}

HRESULT CKVBPropertyArray::Clear() {
    values_.clear();
    index_.clear();
    names_.clear();
    ids_.clear();
    return S_OK;
}

HRESULT CKVBPropertyArray::get_ItemName(LONG index, BSTR* name) {
    if (!name)
        return E_POINTER;
    if (!ValidIndex(index))
        return E_INVALIDARG;
    // A null BSTR stands for the empty string by COM convention. Otherwise Detach hands the string
    // to the caller, who frees it.
    const std::string& ansi = names_[index];
    *name = ansi.empty() ? nullptr : KVBBstrText(ansi).Detach();
    return S_OK;
}

HRESULT CKVBPropertyArray::put_ItemName(LONG, BSTR) {
    return E_NOTIMPL;
}

HRESULT CKVBPropertyArray::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KVBPropertyArray;
    return S_OK;
}

HRESULT CKVBPropertyArray::IsDirty() {
    return S_FALSE;
}

HRESULT CKVBPropertyArray::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    uint8_t bytes[4];
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes, sizeof bytes, &read);
    if (FAILED(hr))
        return hr;
    if (read != sizeof bytes)
        return STG_E_READFAULT;
    // Lowest byte first: 02 01 00 00 gives 2 + 256 = 258. The last byte is widened to unsigned
    // before the shift, since a set top bit would not fit in an int.
    const uint32_t count = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
    // Cleared only once the count is in, so a stream that fails before that leaves the old items.
    InitNew();
    for (uint32_t i = 0; i < count; ++i) {
        vlm::Bstr name;
        vlm::Variant value;
        HRESULT itemHr = vlm::ReadCountedString(stream, name.ReleaseAndGetAddressOf());
        if (SUCCEEDED(itemHr))
            itemHr = vlm::ReadVariant(stream, value.Get());
        put_ItemByName(name.Get(), *value);
        // Past a damaged item the stream no longer lines up with the count, which may be huge.
        if (FAILED(itemHr))
            break;
    }
    return S_OK;
}

HRESULT CKVBPropertyArray::Save(IStream* stream, BOOL) {
    if (!stream)
        return E_POINTER;
    const uint32_t count = static_cast<uint32_t>(names_.size());
    const uint8_t bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes, sizeof bytes, &written);
    if (SUCCEEDED(hr) && written != sizeof bytes)
        hr = STG_E_MEDIUMFULL;
    // The condition also carries the result of writing the count, so no item follows a failed
    // count. at() relies on every id in ids_ having a value and would throw otherwise.
    for (std::size_t i = 0; SUCCEEDED(hr) && i < names_.size(); ++i) {
        vlm::Bstr name;
        get_ItemName(static_cast<LONG>(i), name.ReleaseAndGetAddressOf());
        hr = vlm::WriteCountedString(stream, name.Get());
        if (SUCCEEDED(hr))
            hr = vlm::WriteVariant(stream, *values_.at(ids_[i]));
    }
    return hr;
}

HRESULT CKVBPropertyArray::GetSizeMax(ULARGE_INTEGER*) {
    return E_NOTIMPL;
}

HRESULT CKVBPropertyArray::InitNew() {
    return Clear();
}

HRESULT CKVBPropertyArray::Clone(IUnknown** out) {
    if (out)
        *out = nullptr;
    // The cast picks one of the several IUnknown bases this class inherits.
    return KVBCloneByCopy(CLSID_KVBPropertyArray, static_cast<IKVBPropertyArray*>(this), out);
}

HRESULT CKVBPropertyArray::CopyFrom(IUnknown* source) {
    if (!source)
        return E_POINTER;
    ComPtr<IKVBPropertyArray> from;
    HRESULT hr = QueryInterfaceTo(source, from);
    if (FAILED(hr))
        return hr;
    // Must come before Clear, which would empty the very array about to be read. Comparing the
    // queried interface works whichever interface pointer source was.
    if (from.Get() == static_cast<IKVBPropertyArray*>(this))
        return S_OK;
    Clear();
    LONG count = 0;
    from->get_Size(&count);
    for (LONG i = 0; i < count; ++i) {
        vlm::Variant value;
        vlm::Bstr name;
        from->get_Item(i, value.Get());
        from->get_ItemName(i, name.ReleaseAndGetAddressOf());
        put_ItemByName(name.Get(), *value);
    }
    return S_OK;
}

HRESULT CKVBPropertyArray::SaveText(IStream* stream, LONG indent) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        vlm::Variant value(*values_.at(ids_[i]));
        vlm::Bstr name(vlm::AnsiToWide(names_[i]));
        const HRESULT hr = IKVBPersistTextStream_SaveProperty(stream, value.Get(), name.Get(), indent);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKVBPropertyArray::LoadText(IStream* stream) {
    Clear();
    ArrayLoader loader(*this);
    const HRESULT hr = loader.Read(stream);
    // Other read failures also end as S_OK, with the items stored up to then kept.
    return hr == KVB_E_NESTINGTOODEEP ? hr : S_OK;
}

HRESULT CKVBPropertyArray::QueryInterfaceExtra(REFIID riid, void** ppv) {
    // The two parts are members because their methods share signatures with the inherited
    // interfaces but behave differently. Only E_NOINTERFACE passes the request on to the second
    // part.
    HRESULT hr = text_.Answer(riid, ppv);
    return hr == E_NOINTERFACE ? array2_.Answer(riid, ppv) : hr;
}
