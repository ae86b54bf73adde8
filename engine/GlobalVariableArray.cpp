/*
 * Keeps a list of global variables in step with an index from names to listed variables, and shows
 * the list to a script engine. The changing methods let the base list act first and then bring the
 * index in line: a variable that came in is indexed, and one that went is unindexed only when no
 * other entry of the list is the same object. Lookups by name read the index alone, while
 * registering, withdrawing and resetting walk a copy of the list.
 */
#include "engine/GlobalVariableArray.h"

#include "framework/layers/DescriptorText.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <optional>
#include <string>

namespace {

constexpr ULONG kVisibleItem = 6;

// COM gives an object one IUnknown pointer whichever interface is asked, so two pointers to the
// same object compare equal here. The reference is dropped on return: the result serves for
// comparison only, while the caller keeps the object alive.
IUnknown* IdentityOf(IUnknown* object) {
    ComPtr<IUnknown> identity;
    if (!object || FAILED(QueryInterfaceTo(object, identity)))
        return nullptr;
    return identity.Get();
}

// The variable's Name as the index keys it; nothing when it has none to give.
std::optional<std::string> IndexNameOf(IKVBGlobalVariable* variable) {
    vlm::Bstr name;
    if (!variable || FAILED(variable->get_Name(name.ReleaseAndGetAddressOf())))
        return std::nullopt;
    std::string ansi = vlm::WideToAnsi(name.View());
    if (ansi.empty())
        return std::nullopt;
    return ansi;
}

} // namespace

std::vector<ComPtr<IKVBGlobalVariable>> CKVBGlobalVariableArray::Variables() const {
    LONG size = 0;
    Size(&size);
    std::vector<ComPtr<IKVBGlobalVariable>> variables;
    for (LONG i = 0; i < size; ++i) {
        IUnknown* entry = nullptr;
        if (SUCCEEDED(Entry(i, &entry)) && entry) {
            ComPtr<IKVBGlobalVariable> variable;
            // Attach takes over the reference that Entry handed out. The copied list thus keeps
            // its variables alive even if the list changes while a caller walks it.
            variable.Attach(static_cast<IKVBGlobalVariable*>(entry));
            variables.push_back(std::move(variable));
        }
    }
    return variables;
}

bool CKVBGlobalVariableArray::Holds(IUnknown* identity) const {
    for (const ComPtr<IKVBGlobalVariable>& variable : Variables())
        if (IdentityOf(variable.Get()) == identity)
            return true;
    return false;
}

void CKVBGlobalVariableArray::Index(IKVBGlobalVariable* variable) {
    if (const std::optional<std::string> name = IndexNameOf(variable))
        index_.Insert(name->c_str(), variable);
}

// Entries are found by object and not by the variable's present Name, which may have changed since
// it was indexed. The names are gathered first because removing nodes during the walk would
// disturb it.
void CKVBGlobalVariableArray::Unindex(IKVBGlobalVariable* variable) {
    IUnknown* identity = IdentityOf(variable);
    std::vector<std::string> names;
    for (const tBalTree::Node* node = index_.First(); node; node = tBalTree::Next(node))
        if (IdentityOf(index_.Interface(node->value)) == identity)
            names.emplace_back(static_cast<const char*>(node->key));
    if (names.empty())
        return;
    const std::vector<ComPtr<IKVBGlobalVariable>> listed = Variables();
    for (const std::string& name : names) {
        index_.RemoveNode(index_.FindNode(name.c_str()));
        // The search runs from the end so that the last listed variable of the name takes over:
        // with A, C and B all named x and B removed, x goes to C.
        for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
            if (IndexNameOf(it->Get()) == name) {
                index_.Insert(name.c_str(), it->Get());
                break;
            }
        }
    }
}

void CKVBGlobalVariableArray::ListReplaced() {
    index_.RemoveAll();
    for (const ComPtr<IKVBGlobalVariable>& variable : Variables())
        Index(variable.Get());
}

HRESULT CKVBGlobalVariableArray::put_Size(LONG size) {
    LONG old = 0;
    Size(&old);
    std::vector<ComPtr<IKVBGlobalVariable>> cut;
    // The entries about to go are held here so that they can still be compared and unindexed
    // afterwards. Shrinking from 5 to 3 holds entries 3 and 4; growing holds none, and neither
    // does a negative size, which is left to the base list to judge.
    for (LONG i = size < 0 ? old : size; i < old; ++i) {
        ComPtr<IKVBGlobalVariable> variable;
        get_Item(i, variable.ReleaseAndGetAddressOf());
        if (variable)
            cut.push_back(std::move(variable));
    }
    const HRESULT hr = List::put_Size(size);
    // A variable may be listed more than once, so one that was cut may still stand further up and
    // then keeps its index entries.
    if (SUCCEEDED(hr))
        for (const ComPtr<IKVBGlobalVariable>& variable : cut)
            if (!Holds(IdentityOf(variable.Get())))
                Unindex(variable.Get());
    return hr;
}

HRESULT CKVBGlobalVariableArray::get_ItemByName(BSTR name, IKVBGlobalVariable** variable) {
    if (!variable)
        return E_POINTER;
    const std::string key = KVBAnsiText(name);
    if (ComPtr<IKVBGlobalVariable> found = index_.Lookup(key.c_str()))
        *variable = found.Detach();
    return S_OK;
}

HRESULT CKVBGlobalVariableArray::put_Item(IKVBGlobalVariable* variable, LONG* index) {
    const HRESULT hr = List::put_Item(variable, index);
    if (SUCCEEDED(hr))
        Index(variable);
    return hr;
}

HRESULT CKVBGlobalVariableArray::put_ItemNew(IKVBGlobalVariable* variable, LONG* index) {
    const HRESULT hr = List::put_ItemNew(variable, index);
    if (SUCCEEDED(hr))
        Index(variable);
    return hr;
}

HRESULT CKVBGlobalVariableArray::put_ItemAt(LONG index, IKVBGlobalVariable* variable) {
    ComPtr<IKVBGlobalVariable> replaced;
    HRESULT hr = get_Item(index, replaced.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    hr = List::put_ItemAt(index, variable);
    if (FAILED(hr))
        return hr;
    // The new variable is indexed before the old one is unindexed. When both have the same name,
    // the entry already names the new object and Unindex leaves it alone.
    Index(variable);
    if (replaced && !Holds(IdentityOf(replaced.Get())))
        Unindex(replaced.Get());
    return hr;
}

HRESULT CKVBGlobalVariableArray::RemoveItem(IKVBGlobalVariable* variable) {
    // The caller's pointer may be the list's last reference to the object.
    ComPtr<IKVBGlobalVariable> removed(variable);
    const HRESULT hr = List::RemoveItem(variable);
    if (SUCCEEDED(hr) && removed && !Holds(IdentityOf(removed.Get())))
        Unindex(removed.Get());
    return hr;
}

HRESULT CKVBGlobalVariableArray::Clear() {
    const HRESULT hr = List::Clear();
    index_.RemoveAll();
    return hr;
}

HRESULT CKVBGlobalVariableArray::Register(IKVBScriptEngine* engine) {
    if (!engine)
        return E_POINTER;
    // The results of the single variables are dropped, so one that fails to register keeps neither
    // the others nor the array itself out of the engine.
    for (const ComPtr<IKVBGlobalVariable>& variable : Variables())
        variable->EngineRegister(engine);
    engine->put_Variable(itemName_.Get());
    ITypeInfo* info = nullptr;
    GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info);
    engine->PutItemInfo(itemName_.Get(), kVisibleItem, static_cast<IKVBGlobalVariableArray*>(this), info);
    if (info)
        info->Release();
    return S_OK;
}

HRESULT CKVBGlobalVariableArray::UnRegister(IKVBScriptEngine* engine) {
    if (!engine)
        return E_POINTER;
    for (const ComPtr<IKVBGlobalVariable>& variable : Variables()) {
        vlm::Bstr name;
        variable->get_Name(name.ReleaseAndGetAddressOf());
        engine->PutItemInfo(name.Get(), 0, nullptr, nullptr);
    }
    engine->PutItemInfo(itemName_.Get(), 0, nullptr, nullptr);
    return S_OK;
}

HRESULT CKVBGlobalVariableArray::Reset(LONG type) {
    for (const ComPtr<IKVBGlobalVariable>& variable : Variables()) {
        LONG kind = -1;
        // The call may have written a number before it failed, so the value is set back to -1,
        // which matches no type unless the caller passes -1.
        if (FAILED(variable->get_Type(&kind)))
            kind = -1;
        if (kind == type)
            variable->Reset();
    }
    return S_OK;
}
