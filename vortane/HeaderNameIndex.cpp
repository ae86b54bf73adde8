#include "vortane/HeaderNameIndex.h"

#include <new>

namespace vlm {

void HeaderNameIndex::Set(const std::string& key, std::size_t position) {
    if (!Insert(&key, position))
        throw std::bad_alloc();
}

std::optional<std::size_t> HeaderNameIndex::Find(const std::string& key) const {
    if (const Node* node = FindNode(&key))
        return node->value;
    return std::nullopt;
}

void HeaderNameIndex::Erase(const std::string& key) {
    if (Node* node = FindNode(&key))
        RemoveNode(node);
}

void HeaderNameIndex::FreeKey(void* key) {
    delete static_cast<std::string*>(key);
}

bool HeaderNameIndex::CopyKey(const void* key, void** copy) {
    try {
        *copy = new std::string(*static_cast<const std::string*>(key));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool HeaderNameIndex::CopyValue(Value value, Value* copy) {
    *copy = value;
    return true;
}

int HeaderNameIndex::CompareKeys(const void* a, const void* b) const {
    const int order = static_cast<const std::string*>(a)->compare(*static_cast<const std::string*>(b));
    return (order > 0) - (order < 0);
}

} // namespace vlm
