#include "vortane/HeaderNameIndex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vlm {
namespace {
// A node followed by its key's bytes.
struct KeyedNode {
    tBalTree::Node node;
    std::string_view key;
};
} // namespace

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

tBalTree::Node* HeaderNameIndex::NewNode(const void* key) {
    const std::string_view text = *static_cast<const std::string_view*>(key);
    void* block = std::malloc(sizeof(KeyedNode) + text.size());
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
    std::free(reinterpret_cast<KeyedNode*>(node));
}

bool HeaderNameIndex::CopyValue(Value value, Value* copy) {
    *copy = value;
    return true;
}

int HeaderNameIndex::CompareKeys(const void* a, const void* b) const {
    const std::string_view x = *static_cast<const std::string_view*>(a);
    const std::string_view y = *static_cast<const std::string_view*>(b);
    const std::size_t common = std::min(x.size(), y.size());
    if (common > 0) {
        // The names of one header mostly differ in their first byte.
        const auto first = static_cast<unsigned char>(x[0]), other = static_cast<unsigned char>(y[0]);
        if (first != other)
            return first < other ? -1 : 1;
        if (const int order = std::memcmp(x.data(), y.data(), common))
            return order < 0 ? -1 : 1;
    }
    return (x.size() > y.size()) - (x.size() < y.size());
}

} // namespace vlm
