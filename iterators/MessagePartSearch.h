// Where the Message Parts Modifier puts, finds or removes a part. Each search answers a position in
// a parts list (-1 for appending) or nothing; a search allowed to add may first turn the list's
// entity into multipart/mixed or multipart/alternative. messageType is the Content-Type of the
// whole message as it was read, wanted the type the rule names. A MIME failure throws vlm::ComError.
#pragma once

#include "iterators/MimeEditing.h"

#include <optional>

namespace vlm::parts {

enum class Adding { No, Yes };

// Among the message's own parts. A single-part message of the wanted type gives 0; otherwise,
// adding, the message becomes multipart/mixed (if it is not) and the part goes last. Without
// adding, the first part of a multipart message that has no Content-Disposition, no "name" type
// parameter and the wanted type (none counts as text/plain).
std::optional<LONG> FindPart(IKVBMessageParts* parts, const mime::TypeCodes& messageType,
                             const mime::TypeCodes& wanted, Adding adding);

// The list that holds the message's alternatives.
struct AlternativeContainer {
    ComPtr<IKVBMessageParts> list;
    LONG index = -1;
    // The message part the list was made from, which takes the assembled list back; -1 when the
    // list is the message's own parts.
    LONG fromPart = -1;
};

// A single-part message of the wanted type: its own parts at 0; adding, any other single-part
// message becomes multipart/alternative (-1). A multipart/alternative message: its own parts (-1)
// when adding or when the wanted type is multipart/alternative. Any other multipart message: a list
// over its first part when that is multipart/alternative, or, adding, a text part (or one without
// Content-Type) made multipart/alternative, or one without Content-Type when the message is of the
// wanted type; adding appends to it (-1).
std::optional<AlternativeContainer> FindAlternativeContainer(IKVBMessageParts* parts,
                                                             const mime::TypeCodes& messageType,
                                                             const mime::TypeCodes& wanted, Adding adding);

// The alternative of the wanted type in container. A single-part message: 0 when it is of that type
// (none counts as text/plain). Multipart/mixed: the first part without Content-Disposition and
// without a "name" type parameter of that type; multipart/alternative: the first part of that type;
// other multiparts: nothing.
std::optional<LONG> FindInAlternative(IKVBMessageParts* container, const mime::TypeCodes& messageType,
                                      const mime::TypeCodes& wanted);

} // namespace vlm::parts
