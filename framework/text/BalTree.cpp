#include "framework/text/BalTree.h"

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

tBalTree::~tBalTree() {
    assert(!root_ && "derived trees call RemoveAll() in their destructors");
}

int tBalTree::Insert(const void* key, Value value) {
    Node* parent = nullptr;
    Node** slot = &root_;
    while (*slot) {
        Node* node = *slot;
        const int order = CompareKeys(key, node->key);
        if (order == 0) {
            FreeValue(node->value);
            node->value = 0;
            return CopyValue(value, &node->value) ? 1 : 0;
        }
        parent = node;
        slot = order < 0 ? &node->left : &node->right;
    }
    Node* node = new Node{};
    if (!CopyKey(key, &node->key)) {
        delete node;
        return 0;
    }
    if (!CopyValue(value, &node->value)) {
        FreeKey(node->key);
        delete node;
        return 0;
    }
    node->parent = parent;
    *slot = node;
    if (parent) {
        (slot == &parent->left ? parent->leftCount : parent->rightCount) = 1;
        RepairUpward(parent);
    }
    return 1;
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
    Node* parent = node->parent;
    Node* replacement = nullptr;
    Node* highest = nullptr;
    if (node->left || node->right) {
        if (node->rightCount < node->leftCount) {
            replacement = node->left;
            highest = AttachRightEnd(replacement, node->right);
        } else {
            replacement = node->right;
            highest = AttachLeftEnd(replacement, node->left);
        }
    }
    Replace(parent, node, replacement);
    FreeNode(node);
    if (highest)
        RepairUpward(highest);
    else if (parent)
        RepairUpward(parent);
}

void tBalTree::RemoveAll() {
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
            FreeNode(node);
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
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}

int tBalTree::Save(std::ostream* out) {
    if (!out || !out->good())
        return 0;
    largestRecord_ = 0;
    const std::streampos start = out->tellp();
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
        if (node->left)
            pending.push_back(node->left);
        if (node->right)
            pending.push_back(node->right);
    }
    const std::streampos end = out->tellp();
    if (end == std::streampos(-1))
        return 0;
    out->seekp(start);
    const bool written = WriteUInt32(*out, static_cast<uint32_t>(end - start)) &&
                         WriteUInt32(*out, static_cast<uint32_t>(largestRecord_));
    out->seekp(end);
    return written && out->good() ? 1 : 0;
}

int tBalTree::Load(std::istream* in) {
    RemoveAll();
    if (!in)
        return 0;
    const int threshold = threshold_;
    threshold_ = INT_MAX;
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
        while (result && in->tellg() < blockEnd && in->peek() != std::char_traits<char>::eof())
            result = LoadRecord(*in);
        keyBuffer_.reset();
        valueBuffer_.reset();
    }
    threshold_ = threshold;
    return result;
}

std::string tBalTree::KeyText(const void* key) const {
    char text[32];
    std::snprintf(text, sizeof text, "%p", key);
    return text;
}

int tBalTree::SaveNode(std::ostream&, const Node&) {
    return 0;
}

int tBalTree::LoadRecord(std::istream&) {
    return 0;
}

bool tBalTree::WriteUInt32(std::ostream& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    return static_cast<bool>(out.write(bytes, 4));
}

bool tBalTree::ReadUInt32(std::istream& in, uint32_t* value) {
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4))
        return false;
    *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool tBalTree::Unbalanced(const Node* node) const {
    return std::abs(node->leftCount - node->rightCount) > threshold_;
}

void tBalTree::FreeNode(Node* node) {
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

tBalTree::Node* tBalTree::NodeAtRank(Node* node, int rank) {
    while (rank != node->leftCount) {
        if (rank < node->leftCount) {
            node = node->left;
        } else {
            rank -= node->leftCount + 1;
            node = node->right;
        }
    }
    return node;
}

// Hangs subtree below the leftmost node of top; returns the highest node left unbalanced.
tBalTree::Node* tBalTree::AttachLeftEnd(Node* top, Node* subtree) {
    const int size = Size(subtree);
    Node* highest = nullptr;
    Node* node = top;
    for (;;) {
        node->leftCount += size;
        if (!highest && Unbalanced(node))
            highest = node;
        if (!node->left)
            break;
        node = node->left;
    }
    node->left = subtree;
    if (subtree)
        subtree->parent = node;
    return highest;
}

tBalTree::Node* tBalTree::AttachRightEnd(Node* top, Node* subtree) {
    const int size = Size(subtree);
    Node* highest = nullptr;
    Node* node = top;
    for (;;) {
        node->rightCount += size;
        if (!highest && Unbalanced(node))
            highest = node;
        if (!node->right)
            break;
        node = node->right;
    }
    node->right = subtree;
    if (subtree)
        subtree->parent = node;
    return highest;
}

// Makes the node of rank n / 2 the root of top's subtree. The path from top down to it splits
// into runs of nodes that turn to the same side; a run that turns right holds only keys before the
// median and goes to the left end of the median's subtree, a run that turns left to the right end.
tBalTree::Node* tBalTree::MoveMedianUp(Node* top) {
    Node* const hangParent = top->parent;
    Node* const median = NodeAtRank(top, Size(top) / 2);
    assert(median != top);

    Node* run = median->parent;
    bool runTurnsRight = run->right == median;
    (runTurnsRight ? run->right : run->left) = nullptr;
    (runTurnsRight ? run->rightCount : run->leftCount) = 0;
    median->parent = nullptr;

    auto attachRun = [&](Node* runTop, bool turnsRight) {
        runTop->parent = nullptr;
        if (turnsRight)
            AttachLeftEnd(median, runTop);
        else
            AttachRightEnd(median, runTop);
    };

    while (run != top) {
        Node* above = run->parent;
        const bool aboveTurnsRight = above->right == run;
        if (aboveTurnsRight != runTurnsRight) {
            (aboveTurnsRight ? above->right : above->left) = nullptr;
            (aboveTurnsRight ? above->rightCount : above->leftCount) = 0;
            attachRun(run, runTurnsRight);
            runTurnsRight = aboveTurnsRight;
        } else {
            (aboveTurnsRight ? above->rightCount : above->leftCount) = Size(run);
        }
        run = above;
    }
    const bool topWasLeft = hangParent && hangParent->left == top;
    attachRun(top, runTurnsRight);

    median->parent = hangParent;
    if (!hangParent)
        root_ = median;
    else if (topWasLeft)
        hangParent->left = median;
    else
        hangParent->right = median;
    return median;
}

void tBalTree::Rebuild(Node* top) {
    std::vector<Node*> pending{top};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        const int size = Size(node);
        if (size <= 2)
            continue;
        if (node->leftCount != size / 2)
            node = MoveMedianUp(node);
        if (Size(node->left) > 2)
            pending.push_back(node->left);
        if (Size(node->right) > 2)
            pending.push_back(node->right);
    }
}

// Recounts the path from node to the root and rebuilds the highest unbalanced node on it.
void tBalTree::RepairUpward(Node* node) {
    Node* highest = nullptr;
    while (node->parent) {
        if (Unbalanced(node))
            highest = node;
        Node* parent = node->parent;
        (parent->left == node ? parent->leftCount : parent->rightCount) = Size(node);
        node = parent;
    }
    if (Unbalanced(node))
        Rebuild(node);
    else if (highest)
        Rebuild(highest);
}
