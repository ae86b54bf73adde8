// tStringToULong: names to 32-bit numbers, compared byte-wise (case-sensitive), with a stream form.
//
// A record is the key's bytes with their NUL, then the value (4 bytes, little-endian). Loading
// fails on a key with no NUL within the header's largest record size, or a largest record below 4.
#pragma once

#include "framework/text/BalTree.h"
#include "platform/com/Types.h"

class tStringToULong : public tBalTree {
public:
    ~tStringToULong() override { RemoveAll(); }

    int Insert(const char* key, ULONG value) { return tBalTree::Insert(key, value); }
    // The value stored under key, or 0.
    ULONG Lookup(const char* key) const { return static_cast<ULONG>(tBalTree::Lookup(key)); }

protected:
    void FreeKey(void* key) override;
    void FreeValue(Value) override {}
    bool CopyKey(const void* key, void** copy) override;
    bool CopyValue(Value value, Value* copy) override;
    int CompareKeys(const void* a, const void* b) const override;
    std::string KeyText(const void* key) const override { return static_cast<const char*>(key); }
    int SaveNode(std::ostream& out, const Node& node) override;
    int LoadRecord(std::istream& in) override;
};
