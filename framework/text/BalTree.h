// tBalTree: an ordered map kept in balance by subtree sizes, over key and value hooks.
//
// Every node counts the nodes of its two subtrees. A node is unbalanced when the counts differ by
// more than the threshold (15) and by more than a third of its subtree's size (weight balance):
// small subtrees keep the fixed slack, large ones a slack that grows with them. After an insert or a
// removal the highest unbalanced node on the changed path has its subtree rebuilt into perfect
// balance: at every subtree, the node of rank n / 2 becomes its root. A subtree of n nodes takes at
// least n / 4 changes below it after a rebuild before it is unbalanced again, so inserts and removals
// cost O(log n) amortised under any order of keys, and a lookup walks at most kMaxHeight nodes.
//
// Derived classes give the key and value handling through the hooks and call RemoveAll() in their
// destructors (the hooks are gone by the time this destructor runs). Keys compare with the
// compare hook; a value is a pointer-sized number whose meaning belongs to the hooks.
//
// Stream form, integers 32-bit little-endian: the length of the whole block (header included), the
// largest record in bytes, then one record per node in pre-order, right subtree before left. Loading
// inserts the records in that order without rebalancing, which rebuilds the saved shape. A block
// that no balanced tree saves (a record deeper than kMaxHeight, or a loaded shape with an unbalanced
// node) is rebuilt into balance instead, so its lookups stay logarithmic too.
#pragma once

#include "framework/text/Serial.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

class tBalTree : public zSerial {
public:
    using Value = std::uintptr_t;

    struct Node {
        void* key;
        Value value;
        Node* parent;
        Node* left;
        int leftCount;
        Node* right;
        int rightCount;
    };

    static constexpr int kDefaultThreshold = 15;
    // A node may hold up to size / kSizeShare more nodes on one side than on the other: 3 keeps the
    // height within 1.71 log2(n) plus the threshold's chain while a rebuild pays for itself.
    static constexpr int kSizeShare = 3;
    // The most nodes on a root-to-leaf path of a tree of up to INT_MAX nodes with no unbalanced node.
    static constexpr int kMaxHeight = 63;

    tBalTree() = default;
    tBalTree(const tBalTree&) = delete;
    tBalTree& operator=(const tBalTree&) = delete;
    ~tBalTree() override;

    // Adds an entry, or releases the value of an existing key and stores the new one under the
    // key text stored first. 0 when a copy hook fails (a new node is then not added).
    int Insert(const void* key, Value value);
    // The node of key, or a new node for it holding value when there is none (*added tells which),
    // in one walk down the tree; an existing node keeps its value. Null when a copy hook fails (no
    // node is then added).
    Node* FindOrAdd(const void* key, Value value, bool* added);
    Node* FindNode(const void* key) const;
    // The value stored under key, or 0.
    Value Lookup(const void* key) const;
    void RemoveNode(Node* node);
    void RemoveAll();

    int Count() const { return Size(root_); }
    const Node* Root() const { return root_; }
    int Threshold() const { return threshold_; }
    // The largest difference between the two subtree sizes of a node with size nodes that stands.
    int AllowedDifference(int size) const;
    // In-order iteration; null past the last node.
    Node* First() const;
    static Node* Next(const Node* node);

    // 1 on success. Needs a good stream that can report and set its write position; on a hook
    // failure the 8 placeholder bytes of the header stay in the stream.
    int Save(std::ostream* out) override;
    // Replaces the entries by the block read from in. 1 on success; on failure the records read
    // before it are kept.
    int Load(std::istream* in) override;

protected:
    virtual void FreeKey(void* key) = 0;
    virtual void FreeValue(Value value) = 0;
    virtual bool CopyKey(const void* key, void** copy) = 0;
    virtual bool CopyValue(Value value, Value* copy) = 0;
    // -1, 0 or 1.
    virtual int CompareKeys(const void* a, const void* b) const = 0;
    virtual std::string KeyText(const void* key) const;
    // A new node holding a copy of key, or null when it cannot be made. The default allocates the
    // node alone and copies the key through CopyKey; a derived tree may keep the key in the node's
    // own allocation instead.
    virtual Node* NewNode(const void* key);
    // Frees a node made by NewNode with its key and value (each through its hook when not null).
    virtual void DeleteNode(Node* node);
    // Writes one node's record and raises largestRecord_ to its largest field; 1 on success.
    virtual int SaveNode(std::ostream& out, const Node& node);
    // Reads one record (through keyBuffer_ and valueBuffer_) and inserts it; 1 on success.
    virtual int LoadRecord(std::istream& in);

    static bool WriteUInt32(std::ostream& out, uint32_t value);
    static bool ReadUInt32(std::istream& in, uint32_t* value);

    int largestRecord_ = 0;
    std::unique_ptr<char[]> keyBuffer_;
    std::unique_ptr<char[]> valueBuffer_;

private:
    static int Size(const Node* node) { return node ? node->leftCount + node->rightCount + 1 : 0; }
    bool Unbalanced(const Node* node) const;
    bool AnyUnbalanced() const;
    void Replace(Node* parent, Node* old, Node* replacement);
    Node* TakeOutNeighbour(Node* node, Node** lowestChanged);
    static Node* Link(Node* const* nodes, int count, Node* parent);
    void Rebuild(Node* top);
    void RepairUpward(Node* node);

    Node* root_ = nullptr;
    int threshold_ = kDefaultThreshold;
    // Set while loading: records are linked where they fall, to rebuild the saved shape.
    bool keepShape_ = false;
};
