// The name index of a parameter list: lower-cased names to pair positions, in a balanced name tree.
//
// Keys are whole byte strings compared byte by byte, unsigned, so a name holding a zero byte is a
// name of its own and never the same as its first part. Case folding is the caller's.
#pragma once

#include "framework/text/BalTree.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {
class HeaderNameIndex final : public tBalTree {
public:
    ~HeaderNameIndex() override { RemoveAll(); }

    // Adds the key at *position and answers true; for a key already there, answers false and sets
    // *position to the key's. One walk down the tree. Throws std::bad_alloc.
    bool Add(std::string_view key, std::size_t* position);
    // Adds the key or moves it to another position. Throws std::bad_alloc.
    void Set(std::string_view key, std::size_t position);
    std::optional<std::size_t> Find(std::string_view key) const;
    void Erase(std::string_view key);

protected:
    // A key is a std::string_view. A stored one and its bytes share their node's allocation, so a
    // name costs the index one allocation; no key is ever copied or freed alone.
    Node* NewNode(const void* key) override;
    void DeleteNode(Node* node) override;
    void FreeKey(void*) override {}
    void FreeValue(Value) override {}
    bool CopyKey(const void*, void**) override { return false; }
    bool CopyValue(Value value, Value* copy) override;
    int CompareKeys(const void* a, const void* b) const override;
    std::string KeyText(const void* key) const override {
        return std::string(*static_cast<const std::string_view*>(key));
    }
};
} // namespace vlm
