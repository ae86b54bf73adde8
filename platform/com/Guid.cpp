#include "platform/com/Guid.h"

#include "platform/com/Memory.h"

#include <cstdio>
#include <random>

namespace vlm {
std::string GuidToString(REFGUID g) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

bool GuidFromString(std::string_view text, GUID& out) {
    return detail::ParseGuid(text, out);
}
} // namespace vlm

int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cchMax) {
    std::string text = vlm::GuidToString(guid);
    if (!buf || cchMax < static_cast<int>(text.size()) + 1)
        return 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        buf[i] = static_cast<OLECHAR>(text[i]);
    buf[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
    if (!out)
        return E_INVALIDARG;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (!*out)
        return E_OUTOFMEMORY;
    StringFromGUID2(clsid, *out, 39);
    return S_OK;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* out) {
    return StringFromCLSID(iid, out);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
    if (!out)
        return E_INVALIDARG;
    *out = CLSID_NULL;
    if (!text)
        return S_OK;
    std::u16string_view view(text);
    if (view.size() != 38 || !vlm::detail::ParseGuid(view, *out)) {
        *out = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) {
    HRESULT hr = CLSIDFromString(text, out);
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

HRESULT CoCreateGuid(GUID* out) {
    if (!out)
        return E_INVALIDARG;
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    uint64_t a = engine(), b = engine();
    static_assert(sizeof(GUID) == 16);
    std::memcpy(out, &a, 8);
    std::memcpy(reinterpret_cast<char*>(out) + 8, &b, 8);
    out->Data3 = static_cast<uint16_t>((out->Data3 & 0x0FFF) | 0x4000);  // version 4
    out->Data4[0] = static_cast<uint8_t>((out->Data4[0] & 0x3F) | 0x80); // variant 1
    return S_OK;
}
