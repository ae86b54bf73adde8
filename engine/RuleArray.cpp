/*
 * Keeps a rule set's script names unique and its components' data sources consistent. Registered
 * components arrive through their rules; sources_ maps names to texts, registered_ finds the live
 * components by key, and waiting_ holds the keys still to be named. Who uses a name is read from
 * the components themselves, so a change to sources_ has to be written to the users as well. After
 * loading, RebuildNameKeys must run before any user can be found.
 */
#include "engine/RuleArray.h"

#include "framework/layers/DatasourceSupport.h"
#include "framework/layers/DescriptorText.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

#include <set>

namespace {

// Null for a null component and for one without the interface, which is how the members tell
// whether a component takes part.
ComPtr<IKVBDatasourceSupport> DatasourceOf(IUnknown* component) {
    ComPtr<IKVBDatasourceSupport> source;
    if (component)
        QueryInterfaceTo(component, source);
    return source;
}

std::string NameOf(IKVBDatasourceSupport* source) {
    vlm::Bstr name;
    source->get_DataSourceName(name.ReleaseAndGetAddressOf());
    return KVBAnsiText(name.Get());
}

std::string TextOf(IKVBDatasourceSupport* source) {
    vlm::Bstr text;
    source->get_DataSourceString(text.ReleaseAndGetAddressOf());
    return KVBAnsiText(text.Get());
}

void SetName(IKVBDatasourceSupport* source, const std::string& name) {
    source->put_DataSourceName(KVBBstrText(name).Get());
}

void SetText(IKVBDatasourceSupport* source, const std::string& text) {
    source->put_DataSourceString(KVBBstrText(text).Get());
}

// The list is complete before the caller acts on any rule. Empty slots are left out, so a position
// here need not be the rule's index in the set.
std::vector<ComPtr<IKVBRule>> RulesOf(IKVBRuleArray* rules) {
    std::vector<ComPtr<IKVBRule>> list;
    LONG size = 0;
    rules->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        rules->get_Item(i, rule.ReleaseAndGetAddressOf());
        if (rule)
            list.push_back(std::move(rule));
    }
    return list;
}

HRESULT SnapshotText(const std::vector<vlm::DataSourceNames::Entry>& snapshot, LONG index, bool name,
                     BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= snapshot.size())
        return E_INVALIDARG;
    const vlm::DataSourceNames::Entry& entry = snapshot[static_cast<std::size_t>(index)];
    *out = KVBBstrText(name ? entry.first : entry.second).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace

HRESULT CKVBRuleArray::put_Item2(IKVBRule* rule, LONG* index) {
    if (!rule)
        return E_POINTER;
    RenameScriptKeys(rule);
    rule->put_RuleArray(this);
    return put_Item(rule, index);
}

HRESULT CKVBRuleArray::RenameScriptKeys(IKVBRule* rule) {
    if (!rule)
        return E_POINTER;
    // Clearing the name first frees the number of a rule that is already a member: a sole member
    // named Rule1 becomes Rule1 again, not Rule2. With Rule1 and Rule3 held by others the loop
    // stops at Rule2.
    rule->put_ScriptName(nullptr);
    std::set<std::string> taken;
    for (const ComPtr<IKVBRule>& member : RulesOf(this)) {
        vlm::Bstr name;
        member->get_ScriptName(name.ReleaseAndGetAddressOf());
        taken.insert(KVBAnsiText(name.Get()));
    }
    unsigned n = 1;
    while (taken.contains("Rule" + std::to_string(n)))
        ++n;
    return rule->put_ScriptName(KVBBstrText("Rule" + std::to_string(n)).Get());
}

HRESULT CKVBRuleArray::RegisterComponent(IKVBRule* rule, IUnknown* component) {
    if (!rule)
        return E_POINTER;
    const ComPtr<IKVBDatasourceSupport> source = DatasourceOf(component);
    if (!source)
        return S_OK;
    LONG key = 0;
    rule->get_ScriptKey(component, &key);
    registered_.Insert(key, component);
    const std::string name = NameOf(source.Get());
    // Add refuses a name that stands for another text: with DB1 defined for text A, a component
    // with DB1 and text B waits until it gets a name for B.
    if (name.empty() || !sources_.Add(name, TextOf(source.Get())))
        waiting_.push_back(key);
    return S_OK;
}

HRESULT CKVBRuleArray::UnRegisterComponent(IKVBRule* rule, IUnknown* component) {
    if (!rule)
        return E_POINTER;
    if (!DatasourceOf(component))
        return S_OK;
    LONG key = 0;
    rule->get_ScriptKey(component, &key);
    registered_.Remove(key);
    return S_OK;
}

HRESULT CKVBRuleArray::get_RegisteredComponents(LONG, IKVBUnknownArray** components) {
    return registered_.ToArray(components);
}

HRESULT CKVBRuleArray::get_DatasourcesCount(LONG* count) {
    if (!count)
        return E_POINTER;
    if (sources_.Empty())
        sources_.Add("New Data Source", "");
    // The index getters read this copy, so later changes to sources_ do not shift an index between
    // their calls; they show only after the count is asked again.
    snapshot_ = sources_.Entries();
    *count = static_cast<LONG>(snapshot_.size());
    return S_OK;
}

HRESULT CKVBRuleArray::get_DatasourceName(LONG index, BSTR* name) {
    return SnapshotText(snapshot_, index, true, name);
}

HRESULT CKVBRuleArray::get_Datasource(LONG index, BSTR* text) {
    return SnapshotText(snapshot_, index, false, text);
}

std::vector<CKVBComponentKeyTree::Entry> CKVBRuleArray::UsersOf(const std::string& name) const {
    std::vector<CKVBComponentKeyTree::Entry> users;
    for (CKVBComponentKeyTree::Entry& entry : registered_.Entries()) {
        const ComPtr<IKVBDatasourceSupport> source = DatasourceOf(entry.second.Get());
        if (source && NameOf(source.Get()) == name)
            users.push_back(std::move(entry));
    }
    return users;
}

void CKVBRuleArray::ChangeDataSourceString(const std::string& name, const std::string& text) {
    // Add does not replace the text of a defined name, so the old entry goes first. The users are
    // still found, because UsersOf asks the components.
    sources_.Remove(name);
    sources_.Add(name, text);
    for (const CKVBComponentKeyTree::Entry& user : UsersOf(name))
        SetText(DatasourceOf(user.second.Get()).Get(), text);
}

HRESULT CKVBRuleArray::UpdateDataSource(IUnknown* component, BSTR name, BSTR text) {
    const ComPtr<IKVBDatasourceSupport> source = DatasourceOf(component);
    if (!source)
        return S_OK;
    const std::string newName = KVBAnsiText(name), newText = KVBAnsiText(text);
    if (NameOf(source.Get()) != newName) {
        const std::string* held = sources_.TextOf(newName);
        if (!held)
            sources_.Add(newName, newText);
        else if (*held != newText)
            ChangeDataSourceString(newName, newText);
        SetName(source.Get(), newName);
        SetText(source.Get(), newText);
    } else if (TextOf(source.Get()) != newText) {
        ChangeDataSourceString(newName, newText);
        // UsersOf reaches registered components only; this covers a component that is not entered.
        SetText(source.Get(), newText);
    }
    return S_OK;
}

HRESULT CKVBRuleArray::RebuildNameKeys() {
    // sources_ is not emptied, so names defined earlier outlast a rebuild.
    registered_.RemoveAll();
    waiting_.clear();
    for (const ComPtr<IKVBRule>& rule : RulesOf(this)) {
        ComPtr<IKVBRuleArray> owner;
        rule->get_RuleArray(owner.ReleaseAndGetAddressOf());
        // The link must exist before the rule's own rebuild, which reports its components to the
        // rule's set. A rule linked to another set keeps that link.
        if (!owner)
            rule->put_RuleArray(this);
        rule->RebuildNameKeys();
    }
    return RenameEmptySources();
}

HRESULT CKVBRuleArray::RenameEmptySources() {
    // Taking the list over leaves waiting_ empty for new entries, and a key that no longer finds a
    // data source is dropped. A new name is defined at once, so of two waiting components with the
    // same unnamed text the first gets the new name and the second shares it.
    for (LONG key : std::exchange(waiting_, {})) {
        const ComPtr<IKVBDatasourceSupport> source = DatasourceOf(registered_.Find(key).Get());
        if (!source)
            continue;
        const std::string text = TextOf(source.Get());
        if (const std::string* first = sources_.FirstNameOf(text)) {
            SetName(source.Get(), *first);
            continue;
        }
        const std::string name = sources_.NewName();
        sources_.Add(name, text);
        SetName(source.Get(), name);
    }
    return S_OK;
}

HRESULT CKVBRuleArray::RemoveDataSource(BSTR name) {
    const std::string removed = KVBAnsiText(name);
    if (sources_.TextOf(removed)) {
        for (const CKVBComponentKeyTree::Entry& user : UsersOf(removed)) {
            DatasourceOf(user.second.Get())->put_DataSourceName(nullptr);
            waiting_.push_back(user.first);
        }
        // The name has to go before the renaming pass, or FirstNameOf could hand it back. The
        // users keep their text: if A and B stand for the same one, users of A can become users of
        // B.
        sources_.Remove(removed);
    }
    return RenameEmptySources();
}

HRESULT CKVBRuleArray::RenameDataSource(BSTR name, BSTR newName) {
    const std::string from = KVBAnsiText(name), to = KVBAnsiText(newName);
    const std::string* text = sources_.TextOf(from);
    const std::string* taken = sources_.TextOf(to);
    if (!text || (taken && *taken != *text))
        return E_INVALIDARG;
    // Copied because text points at the entry that Remove drops. When the new name already stands
    // for the same text, the users of both names end up under it.
    const std::string source = *text;
    sources_.Remove(from);
    sources_.Add(to, source);
    for (const CKVBComponentKeyTree::Entry& user : UsersOf(from))
        SetName(DatasourceOf(user.second.Get()).Get(), to);
    return S_OK;
}

HRESULT CKVBRuleArray::ReplaceDataSource(BSTR name, BSTR target) {
    const std::string from = KVBAnsiText(name), to = KVBAnsiText(target);
    const std::string* text = sources_.TextOf(to);
    if (!text)
        return S_OK;
    // Users are matched by the name they carry, so the replaced name need not be defined itself.
    for (const CKVBComponentKeyTree::Entry& user : UsersOf(from)) {
        const ComPtr<IKVBDatasourceSupport> source = DatasourceOf(user.second.Get());
        SetText(source.Get(), *text);
        SetName(source.Get(), to);
    }
    return S_OK;
}

HRESULT CKVBRuleArray::get_Variables(IKVBGlobalVariableArray** variables) {
    if (variables && variables_)
        variables_.CopyTo(variables);
    return S_OK;
}

HRESULT CKVBRuleArray::put_Variables(IKVBGlobalVariableArray* variables) {
    variables_ = variables;
    return S_OK;
}
