// CKVBComponentKeyTree: components by a 32-bit script key, the registered components of a rule and of
// a rule set (tBalTree).
//
// Keys compare as signed numbers (smaller first).
// The tree holds one reference to every stored component: storing adds one, and replacing or
// removing an entry releases it. Components have no stream form here: the tree is never saved.
#pragma once

#include "framework/holders/UnknownArray.h"
#include "framework/text/BalTree.h"
#include "platform/com/Unknown.h"

#include <utility>
#include <vector>

class CKVBComponentKeyTree final : public tBalTree {
public:
    using Entry = std::pair<LONG, ComPtr<IUnknown>>;

    ~CKVBComponentKeyTree() override { RemoveAll(); }

    // Stores component under key, replacing (and releasing) what the key held.
    void Insert(LONG key, IUnknown* component);
    void Remove(LONG key);
    // The component stored under key with a new reference, or null.
    ComPtr<IUnknown> Find(LONG key) const;
    // Every entry in ascending key order, each with a new reference.
    std::vector<Entry> Entries() const;
    // A new unknown array of the components in ascending key order.
    HRESULT ToArray(IKVBUnknownArray** components) const;

protected:
    void FreeKey(void*) override {}
    void FreeValue(Value value) override;
    bool CopyKey(const void* key, void** copy) override;
    bool CopyValue(Value value, Value* copy) override;
    int CompareKeys(const void* a, const void* b) const override;
};
