#include "vortane/TransferEncoding.h"

#include "platform/win32/AsciiCase.h"
#include "vortane/Base64.h"
#include "vortane/QuotedPrintable.h"
#include "vortane/UUDecode.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::array<const char*, 4> kNames = {"8bit", "quoted-printable", "base64", "x-uuencode"};

std::string_view TrimBlanks(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n";
    std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

} // namespace

const char* KVBTransferEncodingName(int32_t number) {
    return number >= 0 && number < static_cast<int32_t>(kNames.size()) ? kNames[number] : nullptr;
}

namespace vlm {

std::optional<TransferEncoding> TransferEncodingToUndo(std::string_view fieldValue) {
    fieldValue = TrimBlanks(fieldValue);
    for (auto encoding :
         {TransferEncoding::QuotedPrintable, TransferEncoding::Base64, TransferEncoding::UUEncode}) {
        if (vlm::EqualsNoCase(fieldValue, KVBTransferEncodingName(static_cast<int32_t>(encoding))))
            return encoding;
    }
    return std::nullopt;
}

std::optional<std::string> DecodeTransferEncoding(TransferEncoding encoding, std::string_view body) {
    switch (encoding) {
    case TransferEncoding::QuotedPrintable: {
        std::string bytes;
        if (QuotedPrintableDecode(body, bytes) != 0)
            return std::nullopt;
        return bytes;
    }
    case TransferEncoding::Base64:
        return Base64Decode(body);
    case TransferEncoding::UUEncode:
        return UUDecode(UUEncodedLines(body));
    case TransferEncoding::EightBit:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> EncodeTransferEncoding(int32_t number, std::string_view body) {
    switch (static_cast<TransferEncoding>(number)) {
    case TransferEncoding::QuotedPrintable:
        return QuotedPrintableEncode(body);
    case TransferEncoding::Base64:
        return Base64Encode(body);
    default:
        return std::nullopt;
    }
}

} // namespace vlm
