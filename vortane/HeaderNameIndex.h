// The name index of a parameter list: lower-cased names to pair positions, in a balanced name tree.
//
// Keys are whole byte strings compared byte by byte, unsigned, so a name holding a zero byte is a
// name of its own and never the same as its first part. Case folding is the caller's.
#pragma once

#include "framework/text/BalTree.h"

#include <cstddef>
#include <optional>
#include <string>

namespace vlm {
class HeaderNameIndex final : public tBalTree {
public:
    ~HeaderNameIndex() override { RemoveAll(); }

    // Adds the key or moves it to another position. Throws std::bad_alloc.
    void Set(const std::string& key, std::size_t position);
    std::optional<std::size_t> Find(const std::string& key) const;
    void Erase(const std::string& key);

protected:
    void FreeKey(void* key) override;
    void FreeValue(Value) override {}
    bool CopyKey(const void* key, void** copy) override;
    bool CopyValue(Value value, Value* copy) override;
    int CompareKeys(const void* a, const void* b) const override;
    std::string KeyText(const void* key) const override { return *static_cast<const std::string*>(key); }
};
} // namespace vlm
