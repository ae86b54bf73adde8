// One message of the open MAPI folder as RFC 822 text with MIME parts: the header from the transport
// headers the message arrived with or built from its properties, the plain and HTML bodies, and the
// attachments (files and, recursively, embedded messages), assembled by the MIME library's objects.
// Every step writes its line to the MAPI trace (MAPITrace.h).
//
// The operations that raise throw CKVBSimpleError by pointer (the catcher deletes it), with the folder
// name as data and the MAPI result as code:
//   "OpenEntry::Can't read message from folder"
//   "GetRecipientTable::Can't read recipients from message for folder"
//   "SetColumns::Can't read recipients table from message for"
//   "GetRowCount::Can't read recipients table from message for"
//   "QueryRows::Can't read recipients for message from"
// Nothing else raises: unreadable bodies are empty, unreadable attachments are left out.
#pragma once

#include "connectors/stores/MAPISource.h"
#include "framework/interfaces/DataObjectInterface.h"
#include "vortane/AttachmentsInterface.h"

#include <string>
#include <string_view>

// How deep embedded messages are followed: each level opens a message and keeps it open while the
// levels below it are read, so a message that embeds itself, or a crafted deep chain, would otherwise
// exhaust the stack and the store's objects. Deeper embedded messages are left out and traced.
inline constexpr int kMAPIEmbeddedDepthLimit = 16;

// How many embedded messages one message converts in all, at every level: a message that embeds
// itself more than once would otherwise be converted a number of times exponential in the depth.
// Those past it are left out and traced.
inline constexpr int kMAPIEmbeddedMessageBudget = 64;

// Opens the message whose entry identifier is hexId in folder and writes its header (ending with its
// empty line) into header; hands the message back with a reference when message is not null. Raises
// on a failed open and on a failed recipient table.
void KVBMAPIOpenMessage(CKVBMAPIHelperImpl& helper, const char* hexId, IMAPIFolder* folder,
                        const std::string& folderName, std::string& header, IMessage** message = nullptr);

// Writes the message's RFC 822 header into header, ending with the empty line: its transport headers
// from the first "name:" line on, or else Date (when the message has a delivery time; in the local
// zone's offset at that instant), From, Sender (when not empty), To (every recipient), Subject,
// MIME-Version and Content-Type built from its properties, addresses looked up in the address book
// unless the "MAPINotResolveSMTP" setting is on. Raises on a failed recipient table.
void KVBMAPICreateHeader(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& folderName,
                         std::string& header);

// A new attachment list with every attachment of the message: file data under its long, else short,
// else "Unknown" name; embedded messages converted whole (to kMAPIEmbeddedDepthLimit levels and
// kMAPIEmbeddedMessageBudget messages) under
// their long file name, else their subject made a file name (".eml" added when it has no "."), else
// "Unknown". An attachment that cannot be read is left out and traced; the others stay. A failed
// attachment table leaves *attachments null and answers its result.
HRESULT KVBMAPIBuildAttachments(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& folderName,
                                IKVBMessageAttachments** attachments);

// Reads PR_BODY and PR_BODY_HTML (empty when unreadable) and assembles the message with
// KVBMAPIBuildMessage.
HRESULT KVBMAPIReadBodies(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& header,
                          IKVBMessageAttachments* attachments, IKVBDataObject** text);

// The MIME assembly: the header parsed as the root; one body as the root's own, both as a
// multipart/alternative (plain, then HTML) inside multipart/mixed; attachments (may be null) appended
// to multipart/mixed. The bodies are converted to the charset the header's Content-Type names (else
// the helper's code page). *text receives the assembled message.
HRESULT KVBMAPIBuildMessage(CKVBMAPIHelperImpl& helper, const std::string& header, const std::string& plain,
                            const std::string& html, IKVBMessageAttachments* attachments,
                            IKVBDataObject** text);

// KVBMAPICreateHeader into a buffer of its own, then KVBMAPIReadBodies: a whole message, as for an
// embedded one.
HRESULT KVBMAPICreateFullMessage(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& folderName,
                                 IKVBMessageAttachments* attachments, IKVBDataObject** text);

// With an address book and an address type other than "SMTP" (any case): the SMTP address of the mail
// user the message's PR_SENT_REPRESENTING_ENTRYID names replaces address. Any miss leaves it.
void KVBMAPIResolveSMTP(CKVBMAPIHelperImpl& helper, IMessage* message, IAddrBook* addressBook,
                        std::string_view addressType, std::string& address);

// A UTC file time as an RFC 822 date in the local zone with the offset in effect at that instant:
// "Sun, 5 Jan 2025 09:03:07 -0500". Empty for a time the zone calls cannot place.
std::string KVBMAPIFormatDate(const FILETIME& utc);
