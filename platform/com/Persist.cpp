#include "platform/com/Persist.h"

#include "platform/com/ClassRegistry.h"

#include <cstring>

namespace {
void PutLE(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
} // namespace

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
    if (!stream)
        return E_INVALIDARG;
    uint8_t bytes[16];
    PutLE(bytes, clsid.Data1, 4);
    PutLE(bytes + 4, clsid.Data2, 2);
    PutLE(bytes + 6, clsid.Data3, 2);
    std::memcpy(bytes + 8, clsid.Data4, 8);
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes, sizeof bytes, &written);
    if (FAILED(hr))
        return hr;
    return written == sizeof bytes ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStm(IStream* stream, CLSID* clsid) {
    if (!stream || !clsid)
        return E_INVALIDARG;
    uint8_t bytes[16];
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes, sizeof bytes, &read);
    if (FAILED(hr))
        return hr;
    if (read != sizeof bytes)
        return STG_E_READFAULT;
    clsid->Data1 = static_cast<uint32_t>(GetLE(bytes, 4));
    clsid->Data2 = static_cast<uint16_t>(GetLE(bytes + 4, 2));
    clsid->Data3 = static_cast<uint16_t>(GetLE(bytes + 6, 2));
    std::memcpy(clsid->Data4, bytes + 8, 8);
    return S_OK;
}

HRESULT OleSaveToStream(IPersistStream* object, IStream* stream) {
    if (!object)
        return OLE_E_BLANK;
    if (!stream)
        return E_INVALIDARG;
    CLSID clsid;
    HRESULT hr = object->GetClassID(&clsid);
    if (FAILED(hr))
        return hr;
    hr = WriteClassStm(stream, clsid);
    if (FAILED(hr))
        return hr;
    return object->Save(stream, TRUE);
}

HRESULT OleLoadFromStream(IStream* stream, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CLSID clsid;
    HRESULT hr = ReadClassStm(stream, &clsid);
    if (FAILED(hr))
        return hr;
    if (clsid == CLSID_NULL)
        return REGDB_E_CLASSNOTREG;
    ComPtr<IUnknown> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IPersistStream> persist;
    hr = object.As(persist);
    if (FAILED(hr))
        return hr;
    hr = persist->Load(stream);
    if (FAILED(hr))
        return hr;
    return object->QueryInterface(iid, out);
}
