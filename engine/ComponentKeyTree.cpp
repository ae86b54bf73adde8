/*
 * Adapts a balanced tree with pointer keys and untyped values to signed numbers and counted COM
 * references. The public methods convert keys and components and leave the searching to tBalTree,
 * while the overrides at the end give the tree its ordering and its reference counting. Entries
 * walks the nodes in order, and ToArray builds on it.
 */
#include "engine/ComponentKeyTree.h"

#include "framework/registration/ModuleRegistrator.h"

#include <cstdint>

namespace {
// The key is kept in the node's key pointer itself.
const void* AsKey(LONG key) {
    // Widening through intptr_t keeps the sign, so -1 survives the trip into a pointer and back
    // through KeyOf. The pointer is just a number and must not be dereferenced.
    return reinterpret_cast<const void*>(static_cast<std::intptr_t>(key));
}

LONG KeyOf(const void* key) {
    return static_cast<LONG>(reinterpret_cast<std::intptr_t>(key));
}

IUnknown* ComponentOf(tBalTree::Value value) {
    return reinterpret_cast<IUnknown*>(value);
}
} // namespace

void CKVBComponentKeyTree::Insert(LONG key, IUnknown* component) {
    tBalTree::Insert(AsKey(key), reinterpret_cast<Value>(component));
}

void CKVBComponentKeyTree::Remove(LONG key) {
    if (Node* node = FindNode(AsKey(key)))
        RemoveNode(node);
}

ComPtr<IUnknown> CKVBComponentKeyTree::Find(LONG key) const {
    return ComponentOf(Lookup(AsKey(key)));
}

std::vector<CKVBComponentKeyTree::Entry> CKVBComponentKeyTree::Entries() const {
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(Count()));
    for (const Node* node = First(); node; node = Next(node))
        entries.emplace_back(KeyOf(node->key), ComponentOf(node->value));
    // The references held by the entries keep the components alive even if the tree changes
    // afterwards.
    return entries;
}

void CKVBComponentKeyTree::FreeValue(Value value) {
    if (IUnknown* component = ComponentOf(value))
        component->Release();
}

bool CKVBComponentKeyTree::CopyKey(const void* key, void** copy) {
    *copy = const_cast<void*>(key);
    // The pointer is the key, so nothing is allocated and FreeKey has nothing to do.
    return true;
}

bool CKVBComponentKeyTree::CopyValue(Value value, Value* copy) {
    if (IUnknown* component = ComponentOf(value))
        component->AddRef();
    *copy = value;
    return true;
}

int CKVBComponentKeyTree::CompareKeys(const void* a, const void* b) const {
    const LONG x = KeyOf(a), y = KeyOf(b);
    // Gives -1, 0 or 1. A plain x - y could overflow, for example with -2147483648 and 1.
    return (x > y) - (x < y);
}

HRESULT CKVBComponentKeyTree::ToArray(IKVBUnknownArray** components) const {
    if (!components)
        return E_POINTER;
    *components = nullptr;
    // Held locally until filled, so a failed creation leaves the caller with null.
    ComPtr<IKVBUnknownArray> list;
    const HRESULT hr = KVBCreateInstance(CLSID_KVBUnknownArray, IKVBUnknownArray::iid,
                                         reinterpret_cast<void**>(list.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    for (const Entry& entry : Entries())
        list->put_Item(entry.second.Get(), nullptr);
    *components = list.Detach();
    return S_OK;
}
