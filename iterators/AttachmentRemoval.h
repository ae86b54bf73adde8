// How the Attachments Modifier takes attachments out of a message: named parts (by the "filename" of
// their Content-Disposition, else the "name" of their Content-Type) and uuencoded blocks inside text.
// A mask ("*" any run, "?" one byte) is compared ignoring ASCII case; a part's name is compared after
// its RFC 2047 words are decoded, a uuencoded block's name as written. No mask takes every attachment.
#pragma once

#include "iterators/MimeEditing.h"

#include <optional>
#include <string>
#include <string_view>

namespace vlm::attachments {

// The text without the uuencoded blocks whose name matches mask: each from the start of its "begin"
// line through the LF after its "end" line, so the lines around a block stay as they were. A "begin" line is
// found only after an LF, must hold a blank, three digits and a blank after "begin" (the first one that does
// not ends the search), and a block without "end" stays. Nothing when no block was removed. Linear in the
// text.
std::optional<std::string> WithoutUUEncodedBlocks(std::string_view text,
                                                  const std::optional<std::string>& mask);

// The outcome of a walk over one entity's parts.
struct WalkResult {
    bool everyPartRemoved = false;  // the entity's parts would all go (or it has none)
    ComPtr<IKVBDataObject> rebuilt; // the entity's new text; null when nothing changed
};

// Removes from part's children every named part matching mask and the matching uuencoded blocks of
// their text parts; multipart children are walked in turn, except multipart/alternative and
// multipart/related, and a child whose own parts all go is removed whole. A walk that would remove
// every part changes nothing and says so.
WalkResult RemoveAttachments(IKVBMessagePart* part, const std::optional<std::string>& mask);

} // namespace vlm::attachments
