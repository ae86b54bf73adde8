/*
 * Stores VARIANTs and counted UTF-16 strings in an IStream and loads them again. Type tags, counts
 * and fixed-size values pass through WriteLE and ReadLE, which turn a short transfer into a
 * failure. WriteVariant puts the type first, and ReadVariant picks the matching branch from it:
 * plain bits, object, byte array, or text for the rest. Both ask FixedSize, so the two directions
 * must change together. Data whose length comes from the stream is gathered by ReadPieces before a
 * string or array is made of it.
 */
#include "framework/persistence/VariantStream.h"

#include "platform/com/Dispatch.h"
#include "platform/com/Persist.h"
#include "platform/com/SafeArray.h"
#include "platform/com/VariantHolder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vlm {
namespace {
HRESULT WriteBytes(IStream* stream, const void* data, ULONG size) {
    // A stream can report success for fewer bytes than asked, so the transferred size is checked
    // besides the result.
    ULONG written = 0;
    const HRESULT hr = stream->Write(data, size, &written);
    if (FAILED(hr))
        return hr;
    return written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadBytes(IStream* stream, void* data, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(data, size, &read);
    if (FAILED(hr))
        return hr;
    return read == size ? S_OK : STG_E_READFAULT;
}

// Shifting puts the lowest byte first on any host: 0x0102 in 2 bytes goes out as 02 01. bytes must
// not exceed 8, the size of the buffer.
HRESULT WriteLE(IStream* stream, uint64_t value, int bytes) {
    uint8_t data[8];
    for (int i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(value >> (8 * i));
    return WriteBytes(stream, data, bytes);
}

HRESULT ReadLE(IStream* stream, uint64_t& value, int bytes) {
    uint8_t data[8];
    const HRESULT hr = ReadBytes(stream, data, bytes);
    // Built from the highest byte down: 02 01 gives 0x01, then 0x01 << 8 | 0x02 = 0x0102. After a
    // failed read value is 0.
    value = 0;
    if (SUCCEEDED(hr))
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | data[i];
    return hr;
}

// Bytes of the value's data for the fixed-size types, 0 for the others.
int FixedSize(VARTYPE vt) {
    // These sizes are part of the stream format. A 0 sends the type on to the object, array or
    // text branch, so adding a type here would make its values already stored as text unreadable.
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
        return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
        return 8;
    default:
        return 0;
    }
}

// The fixed-size data starts at the union in every VARIANT, little-endian like the stream.
uint64_t FixedBits(const VARIANT& value, int size) {
    // Starts at zero because the copy fills just the low size bytes; the bytes are taken as they
    // are, so a VT_R8 keeps its exact bit pattern.
    uint64_t bits = 0;
    std::memcpy(&bits, &value.llVal, size);
    return bits;
}

HRESULT WriteObject(IStream* stream, IUnknown* object) {
    if (!object)
        return WriteClassStm(stream, CLSID_NULL);
    ComPtr<IPersistStream> persist;
    // OleSaveToStream writes the class id and then the object's data, the same layout the
    // IPersistStreamInit path below builds by hand.
    if (SUCCEEDED(QueryInterfaceTo(object, persist)))
        return OleSaveToStream(persist.Get(), stream);
    ComPtr<IPersistStreamInit> init;
    HRESULT hr = QueryInterfaceTo(object, init);
    if (FAILED(hr))
        return hr;
    CLSID clsid;
    hr = init->GetClassID(&clsid);
    if (SUCCEEDED(hr))
        hr = WriteClassStm(stream, clsid);
    if (SUCCEEDED(hr))
        hr = init->Save(stream, TRUE);
    return hr;
}
// Reads count bytes in pieces, so that a damaged count cannot claim more memory than the stream holds;
// bytes keeps what arrived before a short read.
HRESULT ReadPieces(IStream* stream, uint64_t count, std::vector<uint8_t>& bytes) {
    constexpr uint64_t kPiece = 64 * 1024;
    // A count of 100000 is read as pieces of 65536 and 34464 bytes, and the buffer grows only as
    // each piece is due.
    while (bytes.size() < count) {
        const std::size_t start = bytes.size();
        const ULONG want = static_cast<ULONG>(std::min(kPiece, count - start));
        bytes.resize(start + want);
        ULONG read = 0;
        const HRESULT hr = stream->Read(bytes.data() + start, want, &read);
        // Cut back to what arrived, because ReadCountedString takes the buffer's size as the
        // number of valid bytes; a failed read adds none.
        bytes.resize(start + (SUCCEEDED(hr) ? read : 0));
        if (FAILED(hr) || read < want)
            return FAILED(hr) ? hr : STG_E_READFAULT;
    }
    return S_OK;
}

constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

// A null array is written as a count of 0 and so comes back as an empty array, not as null. Other
// than one dimension is refused before the count, but WriteVariant has already written the type by
// then.
HRESULT WriteByteArray(IStream* stream, SAFEARRAY* array) {
    ULONG count = 0;
    if (array) {
        if (SafeArrayGetDim(array) != 1)
            return DISP_E_TYPEMISMATCH;
        LONG lower = 0;
        LONG upper = -1;
        SafeArrayGetLBound(array, 1, &lower);
        SafeArrayGetUBound(array, 1, &upper);
        // Both bounds are inclusive: 0 to 4 gives 5 bytes, and an empty array's 0 to -1 gives 0.
        count = static_cast<ULONG>(upper - lower + 1);
    }
    HRESULT hr = WriteLE(stream, count, 4);
    if (FAILED(hr) || count == 0)
        return hr;
    void* data = nullptr;
    hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr))
        return hr;
    hr = WriteBytes(stream, data, count);
    // Unlocked whether or not the write succeeded, since a locked array cannot be destroyed.
    SafeArrayUnaccessData(array);
    return hr;
}

HRESULT ReadByteArray(IStream* stream, VARIANT* value) {
    uint64_t count = 0;
    HRESULT hr = ReadLE(stream, count, 4);
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(hr))
        hr = ReadPieces(stream, count, bytes);
    if (FAILED(hr))
        return hr;
    // Created after all bytes have arrived, so a short read returns with value still as the caller
    // left it.
    SAFEARRAY* array = vlm::SafeArrayCreateVectorUnfilled(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    if (!bytes.empty() && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
    }
    // value owns the array from here on, and VariantClear destroys it.
    value->vt = kByteArray;
    value->parray = array;
    return S_OK;
}
} // namespace

HRESULT WriteCountedString(IStream* stream, BSTR text) {
    if (!stream)
        return E_POINTER;
    if (!text)
        return WriteLE(stream, 0, 4);
    const ULONG units = SysStringLen(text);
    // "ab" gives (2 + 1) * 2 = 6, and the loop writes two units and a 0. An empty but non-null
    // string gives 2, which keeps it apart from null. The length comes from SysStringLen, so
    // embedded zeros survive.
    HRESULT hr = WriteLE(stream, (uint64_t{units} + 1) * sizeof(OLECHAR), 4);
    for (ULONG i = 0; SUCCEEDED(hr) && i <= units; ++i)
        hr = WriteLE(stream, i < units ? text[i] : 0, 2);
    return hr;
}

HRESULT ReadCountedString(IStream* stream, BSTR* text) {
    if (!stream || !text)
        return E_POINTER;
    *text = nullptr;
    uint64_t count = 0;
    HRESULT hr = ReadLE(stream, count, 4);
    if (FAILED(hr) || count == 0)
        return hr;
    std::vector<uint8_t> bytes;
    hr = ReadPieces(stream, count, bytes);
    // Runs after a failed read too, to keep the partial text: if 6 bytes were promised and 4
    // arrived, both units are text and none is dropped as a terminator. An odd last byte is
    // ignored.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // The last unit of a whole string is its terminator.
    if (SUCCEEDED(hr) && !units.empty())
        units.pop_back();
    *text = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
    return hr;
}

HRESULT WriteVariant(IStream* stream, const VARIANT& value) {
    if (!stream)
        return E_POINTER;
    HRESULT hr = WriteLE(stream, value.vt, 2);
    if (FAILED(hr))
        return hr;
    if (const int size = FixedSize(value.vt))
        return WriteLE(stream, FixedBits(value, size), size);
    // One member serves both types, as IDispatch derives from IUnknown and the two pointers share
    // the union's storage.
    if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH)
        return WriteObject(stream, value.punkVal);
    if (value.vt == kByteArray)
        return WriteByteArray(stream, value.parray);
    Variant text;
    hr = VariantChangeType(text.Get(), &value, 0, VT_BSTR);
    if (FAILED(hr))
        return hr;
    return WriteCountedString(stream, text->bstrVal);
}

HRESULT ReadVariant(IStream* stream, VARIANT* value) {
    if (!stream || !value)
        return E_POINTER;
    // value must be an initialized VARIANT, because this frees what it holds. It is VT_EMPTY
    // afterwards, and the branches below set vt only once they have data to go with it.
    VariantClear(value);
    uint64_t type = 0;
    HRESULT hr = ReadLE(stream, type, 2);
    if (FAILED(hr))
        return hr;
    const VARTYPE vt = static_cast<VARTYPE>(type);
    if (const int size = FixedSize(vt)) {
        uint64_t bits = 0;
        hr = ReadLE(stream, bits, size);
        if (SUCCEEDED(hr)) {
            value->vt = vt;
            std::memcpy(&value->llVal, &bits, size);
        }
        return hr;
    }
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        IUnknown* object = nullptr;
        hr = OleLoadFromStream(stream, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                               reinterpret_cast<void**>(&object));
        if (hr == REGDB_E_CLASSNOTREG)
            return S_OK;
        if (SUCCEEDED(hr)) {
            // The reference that came with the loaded object passes to value, whose VariantClear
            // releases it.
            value->vt = vt;
            value->punkVal = object;
        }
        return hr;
    }
    if (vt == kByteArray)
        return ReadByteArray(stream, value);
    BSTR text = nullptr;
    hr = ReadCountedString(stream, &text);
    // The string is read even for these two, because WriteVariant's text branch puts one after
    // their type; without that the next read would start inside this value.
    if (vt == VT_EMPTY || vt == VT_NULL) {
        SysFreeString(text);
        value->vt = vt;
        return hr;
    }
    value->vt = VT_BSTR;
    value->bstrVal = text;
    // A VT_DECIMAL, for example, was stored as text and is converted back in place here. The
    // result is ignored on purpose: a failed conversion leaves the string, and hr still tells how
    // the read went.
    if (SUCCEEDED(hr) && vt != VT_BSTR)
        VariantChangeType(value, value, 0, vt);
    return hr;
}
} // namespace vlm
