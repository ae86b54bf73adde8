/*
 * Maps names to interface pointers in a string tree whose nodes each carry a reference. Names
 * become ANSI text before they are used as keys, for storing as well as for finding.
 */
#include "framework/holders/CacheSupport.h"

#include "framework/text/BstrText.h"

#include <string>
#include <utility>
#include <vector>

HRESULT CKVBCacheSupport::get_Item(BSTR name, IUnknown** value) {
    if (!value)
        return S_OK;
    if (const tBalTree::Node* node = entries_.FindNode(KVBAnsiText(name).c_str()))
        *value = CKVBUnknownStringTree<IUnknown>::Interface(node->value);
    return S_OK;
}

HRESULT CKVBCacheSupport::put_Item(BSTR name, IUnknown* value) {
    // The entry may hold the caller's only reference (a borrowed get put back).
    ComPtr<IUnknown> keep = value;
    entries_.Insert(KVBAnsiText(name).c_str(), value);
    return S_OK;
}

HRESULT CKVBCacheSupport::Remove(BSTR name) {
    const std::string key = KVBAnsiText(name);
    if (tBalTree::Node* node = entries_.FindNode(key.c_str())) {
        // Declared before the node is removed and destroyed after it, which puts the release last.
        // The exchange leaves 0 in the node, so the reference has a single owner.
        ComPtr<IUnknown> released;
        released.Attach(CKVBUnknownStringTree<IUnknown>::Interface(std::exchange(node->value, 0)));
        entries_.RemoveNode(node);
    }
    return S_OK;
}

HRESULT CKVBCacheSupport::RemoveAll() {
    // Collects the references first, because the nodes are gone after entries_.RemoveAll; they are
    // released when the vector goes at return.
    std::vector<ComPtr<IUnknown>> released;
    for (tBalTree::Node* node = entries_.First(); node; node = tBalTree::Next(node)) {
        released.emplace_back();
        released.back().Attach(CKVBUnknownStringTree<IUnknown>::Interface(std::exchange(node->value, 0)));
    }
    entries_.RemoveAll();
    return S_OK;
}
