// CKVBUnknownStringTree<I>: names to interface pointers, compared byte-wise (case-sensitive).
//
// The tree holds one reference to every stored interface: Insert adds one, and replacing or
// removing an entry releases it. Interfaces have no stream form here: saving a tree with an entry
// fails, and loading reads no record (an empty block loads).
#pragma once

#include "framework/text/BalTree.h"
#include "platform/com/Unknown.h"

#include <cstdlib>
#include <cstring>

template <class I = IUnknown> class CKVBUnknownStringTree : public tBalTree {
public:
    ~CKVBUnknownStringTree() override { RemoveAll(); }

    int Insert(const char* key, I* value) { return tBalTree::Insert(key, reinterpret_cast<Value>(value)); }
    // A new reference to the interface stored under key, or null.
    ComPtr<I> Lookup(const char* key) const { return Interface(tBalTree::Lookup(key)); }
    static I* Interface(Value value) { return reinterpret_cast<I*>(value); }

protected:
    void FreeKey(void* key) override { std::free(key); }
    void FreeValue(Value value) override {
        if (I* p = Interface(value))
            p->Release();
    }
    bool CopyKey(const void* key, void** copy) override {
        *copy = strdup(static_cast<const char*>(key));
        return *copy != nullptr;
    }
    bool CopyValue(Value value, Value* copy) override {
        if (I* p = Interface(value))
            p->AddRef();
        *copy = value;
        return true;
    }
    int CompareKeys(const void* a, const void* b) const override {
        const int order = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
        return (order > 0) - (order < 0);
    }
    std::string KeyText(const void* key) const override { return static_cast<const char*>(key); }
};
