// CKVBRule (coclass KVBRule): one rule of a rule set: a title, a script name unique in its set, the
// rule's option flags and subject mark, custom properties, and its component holders, one per
// category group, which GenerateScript turns into the rule's script (RuleScript.h).
//
// The rule keeps the bookkeeping that makes component names unique within it: the set of the script
// keys of all its components (CheckNameID) and the tree of its components that define script
// variables, keyed by their own script key. Both are rebuilt from the holders by RebuildNameKeys.
//
// Creation makes the holder array and the custom property array through the module registrator;
// either failing fails the creation. A new rule has no holders: get_CategoryHolder makes them.
//
// A rule holds a counted reference to its rule set (RuleArray), and the set holds one to each of its
// rules: the two keep each other alive until RuleArray is set to null.
//
// The IVLMEvents connection point lists its sinks for whoever enumerates them; the rule never fires
// it (the message object fires the event).
//
// Persisted as component text and in the property-map stream form: ScriptName, RenderTitle,
// SubjectMark, Flags, Components and CustomProperties, the two arrays as nested objects. A
// QueryInterface for IKVBComponentHolderArray answers the Components array itself.
// Apartment-threaded: no locking.
#pragma once

#include "engine/ComponentKeyTree.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/interfaces/RuleDispatchTable.h"
#include "framework/layers/UserInterface.h"
#include "framework/persistence/Clonable.h"
#include "framework/persistence/PropertyMapPersistence.h"
#include "platform/atl/ComClass.h"
#include "platform/atl/ConnectionPoints.h"
#include "platform/com/DispatchImpl.h"

#include <set>

class CKVBRule final
    : public vlm::ComClass<CKVBRule, vlm::DispatchImpl<IKVBRule>, IKVBUserInterface, IKVBClonable,
                           IPersistStreamInitImplKVB<CKVBRule>, IPersistStreamImplKVB<CKVBRule>,
                           IKVBPropertyArray2Impl<CKVBRule>, vlm::ConnectionPointContainerImpl<IVLMEvents>> {
public:
    static constexpr CLSID clsid = CLSID_KVBRule;
    static const vlm::PropertyMapEntry* GetPropertyMap();

    CKVBRule();
    HRESULT FinalConstruct();

    // A null out pointer is ignored (S_OK); a put of the held pointer itself changes nothing.
    HRESULT get_ScriptName(BSTR* name) override;
    HRESULT put_ScriptName(BSTR name) override;
    HRESULT get_RenderTitle(BSTR* title) override;
    HRESULT put_RenderTitle(BSTR title) override;
    // Writes nothing (S_OK) without an array or an out pointer.
    HRESULT get_Components(IKVBComponentHolderArray** holders) override;
    HRESULT put_Components(IKVBComponentHolderArray* holders) override;
    // The first holder of the category group: with bit 0x1 the holder whose Category has 0x1
    // ("Filters"), else with bit 0x20 the one with 0x20 but not 0x1 ("Debug Messages"), else one with
    // neither ("Processing"). A missing one is made (Category 0x11, 0x20 or 0xE00075E, then the title)
    // and appended; the creation's failure is answered and nothing is appended. *holder is null on
    // failure; E_UNEXPECTED without a Components array.
    HRESULT get_CategoryHolder(LONG category, IKVBComponentHolder** holder) override;
    // E_POINTER without inUse.
    HRESULT CheckNameID(LONG id, LONG* inUse) override;
    // Empties the registered components and the script ids, then lets every holder report its
    // components again (RegisterComponent and InsertScriptID for each, nested holders included).
    HRESULT RebuildNameKeys() override;
    HRESULT get_Flags(LONG* flags) override;
    HRESULT put_Flags(LONG flags) override;
    HRESULT get_SubjectMark(BSTR* mark) override;
    HRESULT put_SubjectMark(BSTR mark) override;
    // As Components.
    HRESULT get_CustomProperties(IKVBPropertyArray** properties) override;
    HRESULT put_CustomProperties(IKVBPropertyArray* properties) override;
    // Enters a component whose IKVBVariableSupport says it has variables (HasVariables not 0) under
    // its descriptor's ScriptKey, then hands every component to the rule set's RegisterComponent.
    // UnRegisterComponent removes the key the same way. S_OK.
    HRESULT RegisterComponent(IUnknown* component) override;
    HRESULT UnRegisterComponent(IUnknown* component) override;
    // A new KVBUnknownArray (made through the module registrator, whose failure is answered) of the
    // registered components in ascending key order, compared as signed numbers.
    HRESULT get_RegisteredComponents(LONG flags, IKVBUnknownArray** components) override;
    HRESULT InsertScriptID(LONG id) override;
    // An id that is not in the set changes nothing.
    HRESULT RemoveScriptID(LONG id) override;
    HRESULT get_RuleArray(IKVBRuleArray** rules) override;
    HRESULT put_RuleArray(IKVBRuleArray* rules) override;
    // KVBNameCRC32 of the rule's ScriptName (ANSI) XOR the component's own ScriptKey; *key stays as it
    // was for a component without a descriptor. E_POINTER without key.
    HRESULT get_ScriptKey(IUnknown* component, LONG* key) override;

    // The "Rule Properties" sheet with the General page (RuleGeneralConfig.h); OK is enabled by bit 0
    // of *flags (a null flags counts as 0). After OK the page's Flags and SubjectMark are the rule's and
    // *flags is 1; otherwise nothing changes and *flags is 0. The context is not used. S_OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    // The rule's script for the holder that mask selects (vlm::GenerateRuleScript with the rule's
    // holders and title).
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // Closes every component of every holder in order, a condition item's holder before its
    // condition; entries without IKVBUserInterface are passed over. S_OK.
    HRESULT Close() override;
    HRESULT GetIcon(HICON* icon) override;
    // 0x3000.
    HRESULT GetCommandId(LONG* id) override;
    // "vlm.chm::/html/ConstructorRule.htm".
    HRESULT GetHelpPath(BSTR* path) override;

    // A new rule (through the module registrator) that has copied this one.
    HRESULT Clone(IUnknown** out) override;
    // Copies source's RenderTitle, ScriptName, SubjectMark and Flags, then its custom properties into
    // this rule's own array (emptied when the source has none). Holders, the name bookkeeping and
    // the rule-set link are not copied. Answers the read of the source's CustomProperties; E_POINTER
    // for no source, the query's failure for one that is not a rule.
    HRESULT CopyFrom(IUnknown* source) override;

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

private:
    vlm::Bstr renderTitle_{u""};
    vlm::Bstr scriptName_{u""};
    vlm::Bstr subjectMark_{u""};
    LONG flags_ = 0;
    ComPtr<IKVBComponentHolderArray> components_;
    ComPtr<IKVBPropertyArray> customProperties_;
    ComPtr<IKVBRuleArray> ruleArray_;
    CKVBComponentKeyTree registered_;
    std::set<LONG> scriptIds_;
    IKVBPersistTextStreamImpl<CKVBRule> text_;
};
