#include "vortane/HeaderNameIndex.h"

#include <cstring>
#include <new>

namespace vlm {

bool HeaderNameIndex::Add(std::string_view key, std::size_t* position) {
    bool added = false;
    const Node* node = FindOrAdd(&key, *position, &added);
    if (!node)
        throw std::bad_alloc();
    *position = node->value;
    return added;
}

void HeaderNameIndex::Set(std::string_view key, std::size_t position) {
    if (!Insert(&key, position))
        throw std::bad_alloc();
}

std::optional<std::size_t> HeaderNameIndex::Find(std::string_view key) const {
    if (const Node* node = FindNode(&key))
        return node->value;
    return std::nullopt;
}

void HeaderNameIndex::Erase(std::string_view key) {
    if (Node* node = FindNode(&key))
        RemoveNode(node);
}

namespace {
// A node followed by its key's bytes.
struct KeyedNode {
    tBalTree::Node node;
    std::string_view key;
};
} // namespace

tBalTree::Node* HeaderNameIndex::NewNode(const void* key) {
    const std::string_view text = *static_cast<const std::string_view*>(key);
    void* block = ::operator new(sizeof(KeyedNode) + text.size(), std::nothrow);
    if (!block)
        return nullptr;
    char* bytes = static_cast<char*>(block) + sizeof(KeyedNode);
    if (!text.empty())
        std::memcpy(bytes, text.data(), text.size());
    auto* keyed = new (block) KeyedNode{{}, std::string_view(bytes, text.size())};
    keyed->node.key = &keyed->key;
    return &keyed->node;
}

void HeaderNameIndex::DeleteNode(Node* node) {
    ::operator delete(reinterpret_cast<KeyedNode*>(node));
}

bool HeaderNameIndex::CopyValue(Value value, Value* copy) {
    *copy = value;
    return true;
}

int HeaderNameIndex::CompareKeys(const void* a, const void* b) const {
    const int order =
        static_cast<const std::string_view*>(a)->compare(*static_cast<const std::string_view*>(b));
    return (order > 0) - (order < 0);
}

} // namespace vlm
