/*
 * Moves the values of a property map between an object and a stream, and reads single ones by
 * index, calling the object through IDispatch::Invoke. The stream holds a version and then bare
 * values, with no names, ids or count, so saving and loading must walk the same map in the same
 * order and skip the same entries. Reordering, adding or removing a named entry therefore changes
 * the format. The first failure ends either walk.
 */
#include "framework/persistence/PropertyMapPersistence.h"

#include "framework/persistence/VariantStream.h"
#include "platform/com/VariantHolder.h"

namespace {
HRESULT DispatchOf(IUnknown* unknown, const vlm::PropertyMapEntry& entry, ComPtr<IDispatch>& dispatch) {
    if (!unknown)
        return E_POINTER;
    // An entry without its own interface id uses plain IDispatch. Any id named in a map must
    // belong to an interface derived from IDispatch, because the pointer is used as one.
    const IID& iid = entry.dispatchIid ? *entry.dispatchIid : IID_IDispatch;
    return unknown->QueryInterface(iid, reinterpret_cast<void**>(dispatch.ReleaseAndGetAddressOf()));
}

HRESULT GetProperty(IDispatch* dispatch, DISPID id, VARIANT* value) {
    DISPPARAMS none{};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr,
                            nullptr);
}

HRESULT PutProperty(IDispatch* dispatch, DISPID id, VARIANT* value) {
    // Automation requires the new value of a property put to be passed as a named argument with
    // this id, hence one argument and one name.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{value, &named, 1, 1};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                            nullptr, nullptr);
}
} // namespace

namespace vlm {
HRESULT SavePropertyMapStream(IStream* stream, const PropertyMapEntry* map, IUnknown* unknown) {
    if (!stream)
        return E_POINTER;
    const DWORD version = kPropertyMapStreamVersion;
    // Lowest byte first whatever the machine's order: 0x0710 is written as 10 07 00 00.
    const uint8_t bytes[4] = {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
                              static_cast<uint8_t>(version >> 16), static_cast<uint8_t>(version >> 24)};
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes, sizeof bytes, &written);
    if (FAILED(hr))
        return hr;
    if (written != sizeof bytes)
        return STG_E_MEDIUMFULL;
    for (const PropertyMapEntry& entry : PropertyMapEntries(map)) {
        if (!entry.name)
            continue;
        ComPtr<IDispatch> dispatch;
        Variant value;
        hr = DispatchOf(unknown, entry, dispatch);
        if (SUCCEEDED(hr))
            hr = GetProperty(dispatch.Get(), entry.dispid, value.Get());
        if (SUCCEEDED(hr))
            hr = WriteVariant(stream, *value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT LoadPropertyMapStream(IStream* stream, const PropertyMapEntry* map, IUnknown* unknown) {
    if (!stream)
        return E_POINTER;
    uint8_t bytes[4];
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes, sizeof bytes, &read);
    if (FAILED(hr))
        return hr;
    if (read != sizeof bytes)
        return STG_E_READFAULT;
    const DWORD version = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | DWORD{bytes[3]} << 24;
    // Lower versions pass and are read in the same way as the current one.
    if (version > kPropertyMapStreamVersion)
        return E_FAIL;
    for (const PropertyMapEntry& entry : PropertyMapEntries(map)) {
        // Has to match the skip in the save; otherwise each later value would go to the wrong
        // property.
        if (!entry.name)
            continue;
        Variant value;
        ComPtr<IDispatch> dispatch;
        hr = ReadVariant(stream, value.Get());
        if (SUCCEEDED(hr))
            hr = DispatchOf(unknown, entry, dispatch);
        if (SUCCEEDED(hr))
            hr = PutProperty(dispatch.Get(), entry.dispid, value.Get());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
} // namespace vlm

HRESULT PropertyMapCount(const vlm::PropertyMapEntry* map, LONG* count) {
    if (count)
        *count = static_cast<LONG>(vlm::PropertyMapEntries(map).size());
    return S_OK;
}

HRESULT PropertyMapGetByIndex(const vlm::PropertyMapEntry* map, void*, IUnknown* unknown, LONG index,
                              VARIANT* value) {
    const auto entries = vlm::PropertyMapEntries(map);
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return S_OK;
    if (!value)
        return E_POINTER;
    ComPtr<IDispatch> dispatch;
    // A null unknown ends here as well, its E_POINTER replaced by E_INVALIDARG.
    if (FAILED(DispatchOf(unknown, entries[index], dispatch)))
        return E_INVALIDARG;
    // *value is not cleared first, so the caller should pass an empty, initialised VARIANT.
    return GetProperty(dispatch.Get(), entries[index].dispid, value);
}
