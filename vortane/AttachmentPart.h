// New attachment parts, as the attach calls of the attachment list build them.
//
// The header block holds, in this order: Content-Disposition "attachment" with the parameter
// "filename" (only with a name); Content-Type, the type registered for the name's extension
// (ExtensionContentTypes.h) or "application/octet-stream", followed by ";" and, with a name, the
// parameter "name"; Content-Transfer-Encoding. Parameters are written on folded lines of their own,
// quoted by FieldSyntax.h. A name with bytes above 0x7F goes into them as one B-encoded word in the
// header charset of the ANSI code page, unless allow8BitHeaders is not 0.
#pragma once

#include "vortane/MessagePart.h"

#include <cstdint>
#include <string_view>

// The bytes of the data object that holds a body of n bytes in encoding: n for 0 ("8bit", a copy),
// the quoted-printable length + kKVBQuotedPrintableBodySlack for 1, 4g + floor(g / 9) +
// kKVBBase64AttachmentBodySlack with g = ceil(n / 3) for any other number (base64; CodecOutput.h).
int64_t KVBAttachmentBodyCapacity(std::string_view bytes, int32_t encoding);
// The same for base64 by size alone, for a file not read yet.
int64_t KVBBase64AttachmentCapacity(uint64_t size);

// The part, or null when its body cannot be made (too large for a data object, no memory for it).
ComPtr<CKVBMessagePart> KVBMakeAttachmentPart(std::string_view name, std::string_view bytes,
                                              int32_t allow8BitHeaders, int32_t encoding);
