// "Load Message ..." of the SMTP Sender's sheet: a stored message spread over the sender's fields, so
// that it serves as the template of the message to send.
//
// From is the first mailbox of the "From" field and To every mailbox of "To" joined by "," without
// blanks, each written again with its display name decoded, so that it can be edited; Subject decoded
// (the raw value when it holds no encoded word);
// the other header fields, less Received and Date, go to the custom header fields. The body:
// - a message that is not multipart: its body decoded and converted to the local code page;
// - multipart/alternative: every part, between the boundary lines, each text part decoded (its charset
//   parameter and Content-Transfer-Encoding dropped) with its own header lines;
// - multipart/mixed (and multipart/related, taken as mixed): the first part alone between the boundary
//   lines; the attachments are left out;
// - any other multipart subtype: empty.
// A MIME object that cannot be made or a call that fails raises vlm::ComError.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

// A message file above this is not loaded: its body alone would pass the body field's limit many times
// over, and the file is held several times while it is taken apart.
inline constexpr std::uintmax_t kKVBMaxLoadedMessageBytes = 32u << 20;

struct KVBSpreadMessage {
    std::string from, to, subject, body, headers;
};

// The bytes of the file at path into bytes; false when it cannot be opened, is larger than
// kKVBMaxLoadedMessageBytes or is not read whole.
bool KVBReadMessageFile(const std::string& path, std::string& bytes);

// The message's fields, its texts converted from codePage where they declare no charset.
KVBSpreadMessage KVBSpreadMessageText(std::string_view message, LONG codePage);
