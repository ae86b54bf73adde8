// IKVBRule: a rule, a titled and named sequence of component holders, one per category group. The
// coclass KVBRule implements it (engine/Rule.h); the holders report their components' script keys
// through RegisterComponent and InsertScriptID when the rule rebuilds its name keys. The dispatch
// table is in RuleDispatchTable.h, apart because its types include the holder interfaces.
#pragma once

#include "framework/persistence/PropertyArrayInterface.h"

inline constexpr CLSID CLSID_KVBRule = MakeGuid("EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA");

struct IKVBComponentHolder;
struct IKVBComponentHolderArray;
struct IKVBRuleArray;
struct IKVBUnknownArray;

struct IKVBRule : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("BE0247F7-96C5-4FBA-91D0-EA8C467FB4F3");
    virtual HRESULT get_ScriptName(BSTR* name) = 0;
    virtual HRESULT put_ScriptName(BSTR name) = 0;
    virtual HRESULT get_RenderTitle(BSTR* title) = 0;
    virtual HRESULT put_RenderTitle(BSTR title) = 0;
    virtual HRESULT get_Components(IKVBComponentHolderArray** holders) = 0;
    virtual HRESULT put_Components(IKVBComponentHolderArray* holders) = 0;
    virtual HRESULT get_CategoryHolder(LONG category, IKVBComponentHolder** holder) = 0;
    // *inUse = 1 when id is one of the rule's script ids, else 0.
    virtual HRESULT CheckNameID(LONG id, LONG* inUse) = 0;
    virtual HRESULT RebuildNameKeys() = 0;
    virtual HRESULT get_Flags(LONG* flags) = 0;
    virtual HRESULT put_Flags(LONG flags) = 0;
    virtual HRESULT get_SubjectMark(BSTR* mark) = 0;
    virtual HRESULT put_SubjectMark(BSTR mark) = 0;
    virtual HRESULT get_CustomProperties(IKVBPropertyArray** properties) = 0;
    virtual HRESULT put_CustomProperties(IKVBPropertyArray* properties) = 0;
    virtual HRESULT RegisterComponent(IUnknown* component) = 0;
    virtual HRESULT UnRegisterComponent(IUnknown* component) = 0;
    virtual HRESULT get_RegisteredComponents(LONG flags, IKVBUnknownArray** components) = 0;
    // Adds id to the script-id set (once).
    virtual HRESULT InsertScriptID(LONG id) = 0;
    virtual HRESULT RemoveScriptID(LONG id) = 0;
    virtual HRESULT get_RuleArray(IKVBRuleArray** rules) = 0;
    virtual HRESULT put_RuleArray(IKVBRuleArray* rules) = 0;
    virtual HRESULT get_ScriptKey(IUnknown* component, LONG* key) = 0;

protected:
    ~IKVBRule() = default;
};
