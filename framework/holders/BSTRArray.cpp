/*
 * Keeps an ordered list of owned strings and saves and loads it as a count followed by the
 * strings. Strings handed in are stored through CopyOf, and searches compare through TextOf, so
 * storing and comparing cut a text at the same place. Load appends through put_Item and so follows
 * the same path as a caller.
 */
#include "framework/holders/BSTRArray.h"

#include "framework/persistence/StreamCount.h"
#include "framework/persistence/VariantStream.h"

#include <new>
#include <string_view>

namespace {
// The text a held or handed-in string stands for: up to its first NUL, null as empty.
std::u16string_view TextOf(BSTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

// Null is kept apart from empty here, although TextOf makes the two compare equal.
vlm::Bstr CopyOf(BSTR s) {
    return s ? vlm::Bstr(TextOf(s)) : vlm::Bstr();
}
} // namespace

HRESULT CKVBBSTRArray::get_Size(LONG* size) {
    if (!size)
        return E_POINTER;
    *size = static_cast<LONG>(strings_.size());
    return S_OK;
}

HRESULT CKVBBSTRArray::put_Size(LONG size) {
    if (size < 0)
        return E_INVALIDARG;
    try {
        strings_.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        // resize throws length_error, not bad_alloc, for a size above the vector's max_size.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKVBBSTRArray::get_Item(LONG index, BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (!ValidIndex(index))
        return E_INVALIDARG;
    *text = strings_[index].Copy();
    return S_OK;
}

HRESULT CKVBBSTRArray::put_Item(BSTR text, LONG* index) {
    try {
        strings_.push_back(CopyOf(text));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (index)
        *index = static_cast<LONG>(strings_.size() - 1);
    return S_OK;
}

HRESULT CKVBBSTRArray::put_ItemNew(BSTR text, LONG* index) {
    // Each call scans from the start, so the cost grows with the list. A held null string keeps an
    // empty one out, and the other way round.
    for (const vlm::Bstr& held : strings_)
        if (TextOf(held.Get()) == TextOf(text))
            return S_OK;
    return put_Item(text, index);
}

HRESULT CKVBBSTRArray::put_ItemAt(LONG index, BSTR text) {
    if (!ValidIndex(index))
        return E_INVALIDARG;
    strings_[index] = CopyOf(text);
    return S_OK;
}

HRESULT CKVBBSTRArray::RemoveItem(BSTR text) {
    for (auto it = strings_.begin(); it != strings_.end(); ++it) {
        if (TextOf(it->Get()) == TextOf(text)) {
            // erase invalidates the iterator, so the loop must end here. Later strings move down
            // one place, and further duplicates stay.
            strings_.erase(it);
            break;
        }
    }
    return S_OK;
}

HRESULT CKVBBSTRArray::Clear() {
    strings_.clear();
    return S_OK;
}

HRESULT CKVBBSTRArray::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KVBBSTRArray;
    return S_OK;
}

HRESULT CKVBBSTRArray::IsDirty() {
    return S_FALSE;
}

HRESULT CKVBBSTRArray::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    uint32_t count = 0;
    HRESULT hr = vlm::ReadStreamCount(stream, &count);
    if (FAILED(hr))
        return hr;
    Clear();
    // The list grows string by string, so the count from the stream does not size an allocation
    // here.
    for (uint32_t i = 0; i < count; ++i) {
        vlm::Bstr text;
        hr = vlm::ReadCountedString(stream, text.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
        hr = put_Item(text.Get(), nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKVBBSTRArray::Save(IStream* stream, BOOL) {
    if (!stream)
        return E_POINTER;
    HRESULT hr = vlm::WriteStreamCount(stream, static_cast<uint32_t>(strings_.size()));
    // The test on hr also covers the count: if writing it failed, no string is written.
    for (std::size_t i = 0; SUCCEEDED(hr) && i < strings_.size(); ++i)
        hr = vlm::WriteCountedString(stream, strings_[i].Get());
    return hr;
}

HRESULT CKVBBSTRArray::GetSizeMax(ULARGE_INTEGER*) {
    return E_NOTIMPL;
}

HRESULT CKVBBSTRArray::InitNew() {
    return Clear();
}
