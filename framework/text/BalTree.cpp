/*
 * Keeps keys in a binary search tree balanced by size: a node counts the nodes on either side, and
 * a subtree whose sides differ too much is relinked as a whole instead of being rotated. Insertion
 * and removal change the links at one place and then let RepairUpward correct the counts up to the
 * root and rebuild where needed. Derived trees supply the comparing, copying and freeing of keys
 * and values, and the format of a stored record. Load suspends balancing so that a saved tree gets
 * its shape back, and checks the balance once at the end.
 */
#include "framework/text/BalTree.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
// The larger child of a node of size nodes holds at most (size - 1 + allowed difference) / 2 of them.
constexpr int HeightBound(int64_t size) {
    int height = 0;
    for (; size > 0; ++height) {
        const int64_t allowed = std::max<int64_t>(tBalTree::kDefaultThreshold, size / tBalTree::kSizeShare);
        // The size - 1 limit matters for small trees, where the allowance exceeds what a child can
        // hold. With an allowance of 4, size 3 gives min(2, 3) = 2, while size 10 gives min(9, 6)
        // = 6.
        size = std::min(size - 1, (size - 1 + allowed) / 2);
    }
    return height;
}
// The node counts are ints, so INT_MAX nodes is the largest tree to cover. A change to the
// threshold or the share has to change kMaxHeight too.
static_assert(tBalTree::kMaxHeight == HeightBound(INT_MAX));
} // namespace

tBalTree::~tBalTree() {
    // Nodes cannot be freed here: the derived part, with its FreeKey and FreeValue, is already
    // gone.
    assert(!root_ && "derived trees call RemoveAll() in their destructors");
}

int tBalTree::Insert(const void* key, Value value) {
    bool added = false;
    Node* node = FindOrAdd(key, value, &added);
    if (!node)
        return 0;
    if (added)
        return 1;
    FreeValue(node->value);
    // The node must not keep the freed value while CopyValue runs. If the copy fails, the result
    // is 0 but the key stays in the tree.
    node->value = 0;
    return CopyValue(value, &node->value) ? 1 : 0;
}

tBalTree::Node* tBalTree::FindOrAdd(const void* key, Value value, bool* added) {
    *added = false;
    Node* parent = nullptr;
    // Points at the link being followed, so the search ends on the very link the new node belongs
    // in, and an empty tree needs no case of its own.
    Node** slot = &root_;
    // The level the new node would get, with the root at 1.
    int depth = 1;
    for (; *slot; ++depth) {
        Node* node = *slot;
        const int order = CompareKeys(key, node->key);
        if (order == 0)
            return node;
        parent = node;
        slot = order < 0 ? &node->left : &node->right;
    }
    Node* node = NewNode(key);
    if (!node)
        return nullptr;
    if (!CopyValue(value, &node->value)) {
        // Zeroed so that DeleteNode does not free a value that was never copied. The node is not
        // linked yet, so the tree is unchanged.
        node->value = 0;
        DeleteNode(node);
        return nullptr;
    }
    node->parent = parent;
    *slot = node;
    // The link was empty, so that side now holds exactly one node. The counts further up are left
    // to RepairUpward.
    if (parent) {
        (slot == &parent->left ? parent->leftCount : parent->rightCount) = 1;
        RepairUpward(parent);
    }
    if (keepShape_ && depth > kMaxHeight) {
        // No balanced tree has a node this deep, so the block being loaded was not saved from one:
        // keeping its shape would make every later walk as long as the block.
        keepShape_ = false;
        // Rebuilding relinks the nodes without copying them, so node is still valid to return.
        // With keepShape_ off, the remaining records are balanced as they come in.
        Rebuild(root_);
    }
    *added = true;
    return node;
}

tBalTree::Node* tBalTree::FindNode(const void* key) const {
    Node* node = root_;
    while (node) {
        const int order = CompareKeys(key, node->key);
        if (order == 0)
            return node;
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

tBalTree::Value tBalTree::Lookup(const void* key) const {
    const Node* node = FindNode(key);
    return node ? node->value : 0;
}

void tBalTree::RemoveNode(Node* node) {
    Node* const parent = node->parent;
    Node* lowestChanged = parent;
    // With one child or none, that child or null moves up. Two children need the neighbour in key
    // order, which TakeOutNeighbour prepares.
    Node* replacement = node->left ? node->left : node->right;
    if (node->left && node->right)
        replacement = TakeOutNeighbour(node, &lowestChanged);
    Replace(parent, node, replacement);
    DeleteNode(node);
    // Null only when the root went and had at most one child; the counts in what is left are then
    // still right.
    if (lowestChanged)
        RepairUpward(lowestChanged);
}

void tBalTree::RemoveAll() {
    // Goes down to a leaf, deletes it and continues from its parent, so neither recursion nor a
    // stack is needed. The leaf's link in the parent is cleared, or the walk would go back into
    // freed memory.
    Node* node = root_;
    while (node) {
        if (node->left) {
            node = node->left;
        } else if (node->right) {
            node = node->right;
        } else {
            Node* parent = node->parent;
            if (parent)
                (parent->left == node ? parent->left : parent->right) = nullptr;
            DeleteNode(node);
            node = parent;
        }
    }
    root_ = nullptr;
}

tBalTree::Node* tBalTree::First() const {
    Node* node = root_;
    while (node && node->left)
        node = node->left;
    return node;
}

tBalTree::Node* tBalTree::Next(const Node* node) {
    if (node->right) {
        Node* next = node->right;
        while (next->left)
            next = next->left;
        return next;
    }
    // Without a right subtree the successor is the first ancestor reached from its left side.
    // After the largest key the climb ends at the root, whose null parent ends the walk.
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}

int tBalTree::Save(std::ostream* out) {
    if (!out || !out->good())
        return 0;
    largestRecord_ = 0;
    const std::streampos start = out->tellp();
    // Room for the block length and the largest record, both known only after the nodes are
    // written. A failure in between leaves these zeros in the stream.
    if (start == std::streampos(-1) || !WriteUInt32(*out, 0) || !WriteUInt32(*out, 0))
        return 0;
    std::vector<const Node*> pending;
    if (root_)
        pending.push_back(root_);
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (!SaveNode(*out, *node))
            return 0;
        // Pushed first and so written last: a root 2 with children 1 and 3 is saved as 2, 3, 1.
        // Parents come before their children, so inserting the records in this order without
        // balancing gives the same shape.
        if (node->left)
            pending.push_back(node->left);
        if (node->right)
            pending.push_back(node->right);
    }
    const std::streampos end = out->tellp();
    if (end == std::streampos(-1))
        return 0;
    out->seekp(start);
    // The length counts from start and so includes the header: 8 for an empty tree.
    const bool written = WriteUInt32(*out, static_cast<uint32_t>(end - start)) &&
                         WriteUInt32(*out, static_cast<uint32_t>(largestRecord_));
    // Back to the end, so that whatever is written next follows the block.
    out->seekp(end);
    return written && out->good() ? 1 : 0;
}

int tBalTree::Load(std::istream* in) {
    RemoveAll();
    if (!in)
        return 0;
    // Rebalancing during the load would move nodes away from the places their order in the block
    // gives them.
    keepShape_ = true;
    const std::streampos start = in->tellg();
    uint32_t length = 0;
    uint32_t largest = 0;
    int result = 0;
    if (start != std::streampos(-1) && ReadUInt32(*in, &length) && ReadUInt32(*in, &largest)) {
        largestRecord_ = static_cast<int>(largest);
        result = 1;
        if (largestRecord_ > 0) {
            keyBuffer_.reset(new (std::nothrow) char[largestRecord_]);
            valueBuffer_.reset(new (std::nothrow) char[largestRecord_]);
            if (!keyBuffer_ || !valueBuffer_)
                result = 0;
        }
        const std::streamoff blockEnd = std::streamoff(start) + length;
        // Ends at the end of the block, at the end of the stream or at the first record that
        // fails. Entries read before a failure stay in the tree.
        while (result && in->tellg() < blockEnd && in->peek() != std::char_traits<char>::eof())
            result = LoadRecord(*in);
        keyBuffer_.reset();
        valueBuffer_.reset();
    }
    keepShape_ = false;
    // Balance was not checked while loading, so one pass over all nodes makes up for it, after a
    // failed load as well.
    if (AnyUnbalanced())
        Rebuild(root_);
    return result;
}

int tBalTree::AllowedDifference(int size) const {
    // The fixed threshold governs small subtrees, the share of the size large ones, so big
    // subtrees are not rebuilt for small differences.
    return std::max(threshold_, size / kSizeShare);
}

std::string tBalTree::KeyText(const void* key) const {
    char text[32];
    std::snprintf(text, sizeof text, "%p", key);
    return text;
}

// Refuses, so a tree that does not override it can be saved only while empty, when no node is
// visited.
int tBalTree::SaveNode(std::ostream&, const Node&) {
    return 0;
}

int tBalTree::LoadRecord(std::istream&) {
    return 0;
}

bool tBalTree::WriteUInt32(std::ostream& out, uint32_t value) {
    // Low byte first whatever the machine: 8 is written as 08 00 00 00.
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    return static_cast<bool>(out.write(bytes, 4));
}

bool tBalTree::ReadUInt32(std::istream& in, uint32_t* value) {
    // Unsigned, as a byte from 0x80 up would otherwise be sign-extended and spoil the higher bits.
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4))
        return false;
    *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool tBalTree::Unbalanced(const Node* node) const {
    return !keepShape_ && std::abs(node->leftCount - node->rightCount) > AllowedDifference(Size(node));
}

bool tBalTree::AnyUnbalanced() const {
    for (const Node* node = First(); node; node = Next(node))
        if (Unbalanced(node))
            return true;
    return false;
}

tBalTree::Node* tBalTree::NewNode(const void* key) {
    Node* node = new Node{};
    if (!CopyKey(key, &node->key)) {
        // Deleted directly because there is no key or value to free yet.
        delete node;
        return nullptr;
    }
    return node;
}

// Frees this node alone; its children must have been linked elsewhere or deleted before.
void tBalTree::DeleteNode(Node* node) {
    if (node->key)
        FreeKey(node->key);
    if (node->value)
        FreeValue(node->value);
    delete node;
}

// Hangs replacement (possibly null) where old hung and counts it on that side.
void tBalTree::Replace(Node* parent, Node* old, Node* replacement) {
    if (replacement)
        replacement->parent = parent;
    if (!parent) {
        root_ = replacement;
    } else if (parent->left == old) {
        parent->left = replacement;
        parent->leftCount = Size(replacement);
    } else {
        parent->right = replacement;
        parent->rightCount = Size(replacement);
    }
}

// Unlinks the node next to node in key order from node's larger side and gives it node's two
// subtrees, so it can take node's place; the rest of the tree keeps its shape. *lowestChanged becomes
// the lowest node whose counts are now stale.
tBalTree::Node* tBalTree::TakeOutNeighbour(Node* node, Node** lowestChanged) {
    // Taking from the larger side evens out the counts; on a tie the right side gives.
    const bool fromLeft = node->leftCount > node->rightCount;
    // Member pointers let one piece of code serve both mirror images: side leads to the larger
    // subtree, inner back towards node's key.
    Node* Node::*const side = fromLeft ? &Node::left : &Node::right;
    Node* Node::*const inner = fromLeft ? &Node::right : &Node::left;
    int Node::*const sideCount = fromLeft ? &Node::leftCount : &Node::rightCount;
    int Node::*const innerCount = fromLeft ? &Node::rightCount : &Node::leftCount;

    Node* neighbour = node->*side;
    while (neighbour->*inner)
        neighbour = neighbour->*inner;
    // A direct child keeps its own outer subtree and gains only the inner one.
    if (neighbour == node->*side) {
        *lowestChanged = neighbour;
    } else {
        Node* const above = neighbour->parent;
        // The neighbour has no inner child, or the walk would have gone on, so at most this one
        // subtree has to be hung in its place.
        Node* const below = neighbour->*side;
        above->*inner = below;
        above->*innerCount = Size(below);
        if (below)
            below->parent = above;
        neighbour->*side = node->*side;
        // One too high for now, as it still counts the neighbour itself; RepairUpward corrects it
        // on its way up from above.
        neighbour->*sideCount = node->*sideCount;
        (node->*side)->parent = neighbour;
        *lowestChanged = above;
    }
    neighbour->*inner = node->*inner;
    neighbour->*innerCount = node->*innerCount;
    (node->*inner)->parent = neighbour;
    return neighbour;
}

// Links nodes (count of them, in key order) into perfect balance below parent; returns the top.
// The recursion is as deep as the result, at most 32 levels.
tBalTree::Node* tBalTree::Link(Node* const* nodes, int count, Node* parent) {
    if (count == 0)
        return nullptr;
    // For an even count the left side gets the extra node: of 4 nodes, the third is the top, with
    // two on its left and one on its right.
    const int middle = count / 2;
    Node* const node = nodes[middle];
    node->parent = parent;
    node->left = Link(nodes, middle, node);
    node->leftCount = middle;
    node->right = Link(nodes + middle + 1, count - middle - 1, node);
    node->rightCount = count - middle - 1;
    return node;
}

// Puts the node of rank n / 2 at the root of every subtree below top, in time linear in its size.
// Short of memory for the node list, the subtree stays as it is: ordered and counted, only deeper.
void tBalTree::Rebuild(Node* top) {
    const int size = Size(top);
    std::unique_ptr<Node*[]> nodes(new (std::nothrow) Node*[size]);
    if (!nodes)
        return;
    nodes[0] = top;
    while (nodes[0]->left)
        nodes[0] = nodes[0]->left;
    // The nodes are all listed before Link runs, because Next needs the old links. Starting at the
    // leftmost node, size - 1 steps stay within the subtree.
    for (int i = 1; i < size; ++i)
        nodes[i] = Next(nodes[i - 1]);
    // Read before Link, which gives top a new parent. The parent's counts need no change, as the
    // subtree keeps its size.
    Node* const parent = top->parent;
    const bool wasLeft = parent && parent->left == top;
    Node* const rebuilt = Link(nodes.get(), size, parent);
    if (!parent)
        root_ = rebuilt;
    else if (wasLeft)
        parent->left = rebuilt;
    else
        parent->right = rebuilt;
}

// Recounts the path from node to the root and rebuilds the highest unbalanced node on it.
void tBalTree::RepairUpward(Node* node) {
    Node* highest = nullptr;
    while (node->parent) {
        // By now the counts of node are right, since the step before corrected the side it came
        // from.
        if (Unbalanced(node))
            highest = node;
        Node* parent = node->parent;
        (parent->left == node ? parent->leftCount : parent->rightCount) = Size(node);
        node = parent;
    }
    // The root is tested after the loop and comes first, being above the rest. One rebuild is
    // enough: it also balances the subtrees below it and leaves the sizes counted above unchanged.
    if (Unbalanced(node))
        Rebuild(node);
    else if (highest)
        Rebuild(highest);
}
