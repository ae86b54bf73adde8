// IMAP mailbox names in modified UTF-7 (RFC 3501 section 5.1.3), decoded for display and encoded
// from a name typed in the ANSI code page.
//
// Printable ASCII stands for itself, "&-" for "&", and "&" ... "-" encloses UTF-16 in base64 with ","
// in place of "/". A name is invalid, and comes back unchanged, when it holds:
//   - outside a run, a control byte, DEL or any byte of 0x80 and above;
//   - in a run, a byte outside the alphabet before the closing "-", or no closing "-" at all;
//   - a run that encodes printable ASCII or U+0000, whose leftover bits are not zero, or that has a
//     character too many (a half unit: an odd number of bytes);
//   - a run directly followed by another run;
//   - a surrogate without its partner.
#pragma once

#include "framework/text/TextBuffer.h"

#include <optional>
#include <string>
#include <string_view>

namespace vlm {
// The name decoded to the ANSI code page, or nothing when it is invalid.
std::optional<std::string> DecodeImapFolderName(std::string_view name);
// The name in the ANSI code page encoded: "&" as "&-", every run of characters other than printable
// ASCII as one base64 run. Nothing when the name holds bytes that are no UTF-8 (or a NUL).
std::optional<std::string> EncodeImapFolderName(std::string_view name);
// The folder as the server names it, for the commands that name one: a name that reads as modified
// UTF-7 as it is, else encoded. Nothing when it is neither modified UTF-7 nor UTF-8.
std::optional<std::string> ImapFolderOnWire(std::string_view folder);
} // namespace vlm

// out's text when the name decodes to something other than itself; otherwise name itself (also for
// an invalid or null name), and out is left as it was.
const char* KVBDecodeImapFolderName(const char* name, CKVBTextBuffer<256>& out);
