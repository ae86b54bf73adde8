// CKVBRuleArray (coclass KVBRuleArray): the rule set: the collection template over IKVBRule
// (PVArray.h) with the members that keep rule names unique and the data sources of the database
// components consistent across all rules, and the global variables the rules share.
//
// put_Item2 renames the rule ("Rule" + the smallest number no other rule of the set uses), links it
// to the set (its RuleArray) and appends it; the template's own members and loading do neither, and
// RebuildNameKeys links the rules that have no set. Linked rules and the set keep each other alive
// until each rule's RuleArray is set to null: a host unlinks its rules before it lets go of the set.
//
// Data sources: a component with IKVBDatasourceSupport names its data source (DataSourceName) and
// carries the connection text (DataSourceString). The set enters such components under the
// rule-level key of their rule (IKVBRule::get_ScriptKey) and keeps which names stand for which
// texts (DataSourceNames.h). A component whose name is missing, or already stands for another text,
// waits; RenameEmptySources gives each waiting one the first name of its text, or a new
// "New Data Source" + n name for a text without one. The bookkeeping is not saved: RebuildNameKeys
// builds it from the components after loading. A component's missing name and text read as "".
//
// Saved and loaded as the collection of its rules only. Apartment-threaded: no locking.
#pragma once

#include "engine/ComponentKeyTree.h"
#include "engine/DataSourceNames.h"
#include "framework/interfaces/RuleArrayInterface.h"

#include <vector>

class CKVBRuleArray final
    : public CPvxPVArrayImpl<CKVBRuleArray, IKVBRuleArray, IKVBRule, CLSID_KVBRuleArray> {
public:
    // RenameScriptKeys, then the rule's RuleArray is this set, then put_Item. E_POINTER without a rule.
    HRESULT put_Item2(IKVBRule* rule, LONG* index) override;
    // Enters a component with IKVBDatasourceSupport under rule's key for it, and its name for its
    // text; a component without a name, or whose name stands for another text, waits for
    // RenameEmptySources. Other components are passed over. S_OK; E_POINTER without a rule.
    HRESULT RegisterComponent(IKVBRule* rule, IUnknown* component) override;
    // Removes the key; the names stay defined. S_OK; E_POINTER without a rule.
    HRESULT UnRegisterComponent(IKVBRule* rule, IUnknown* component) override;
    HRESULT get_RegisteredComponents(LONG flags, IKVBUnknownArray** components) override;
    // With no data source at all, "New Data Source" for the empty text is defined first.
    HRESULT get_DatasourcesCount(LONG* count) override;
    // E_INVALIDARG outside the snapshot of the last DatasourcesCount.
    HRESULT get_DatasourceName(LONG index, BSTR* name) override;
    HRESULT get_Datasource(LONG index, BSTR* text) override;
    // Gives the component the name and the text. A name new to the set is defined for the text; a
    // name that stood for another text moves to the new one with every component using it; the
    // component's former name stays defined. S_OK, also for a component without
    // IKVBDatasourceSupport, which is left alone.
    HRESULT UpdateDataSource(IUnknown* component, BSTR name, BSTR text) override;
    // Empties the registered components, links every rule that has no rule set to this one (loading
    // links none), registers every rule's components again (each rule's RebuildNameKeys) and renames
    // the waiting ones.
    HRESULT RebuildNameKeys() override;
    HRESULT RenameEmptySources() override;
    // The users of name wait and are renamed at once (another name of their text, else a new one); the
    // name is no longer defined. A name that is not defined changes nothing but the renaming pass.
    HRESULT RemoveDataSource(BSTR name) override;
    // Renames the name and its users. E_INVALIDARG, nothing changed, when name is not defined or
    // newName stands for another text.
    HRESULT RenameDataSource(BSTR name, BSTR newName) override;
    // Gives the users of name the name target and its text; the names stay as they are. Nothing when
    // target is not defined.
    HRESULT ReplaceDataSource(BSTR name, BSTR target) override;
    // Sets the rule's ScriptName; only the name changes. E_POINTER without a rule.
    HRESULT RenameScriptKeys(IKVBRule* rule) override;
    // Writes nothing (S_OK) without variables or an out pointer.
    HRESULT get_Variables(IKVBGlobalVariableArray** variables) override;
    HRESULT put_Variables(IKVBGlobalVariableArray* variables) override;

private:
    // The registered components whose data-source name is name, in key order, with their keys.
    std::vector<CKVBComponentKeyTree::Entry> UsersOf(const std::string& name) const;
    // Moves name to text (defining it when it is not) and gives every user of name the text.
    void ChangeDataSourceString(const std::string& name, const std::string& text);

    ComPtr<IKVBGlobalVariableArray> variables_;
    CKVBComponentKeyTree registered_;
    vlm::DataSourceNames sources_;
    std::vector<vlm::DataSourceNames::Entry> snapshot_;
    std::vector<LONG> waiting_;
};
