// A rule as the variable menus read it, built from a table: global variables reached late-bound
// (RuleArray, Variables, Size, Item, Name, Group) and registered components with variables.
#pragma once

#include "framework/holders/UnknownArray.h"
#include "framework/interfaces/RuleInterface.h"
#include "framework/layers/VariableSupport.h"
#include "framework/text/BstrText.h"
#include "platform/atl/ComClass.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One row of the test table, used for global variables and for a component's variables alike. An
// empty group text and no group are different cases.
struct FakeVariable {
    std::string name;
    std::optional<std::string> group; // nullopt: no group (a null text)
};

// An object whose named members answer a property get, with or without one index argument.
class FakeDispatch final : public vlm::ComClass<FakeDispatch, IDispatch> {
public:
    using Member = std::function<vlm::Variant(std::optional<LONG> index)>;
    // A member's DISPID is its position plus 1: in {Size, Item}, Size is 1 and Item is 2. Changing
    // the order after a client has looked up an id would send it to another member. If a name
    // occurs twice, the first one answers.
    std::vector<std::pair<std::u16string, Member>> members;

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Takes a single name and compares it exactly, so "name" does not find "Name". A request with
    // several names, as for named arguments, fails like an unknown one.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        for (std::size_t i = 0; i < members.size(); ++i)
            if (count == 1 && members[i].first == names[0]) {
                ids[0] = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // Ids run from 1 to the number of members, so 0, the default member in automation, is
        // refused along with the negative ones. The get bit may come together with other bits.
        if (id < 1 || static_cast<std::size_t>(id) > members.size() || !(flags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND;
        std::optional<LONG> index;
        // One argument is the index; with none or with several, the member is called without an
        // index and decides for itself what to do.
        if (params && params->cArgs == 1) {
            vlm::Variant arg(params->rgvarg[0]);
            // Late-bound callers may pass the index in another numeric type, so it is converted
            // before lVal is read.
            if (FAILED(arg.ChangeType(VT_I4)))
                return DISP_E_TYPEMISMATCH;
            index = arg->lVal;
        }
        // The member builds the value and Detach passes it to the caller, whose job it then is to
        // clear it.
        return members[static_cast<std::size_t>(id - 1)].second(index).Detach(result);
    }
};

// Keeps a missing text apart from an empty one: nullopt becomes a null text, "" a text of length
// zero.
inline vlm::Variant TextVariant(const std::optional<std::string>& text) {
    if (!text)
        return vlm::Variant::CopyOf(nullptr);
    return vlm::Variant(vlm::AnsiToWide(*text));
}

// Builds the list as a late-bound client walks it: read Size, ask Item(i) for each object, then
// read its Name and Group. For two variables Size is 2, Item(0) and Item(1) are objects, and
// Item(2) is an empty Variant.
inline ComPtr<FakeDispatch> MakeGlobalVariables(const std::vector<FakeVariable>& variables) {
    std::vector<ComPtr<FakeDispatch>> items;
    for (const FakeVariable& v : variables) {
        ComPtr<FakeDispatch> item;
        vlm::CreateObject(item);
        // v is captured by value, because the members are read later, when the caller's vector may
        // be gone.
        item->members = {{u"Name", [v](auto) { return TextVariant(v.name); }},
                         {u"Group", [v](auto) { return TextVariant(v.group); }}};
        items.push_back(item);
    }
    ComPtr<FakeDispatch> array;
    vlm::CreateObject(array);
    // The lambda for Item holds its own copy of the pointers, which keeps the variable objects
    // alive as long as the array.
    array->members = {{u"Size", [n = static_cast<int32_t>(items.size())](auto) { return vlm::Variant(n); }},
                      {u"Item", [items](std::optional<LONG> i) {
                           // A missing index, a negative one or one past the end gives an empty
                           // Variant, not an error code.
                           if (!i || *i < 0 || static_cast<std::size_t>(*i) >= items.size())
                               return vlm::Variant();
                           return vlm::Variant(
                               static_cast<IDispatch*>(items[static_cast<std::size_t>(*i)].Get()));
                       }}};
    return array;
}

// A registered component with output variables.
class FakeVariableComponent final : public vlm::ComClass<FakeVariableComponent, IKVBVariableSupport> {
public:
    // Set directly by FakeRule::Setup; the getters below read it by position.
    std::vector<FakeVariable> variables;

    // Answers the bare number 1, even for an empty list. As an HRESULT that is S_FALSE, a success
    // code, so a caller has to look at the number and not compare with S_OK.
    HRESULT HasVariables() override { return 1; }
    HRESULT GetVariableCount(LONG* count) override {
        *count = static_cast<LONG>(variables.size());
        return S_OK;
    }
    // The index must lie between 0 and the count minus 1. The caller owns the text it gets and
    // frees it.
    HRESULT GetVariableName(LONG index, BSTR* name) override {
        *name = KVBBstrText(variables[static_cast<std::size_t>(index)].name).Detach();
        return S_OK;
    }
    // The caller starts *group at null: a variable without a group leaves it as it was and still
    // answers S_OK.
    HRESULT GetVariableGroup(LONG index, BSTR* group) override {
        const auto& g = variables[static_cast<std::size_t>(index)].group;
        if (g)
            *group = KVBBstrText(*g).Detach();
        return S_OK;
    }
    HRESULT SetVariableGroup(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT MakeGroupKey(const char*, std::string*) override { return E_NOTIMPL; }
    HRESULT GetStringProperty(const char*, BSTR*) override { return E_NOTIMPL; }
    HRESULT RemoveVariableGroup(const char*) override { return E_NOTIMPL; }
    HRESULT SetStringProperty(const char*, BSTR) override { return E_NOTIMPL; }
    HRESULT RenameVariableGroup(const char*, const char*, const char*) override { return E_NOTIMPL; }
};

// The rule: RuleArray through its dispatch interface, RegisteredComponents through IKVBRule.
class FakeRule final : public vlm::ComClass<FakeRule, IKVBRule> {
public:
    // Both are null until Setup has run, so a rule has to be set up before it is read.
    ComPtr<FakeDispatch> ruleArray;
    ComPtr<IKVBUnknownArray> registered;

    void Setup(const std::vector<FakeVariable>& globals,
               const std::vector<std::vector<FakeVariable>>& components) {
        vlm::CreateObject(ruleArray);
        // The capture builds the variables once, so repeated reads of Variables give the same
        // array object.
        ruleArray->members = {{u"Variables", [v = MakeGlobalVariables(globals)](auto) {
                                   return vlm::Variant(static_cast<IDispatch*>(v.Get()));
                               }}};
        ComPtr<CKVBUnknownArray> array;
        vlm::CreateObject(array);
        // One component for each inner list, in the same order; no lists give an empty array, not
        // a null one.
        for (const auto& variables : components) {
            ComPtr<FakeVariableComponent> component;
            vlm::CreateObject(component);
            component->variables = variables;
            array->put_Item(static_cast<IKVBVariableSupport*>(component.Get()), nullptr);
        }
        registered = array;
    }

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (count == 1 && std::u16string_view(names[0]) == u"RuleArray") {
            // Has to stay the number that Invoke compares with.
            ids[0] = 23;
            return S_OK;
        }
        return DISP_E_UNKNOWNNAME;
    }
    // The late-bound way in: RuleArray leads to ruleArray, its Variables to the array of
    // MakeGlobalVariables. Flags and arguments are ignored, as one property is all there is.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        if (id != 23)
            return DISP_E_MEMBERNOTFOUND;
        return vlm::Variant(static_cast<IDispatch*>(ruleArray.Get())).Detach(result);
    }

    HRESULT get_RegisteredComponents(LONG flags, IKVBUnknownArray** components) override {
        // Other flags mark the test as failed, but the call still answers, so the rest of the test
        // runs on.
        EXPECT_EQ(flags, 0);
        return registered.CopyTo(components);
    }

    HRESULT get_ScriptName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ScriptName(BSTR) override { return E_NOTIMPL; }
    HRESULT get_RenderTitle(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_RenderTitle(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Components(IKVBComponentHolderArray**) override { return E_NOTIMPL; }
    HRESULT put_Components(IKVBComponentHolderArray*) override { return E_NOTIMPL; }
    HRESULT get_CategoryHolder(LONG, IKVBComponentHolder**) override { return E_NOTIMPL; }
    HRESULT CheckNameID(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT RebuildNameKeys() override { return E_NOTIMPL; }
    HRESULT get_Flags(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Flags(LONG) override { return E_NOTIMPL; }
    HRESULT get_SubjectMark(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_SubjectMark(BSTR) override { return E_NOTIMPL; }
    HRESULT get_CustomProperties(IKVBPropertyArray**) override { return E_NOTIMPL; }
    HRESULT put_CustomProperties(IKVBPropertyArray*) override { return E_NOTIMPL; }
    HRESULT RegisterComponent(IUnknown*) override { return E_NOTIMPL; }
    HRESULT UnRegisterComponent(IUnknown*) override { return E_NOTIMPL; }
    HRESULT InsertScriptID(LONG) override { return E_NOTIMPL; }
    HRESULT RemoveScriptID(LONG) override { return E_NOTIMPL; }
    // The typed getter fails on purpose of the table's shape: the rule array here is a plain
    // IDispatch object, reachable through Invoke alone.
    HRESULT get_RuleArray(IKVBRuleArray**) override { return E_NOTIMPL; }
    HRESULT put_RuleArray(IKVBRuleArray*) override { return E_NOTIMPL; }
    HRESULT get_ScriptKey(IUnknown*, LONG*) override { return E_NOTIMPL; }
};

// For instance, globals {"A", "G"} and {"B", nullopt} give a rule whose Variables has Size 2,
// where Item(1) has the name B and a null group. Without components, RegisteredComponents answers
// an empty array.
inline ComPtr<FakeRule> MakeRule(const std::vector<FakeVariable>& globals,
                                 const std::vector<std::vector<FakeVariable>>& components = {}) {
    ComPtr<FakeRule> rule;
    vlm::CreateObject(rule);
    rule->Setup(globals, components);
    return rule;
}
