// CKVBMAPIEntryID: an entry identifier as bytes with a display name, and its text form: two lower-case
// hexadecimal digits per byte, in byte order, no separators (bytes 00 A1 FF are "00a1ff").
//
// Reading text: the byte count is half the text length (a last odd digit is ignored); digits of
// either case are accepted. A pair holding anything but a hexadecimal digit makes the whole text
// give no identifier (empty), so a damaged setting never opens some other object by a guessed byte.
#pragma once

#include "platform/mapi/Mapi.h"

#include <string>
#include <vector>

class CKVBMAPIEntryID {
public:
    CKVBMAPIEntryID() = default;
    // The bytes of a PT_BINARY value (copied); another type gives no bytes.
    CKVBMAPIEntryID(const char* displayName, const SPropValue& value);

    static CKVBMAPIEntryID FromHexText(const char* text);
    // Replaces the bytes by those the text describes.
    void FromHex(const char* text);
    std::string ToHex() const;

    const std::string& DisplayName() const { return displayName_; }
    ULONG Size() const { return static_cast<ULONG>(bytes_.size()); }
    bool Empty() const { return bytes_.empty(); }
    // For MAPI calls, which take identifiers without const; null when empty.
    LPENTRYID Id() { return bytes_.empty() ? nullptr : reinterpret_cast<LPENTRYID>(bytes_.data()); }
    const std::vector<BYTE>& Bytes() const { return bytes_; }

private:
    std::string displayName_;
    std::vector<BYTE> bytes_;
};
