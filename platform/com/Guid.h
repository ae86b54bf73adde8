// GUIDs: the 16-byte identifiers of classes and interfaces, with compile-time literals
// and the platform's text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case, braces).
#pragma once

#include "platform/com/HResult.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1)
            return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2)
            return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3)
            return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return a.Data4[i] < b.Data4[i];
        return false;
    }
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};
inline constexpr IID IID_NULL{};

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

namespace vlm::detail {
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces; false on any other form.
template <class Char> constexpr bool ParseGuid(std::basic_string_view<Char> text, GUID& out) {
    if (text.size() == 38) {
        if (text.front() != Char('{') || text.back() != Char('}'))
            return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return false;
    constexpr int dashes[] = {8, 13, 18, 23};
    for (int d : dashes)
        if (text[d] != Char('-'))
            return false;
    uint8_t bytes[16] = {};
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        auto c = text[i];
        int v = c < 0x80 ? HexDigit(static_cast<char>(c)) : -1;
        if (v < 0)
            return false;
        bytes[n / 2] = static_cast<uint8_t>(bytes[n / 2] << 4 | v);
        ++n;
    }
    out.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    out.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    out.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        out.Data4[i] = bytes[8 + i];
    return true;
}
} // namespace vlm::detail

// A GUID from a literal; a malformed literal fails to compile when used in a constant expression.
consteval GUID MakeGuid(std::string_view text) {
    GUID g{};
    if (!vlm::detail::ParseGuid(text, g))
        throw "malformed GUID literal";
    return g;
}

// The platform's text form into buf (at least 39 characters); returns the characters written
// including the terminator, 0 when buf is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cchMax);
// A new CoTaskMemAlloc'ed text form; the caller frees it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
// Braced text form to GUID; CO_E_CLASSSTRING on malformed text (ProgIDs are F2's CLSIDFromProgID).
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
HRESULT IIDFromString(LPCOLESTR text, IID* out);
HRESULT CoCreateGuid(GUID* out);

namespace vlm {
// The braced upper-case text form as an 8-bit string ("{...}").
std::string GuidToString(REFGUID guid);
// Braced or bare text form; false when malformed.
bool GuidFromString(std::string_view text, GUID& out);
} // namespace vlm

template <> struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept {
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
