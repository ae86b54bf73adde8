// A message's whole tree of parts: every multipart body split into its parts and every enclosed
// message (message/rfc822, and a part without a type inside a multipart/digest) parsed into a part,
// level by level, without recursion.
#pragma once

#include "vortane/MessagePartInterface.h"
#include "vortane/MessagePartsInterface.h"

#include <cstddef>
#include <vector>

struct KVBPartNode {
    ComPtr<IKVBMessagePart> part;
    // For a multipart part: its parts list (Parameters = the part's Headers), whose parts are the
    // node's children. Null otherwise.
    ComPtr<IKVBMessageParts> parts;
    // For an enclosed message: the part parsed from this part's body, the node's only child.
    bool enclosesMessage = false;
    std::size_t parent = SIZE_MAX; // index of the parent node; SIZE_MAX for the root
    int depth = 0;                 // 0 for the root
};

// The root and every part below it in document order (a parent before its children). Children are
// expanded only up to kKVBMaxPartNesting levels below the root. A multipart inside a multipart
// whose boundary collides with its own (the same, or one of the two is the other followed by "--")
// stays a leaf: the outer split has already cut at its delimiter lines, and the delimiter lines
// assembling it would write are the outer one's.
HRESULT KVBExpandPartTree(IKVBMessagePart* root, std::vector<KVBPartNode>& nodes);

// Writes every expanded node's children back into its body, deepest first, so that the root's
// AssembleObject gives the whole message as the tree now holds it.
HRESULT KVBAssemblePartTree(std::vector<KVBPartNode>& nodes);
