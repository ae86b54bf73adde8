#include "framework/mapi/MAPIEntryID.h"

#include <cstring>

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

CKVBMAPIEntryID::CKVBMAPIEntryID(const char* displayName, const SPropValue& value)
    : displayName_(displayName ? displayName : "") {
    if (PROP_TYPE(value.ulPropTag) == PT_BINARY && value.Value.bin.lpb)
        bytes_.assign(value.Value.bin.lpb, value.Value.bin.lpb + value.Value.bin.cb);
}

CKVBMAPIEntryID CKVBMAPIEntryID::FromHexText(const char* text) {
    CKVBMAPIEntryID id;
    id.FromHex(text);
    return id;
}

void CKVBMAPIEntryID::FromHex(const char* text) {
    bytes_.clear();
    const std::size_t length = text ? std::strlen(text) : 0;
    // A last odd digit is ignored, but a damaged text still gives no identifier.
    if (length % 2 && HexValue(text[length - 1]) < 0)
        return;
    std::vector<BYTE> bytes;
    bytes.reserve(length / 2);
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return;
        bytes.push_back(static_cast<BYTE>(high * 16 + low));
    }
    bytes_.swap(bytes);
}

std::string CKVBMAPIEntryID::ToHex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes_.size() * 2);
    for (BYTE b : bytes_) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}
