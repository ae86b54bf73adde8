// DbxIndexTree: the values (record positions) listed by an index tree of a folder file, in order.
//
// A node is 636 bytes at its position: a marker equal to the position (4 bytes), 4 bytes not read,
// the left child's position (4; 0 for none), the parent's position (4; 0 for the root), 1 byte not
// read, the entry count (1; at most 51), 2 bytes not read, the number of values in the left child's
// subtree (4), then 51 entries of 12 bytes: a value (0 for none), a child's position (0 for none)
// and the number of values in that child's subtree. In order, a node lists its left subtree's
// values, then each entry's value followed by its child's subtree.
//
// Every node must carry its own position as marker ("Wrong object marker"), name the node it was
// reached from as parent ("Wrong parent"), have at most 51 entries ("Wrong value for entries"),
// lie inside the stream ("Error reading node from file") and hold exactly the values its parent
// counts for it ("Wrong number of values found"); values beyond the count throw "To many values"
// or, when a subtree's count already passes the end, "To many values to read".
//
// Damaged trees: a count larger than the stream could hold (every value needs a 12-byte entry)
// throws "To many values to read" before anything is allocated; a node reached a second time (two
// entries sharing a child) throws "Error reading node from file", so every node is read once. The
// walk keeps its own stack: a deep tree costs memory in proportion to the file, not thread stack.
#pragma once

#include "platform/com/Types.h"

#include <istream>
#include <vector>

class DbxIndexTree {
public:
    static constexpr DWORD kNodeSize = 636;
    static constexpr DWORD kMaxEntries = 51;
    static constexpr DWORD kEntrySize = 12;

    // Reads the tree whose root node is at root and which holds count values.
    DbxIndexTree(std::istream& in, DWORD root, DWORD count);

    DWORD GetRoot() const { return root_; }
    DWORD GetCount() const { return static_cast<DWORD>(values_.size()); }
    // The value at index in tree order; "Wrong index" for an index at or beyond the count.
    DWORD GetValue(DWORD index) const;

private:
    DWORD root_;
    std::vector<DWORD> values_;
};
