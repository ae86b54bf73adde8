// The parts that the attachment list looks at: a part tree in which only multipart parts are
// split, level by level without recursion, down to kKVBMaxPartNesting levels below the root.
// Enclosed messages stay leaves: an attachment list names a forwarded message, it does not open it.
#pragma once

#include "vortane/ContentType.h"
#include "vortane/MessagePartInterface.h"
#include "vortane/PartTree.h"

#include <cstddef>
#include <vector>

struct KVBAttachmentNode {
    ComPtr<IKVBMessagePart> part;
    // The part's parsed Content-Type; null when it has none.
    ComPtr<CKVBMessageContentType> contentType;
    LONG type = -1;
    LONG subtype = -1;
    int depth = 0;
    // The children of a split multipart part: the nodes firstChild .. firstChild + childCount - 1.
    std::size_t firstChild = 0;
    std::size_t childCount = 0;
};

// The root first; every multipart part above the nesting limit split by a parts list over its
// Headers and Body (a body without delimiters gives no children, one without a boundary a single
// child without headers). Each node's children follow it, after every node of its own level.
// Throws ComError when a part cannot be read.
std::vector<KVBAttachmentNode> KVBExpandAttachmentTree(IKVBMessagePart* root);
