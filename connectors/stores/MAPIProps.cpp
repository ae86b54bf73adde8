#include "connectors/stores/MAPIProps.h"

#include <new>

namespace {

// The stream's bytes into buffer; false (buffer empty, hr the read's result) when the read failed or
// came short.
bool ReadStream(IStream* stream, std::string& buffer, HRESULT& hr) {
    STATSTG stat{};
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    const ULONG size = static_cast<ULONG>(stat.cbSize.QuadPart);
    MAPI_TRACE("MAPIReadProp::IStream stat return %d bytes with code 0x%08x", static_cast<int>(size),
               KVBMAPITraceCode(hr));
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size) + 1);
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        buffer.clear();
        hr = E_OUTOFMEMORY;
        return false;
    }
    ULONG read = 0;
    hr = stream->Read(bytes.data(), size, &read);
    MAPI_TRACE("MAPIReadProp::IStream readed %d bytes with code 0x%08x", static_cast<int>(read),
               KVBMAPITraceCode(hr));
    if (FAILED(hr) || read < size) {
        buffer.clear();
        return false;
    }
    buffer = std::move(bytes);
    return true;
}

} // namespace

HRESULT KVBMAPIGetProp(IMAPIProp* object, ULONG tag, LPSPropValue* values) {
    *values = nullptr;
    if (!object)
        return E_POINTER;
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    return object->GetProps(tags.Get(), 0, &count, values);
}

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
            stream.Attach(reinterpret_cast<IStream*>(unknown));
            if (!ReadStream(stream.Get(), buffer, hr))
                return hr;
        }
    }
    MAPI_TRACE("MAPIReadProp executed with code 0x%08x", KVBMAPITraceCode(hr));
    return hr;
}
