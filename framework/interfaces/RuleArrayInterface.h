// IKVBRuleArray: the rule set, the ordered rules of a user with what they share: the global variables
// and the named data sources of the database components. The coclass KVBRuleArray implements it
// (engine/RuleArray.h). No dispatch part: scripts cannot reach it.
#pragma once

#include "framework/holders/PVArray.h"
#include "framework/holders/UnknownArray.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/interfaces/RuleInterface.h"

inline constexpr CLSID CLSID_KVBRuleArray = MakeGuid("6D03D194-B268-4E99-85CD-C659E663AABB");

struct IKVBRuleArray : IKVBArrayOf<IKVBRule> {
    static constexpr IID iid = MakeGuid("B92C6518-A9EA-4D9C-9A3F-1935E2718701");
    // Gives rule a script name no other rule of the set has, links it to the set and appends it.
    virtual HRESULT put_Item2(IKVBRule* rule, LONG* index) = 0;
    // Enters (removes) a component with a data source under the key rule's ScriptKey gives it.
    virtual HRESULT RegisterComponent(IKVBRule* rule, IUnknown* component) = 0;
    virtual HRESULT UnRegisterComponent(IKVBRule* rule, IUnknown* component) = 0;
    // A new KVBUnknownArray of the registered components in ascending key order; flags is not used.
    virtual HRESULT get_RegisteredComponents(LONG flags, IKVBUnknownArray** components) = 0;
    // Takes a snapshot of the data sources (name, connection text) in name order and gives its length;
    // DatasourceName and Datasource read that snapshot.
    virtual HRESULT get_DatasourcesCount(LONG* count) = 0;
    virtual HRESULT get_DatasourceName(LONG index, BSTR* name) = 0;
    virtual HRESULT get_Datasource(LONG index, BSTR* text) = 0;
    // Gives a component a data-source name and connection text, keeping the other users consistent.
    virtual HRESULT UpdateDataSource(IUnknown* component, BSTR name, BSTR text) = 0;
    // Registers the components of every rule anew, then names the components still without a name.
    virtual HRESULT RebuildNameKeys() = 0;
    virtual HRESULT RenameEmptySources() = 0;
    virtual HRESULT RemoveDataSource(BSTR name) = 0;
    virtual HRESULT RenameDataSource(BSTR name, BSTR newName) = 0;
    // Points the users of name to the existing name target and its connection text.
    virtual HRESULT ReplaceDataSource(BSTR name, BSTR target) = 0;
    // Gives rule the name "Rule" + the smallest number no other rule of the set uses.
    virtual HRESULT RenameScriptKeys(IKVBRule* rule) = 0;
    virtual HRESULT get_Variables(IKVBGlobalVariableArray** variables) = 0;
    virtual HRESULT put_Variables(IKVBGlobalVariableArray* variables) = 0;

protected:
    ~IKVBRuleArray() = default;
};
