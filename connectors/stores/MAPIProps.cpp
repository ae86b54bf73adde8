/*
 * Fetches one property of a MAPI object into a byte string by two routes. KVBMAPIReadProp asks
 * GetProps first and lets KVBMAPIPropPresent decide whether a value came; if not, it opens the
 * same tag as a stream for KVBMAPIReadStream. The array from GetProps is freed on both routes.
 */
#include "connectors/stores/MAPIProps.h"

#include <algorithm>
#include <limits>
#include <new>

HRESULT KVBMAPIReadStream(IStream* stream, uint64_t maxSize, const KVBMAPIStreamTrace& trace,
                          std::string& buffer) {
    buffer.clear();
    STATSTG stat{};
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    MAPI_TRACE(trace.size, static_cast<int>(stat.cbSize.QuadPart), KVBMAPITraceCode(hr));
    if (FAILED(hr))
        return hr;
    const uint64_t size = stat.cbSize.QuadPart;
    // Both tests see the 64-bit size before it is narrowed: in a 32-bit process 0x100000010 bytes
    // would otherwise shrink to 16.
    if (size > maxSize || size >= std::numeric_limits<std::size_t>::max())
        return MAPI_E_NOT_ENOUGH_MEMORY;
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // A stream may give fewer bytes than asked in one Read; only a Read that gives none ends it.
    std::size_t total = 0;
    while (total < bytes.size()) {
        const auto ask = static_cast<ULONG>(
            std::min<std::size_t>(bytes.size() - total, std::numeric_limits<ULONG>::max()));
        ULONG read = 0;
        hr = stream->Read(bytes.data() + total, ask, &read);
        if (FAILED(hr) || read == 0)
            break;
        total += std::min<std::size_t>(read, ask);
    }
    MAPI_TRACE(trace.read, static_cast<int>(total), KVBMAPITraceCode(hr));
    if (FAILED(hr))
        return hr;
    // If Stat gave 1000 and the Reads bring 600, 300 and then 0, total is 900 while hr is still a
    // success, so only this comparison finds the shortfall.
    if (total < bytes.size())
        return MAPI_E_CORRUPT_DATA;
    buffer = std::move(bytes);
    return S_OK;
}

HRESULT KVBMAPIGetProp(IMAPIProp* object, ULONG tag, LPSPropValue* values) {
    *values = nullptr;
    if (!object)
        return E_POINTER;
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    return object->GetProps(tags.Get(), 0, &count, values);
}

// GetProps can succeed with a warning and still put an error entry in the array, so the result
// alone proves no value.
bool KVBMAPIPropPresent(HRESULT result, const SPropValue* values) {
    return SUCCEEDED(result) && values && PROP_TYPE(values->ulPropTag) != PT_ERROR;
}

HRESULT KVBMAPIReadProp(CKVBMAPILibrary& library, IMAPIProp* object, ULONG tag, std::string& buffer) {
    MAPI_TRACE("MAPIReadProp getting prop..");
    LPSPropValue values = nullptr;
    HRESULT hr = KVBMAPIGetProp(object, tag, &values);
    MAPI_TRACE("MAPIReadProp::MAPIGetProp 0x%08x", KVBMAPITraceCode(hr));
    if (KVBMAPIPropPresent(hr, values)) {
        MAPI_TRACE("MAPIReadProp setting prop...");
        // Binary values go by their count, since they may hold zero bytes; the other branch takes
        // an 8-bit string ending in zero, so the tag must name one of these two kinds.
        if (PROP_TYPE(values->ulPropTag) == PT_BINARY)
            buffer.append(reinterpret_cast<const char*>(values->Value.bin.lpb), values->Value.bin.cb);
        else if (values->Value.lpszA)
            buffer.append(values->Value.lpszA);
        library.FreeBuffer(values);
    } else {
        library.FreeBuffer(values);
        IUnknown* unknown = nullptr;
        hr = object ? object->OpenProperty(tag, &IID_IStream, 0, 0, &unknown) : E_POINTER;
        MAPI_TRACE("MAPIReadProp::MAPIOpenProp 0x%08x", KVBMAPITraceCode(hr));
        if (SUCCEEDED(hr) && unknown) {
            ComPtr<IStream> stream;
            // Attach takes over the reference from OpenProperty, so the stream is released on the
            // early return too.
            stream.Attach(reinterpret_cast<IStream*>(unknown));
            if (FAILED(hr = KVBMAPIReadStream(stream.Get(), std::numeric_limits<uint64_t>::max(),
                                              kKVBMAPIPropStreamTrace, buffer)))
                return hr;
        }
    }
    MAPI_TRACE("MAPIReadProp executed with code 0x%08x", KVBMAPITraceCode(hr));
    return hr;
}
