// Transfer encodings by number and by "Content-Transfer-Encoding" value, and the body codecs they
// select. The numbering is shared by the decoder's and the part's DefaultTextEncoding and by the
// attachment calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {
enum class TransferEncoding : int32_t {
    EightBit = 0,
    QuotedPrintable = 1,
    Base64 = 2,
    UUEncode = 3, // read only: nothing writes it
};
} // namespace vlm

// "8bit", "quoted-printable", "base64" and "x-uuencode" for 0 to 3; null for any other number.
const char* KVBTransferEncodingName(int32_t number);

namespace vlm {

// The encoding a "Content-Transfer-Encoding" value asks a reader to undo: "base64", "quoted-printable"
// or "x-uuencode" in any case, blanks around it ignored. Nothing for every other value ("7bit", "8bit",
// "binary", unknown names, an empty value): such a body is read as it is.
std::optional<TransferEncoding> TransferEncodingToUndo(std::string_view fieldValue);

// Decodes a body for reading. Nothing when the body is to be read as it is: for EightBit, and for a
// quoted-printable body with a bad escape, which is passed on exactly as received.
std::optional<std::string> DecodeTransferEncoding(TransferEncoding encoding, std::string_view body);

// Encodes a body for sending by DefaultTextEncoding: 1 quoted-printable, 2 base64 in 76-column lines.
// Nothing for 0 (the body goes as it is) and for any other number (nothing is done at all).
std::optional<std::string> EncodeTransferEncoding(int32_t number, std::string_view body);

} // namespace vlm
