// A message file read as Simple MAPI's MapiMessage, in one block of MAPI memory (Buffers.h).
//
// From the file: PR_SUBJECT, PR_BODY (the note text), PR_MESSAGE_CLASS (the message type unless it
// is an interpersonal "IPM..." class), PR_MESSAGE_DELIVERY_TIME (date received, in local time), the
// sender (PR_SENDER_*, else PR_SENT_REPRESENTING_*) as originator, the [recipient] rows (class from
// PR_RECIPIENT_TYPE, To when missing) and the [attachment] rows as files. An address is "TYPE:address"
// when the address type is known. A file attached by value is written to a temporary file of the
// session; one attached by reference is handed out at its own path (PR_ATTACH_LONG_PATHNAME, else
// PR_ATTACH_PATHNAME); embedded messages and OLE objects are not handed out. MAPI_ENVELOPE_ONLY leaves
// out the note text and the files, MAPI_SUPPRESS_ATTACH the files.
#pragma once

#include "platform/mapi/SimpleSessions.h"

namespace vlm::mapi {

// SUCCESS_SUCCESS, or MAPI_E_ATTACHMENT_WRITE_FAILURE when a temporary file cannot be written,
// MAPI_E_INSUFFICIENT_MEMORY when the block cannot be had.
ULONG BuildSimpleMessage(const PropertyFile& file, ULONG flags, SimpleSession& session, lpMapiMessage* out);

} // namespace vlm::mapi
