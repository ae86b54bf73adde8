// The file names of attachments. They come from mail, and whoever saves an attachment joins its
// name to a folder: a name is therefore always one path component that stays in that folder.
#pragma once

#include "vortane/ContentType.h"
#include "vortane/MessagePartInterface.h"

#include <string>
#include <string_view>

// What a name that reduces to nothing becomes.
inline constexpr std::string_view kKVBFallbackFileName = "attachment";

// The name cut at its first zero byte; empty stays empty (no name). Otherwise its last component
// at "/" or "\", without trailing dots, spaces and TABs (as Windows resolves a path); when that
// leaves nothing (such as for "dir\", "." or ".."), kKVBFallbackFileName. So the result is never
// "." or "..", and holds no separator.
std::string KVBSafeFileName(std::string_view name);

// Whether the part declares itself an attachment: the type of its Content-Disposition is
// "attachment" in any letter case.
bool KVBIsDeclaredAttachment(IKVBMessagePart* part);

// Whether a part's Content-Description may give its name: only for a part that is an attachment for
// another reason, as a description also names a message's own body ("Mail message body").
enum class KVBDescriptionUse { Ignored, Names };

// The file name of a part whose Content-Type value is parsed in contentType, or empty when it has
// none: the "filename" parameter of its Content-Disposition, else the "name" parameter of its
// Content-Type (each also in its RFC 2231 form), else, when description is Names, its
// Content-Description with every byte below 0x20 or above 0x7F and each of < > : " / \ | . replaced
// by "_" (so a description gives neither an extension nor a path); encoded words decoded into the
// ANSI code page; then made safe as above.
std::string KVBAttachmentFileName(IKVBMessagePart* part, const CKVBMessageContentType& contentType,
                                  KVBDescriptionUse description);
