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

void HeaderNameIndex::FreeKey(void* key) {
    ::operator delete(key);
}

bool HeaderNameIndex::CopyKey(const void* key, void** copy) {
    const std::string_view text = *static_cast<const std::string_view*>(key);
    void* block = ::operator new(sizeof(std::string_view) + text.size(), std::nothrow);
    if (!block)
        return false;
    char* bytes = static_cast<char*>(block) + sizeof(std::string_view);
    if (!text.empty())
        std::memcpy(bytes, text.data(), text.size());
    *copy = new (block) std::string_view(bytes, text.size());
    return true;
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
