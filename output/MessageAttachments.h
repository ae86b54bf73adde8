// Every attachment of a message as the Attachments Writer writes them: the MIME library's attachment list
// (named parts, enclosed messages with a name, uuencoded blocks), then, in the order of the message, the
// parts that the list leaves out but mail readers show as attachments: a part that is not one of the
// message's bodies (its first plain text, its first HTML text) and has no name gets the fallback name with
// an extension from its type, an enclosed message without a name "message.eml". A message that is one
// part whose body names a file of its own (Content-Disposition "filename" or Content-Type "name", inline
// or not) has that body as its attachment. Enclosed messages are opened in turn for their own
// attachments, kKVBMaxEnclosedMessageDepth deep.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "platform/com/Unknown.h"
#include "vortane/AttachmentsInterface.h"
#include "vortane/MessagePartInterface.h"

#include <string>
#include <vector>

// Messages enclosed in enclosed messages are opened this deep: each level is parsed anew, and mail that
// nests deeper is built to cost.
inline constexpr int kKVBMaxEnclosedMessageDepth = 8;

struct KVBMessageAttachment {
    std::string name; // as the message gives it, not yet made safe
    ComPtr<IKVBMessageAttachments> list;
    LONG index = 0;
    ComPtr<IKVBMessagePart> part;

    // The attachment's bytes, transfer encoding undone; null when they cannot be read.
    ComPtr<IKVBDataObject> Bytes() const;
};

// The attachments of the message whose raw text is parsed into root. False when the MIME library is
// missing or the message cannot be read. tooDeep, when given, tells whether an enclosed message lay
// deeper than kKVBMaxEnclosedMessageDepth: it is written whole inside the deepest one that was opened,
// its own attachments not on their own.
bool KVBListMessageAttachments(IKVBMessagePart* root, std::vector<KVBMessageAttachment>& attachments,
                               bool* tooDeep = nullptr);

// The extension the fallback name of an unnamed part of mediaType ("type/subtype", lower case) takes.
std::string KVBExtensionOfMediaType(const std::string& mediaType);
