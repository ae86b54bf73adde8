// What the rule and rule-set tests share: every class a rule needs served in-process, components
// that define script variables or name a data source, and helpers that build and read rules.
#pragma once

#include "engine/Rule.h"
#include "engine/RuleArray.h"
#include "engine/tests/ScriptTestObjects.h"
#include "framework/holders/ComponentHolderArray.h"

#include <string>
#include <vector>

// The names of the components closed, in order, by the test components below.
inline std::vector<std::string> ruleTestClosed;

inline constexpr CLSID CLSID_RuleTestVariable = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E11");
inline constexpr CLSID CLSID_RuleTestDatabase = MakeGuid("5B1D2E30-7C4A-4F10-9E21-3A4B5C6D7E12");

// Closing notes the component's script name.
template <class T> struct RuleTestClosing {
    HRESULT CloseAndNote() {
        vlm::Bstr name;
        static_cast<T&>(*this).Descriptor()->get_ScriptName(name.ReleaseAndGetAddressOf());
        ruleTestClosed.push_back(vlm::WideToAnsi(name.View()));
        return S_OK;
    }
};

// A processor that defines one script variable.
class CRuleTestVariable final
    : public CKVBProcessorVariableImpl<CRuleTestVariable, CLSID_RuleTestVariable, 243,
                                       KVBCommandId(KVBCommandGroup::Processors, 4), kScriptTestRegistration>,
      public ScriptTestDefaults<CRuleTestVariable>,
      public RuleTestClosing<CRuleTestVariable> {
public:
    SCRIPT_TEST_COMMON(CRuleTestVariable)
    static constexpr LONG category = 0x4;
    static std::string Fragment(const std::string& k, LONG) { return "Retval = " + k + ".Execute();"; }
    HRESULT Execute(LONG*) override { return S_OK; }
    HRESULT GetVariableCount(LONG* count) override {
        variableNames_ = {"Found"};
        if (count)
            *count = 1;
        return S_OK;
    }
    HRESULT Close() override { return CloseAndNote(); }
};

// A database component: names its data source and carries the connection text.
class CRuleTestDatabase final
    : public CKVBProcessorDatasourceImpl<CRuleTestDatabase, CLSID_RuleTestDatabase, 243,
                                         KVBCommandId(KVBCommandGroup::Processors, 5),
                                         kScriptTestRegistration>,
      public ScriptTestDefaults<CRuleTestDatabase> {
public:
    SCRIPT_TEST_COMMON(CRuleTestDatabase)
    static constexpr LONG category = 0x4;
    static std::string Fragment(const std::string& k, LONG) { return "Retval = " + k + ".Execute();"; }
    HRESULT Execute(LONG*) override { return S_OK; }
    HRESULT GetVariableCount(LONG* count) override {
        variableNames_.clear();
        if (count)
            *count = 0;
        return S_OK;
    }
};

class RuleFixture : public HolderFixture {
protected:
    ScopedClass holderArrayClass = ScopedClass::Of<CKVBComponentHolderArray>(CLSID_KVBComponentHolderArray);
    ScopedClass ruleClass = ScopedClass::Of<CKVBRule>(CLSID_KVBRule);
    ScopedClass ruleArrayClass = ScopedClass::Of<CKVBRuleArray>(CLSID_KVBRuleArray);
    ScopedClass filterClass = ScopedClass::Of<CScriptTestFilter>(CLSID_ScriptTestFilter);
    ScopedClass conditionClass = ScopedClass::Of<CScriptTestCondition>(CLSID_ScriptTestCondition);
    ScopedClass processorClass = ScopedClass::Of<CScriptTestProcessor>(CLSID_ScriptTestProcessor);
    ScopedClass variableClass = ScopedClass::Of<CRuleTestVariable>(CLSID_RuleTestVariable);
    ScopedClass databaseClass = ScopedClass::Of<CRuleTestDatabase>(CLSID_RuleTestDatabase);

    void SetUp() override { ruleTestClosed.clear(); }

    static ComPtr<IKVBRule> NewRule(const char16_t* title = u"Orders") {
        ComPtr<IKVBRule> rule = Create<IKVBRule>(CLSID_KVBRule);
        rule->put_RenderTitle(vlm::Bstr(title).Get());
        return rule;
    }
    static ComPtr<IKVBRuleArray> NewRuleArray() { return Create<IKVBRuleArray>(CLSID_KVBRuleArray); }

    // A component of class clsid whose descriptor is named name.
    static ComPtr<IUnknown> NewOf(REFCLSID clsid, const char16_t* name) {
        ComPtr<IUnknown> component = Create<IUnknown>(clsid);
        ComPtr<IKVBComponent> descriptor;
        QueryInterfaceTo(component.Get(), descriptor);
        descriptor->put_ScriptName(vlm::Bstr(name).Get());
        return component;
    }
    // A database component with its data-source name (null: none) and connection text.
    static ComPtr<IUnknown> NewDatabase(const char16_t* scriptName, const char16_t* sourceName,
                                        const char16_t* text) {
        ComPtr<IUnknown> component = NewOf(CLSID_RuleTestDatabase, scriptName);
        ComPtr<IKVBDatasourceSupport> source;
        QueryInterfaceTo(component.Get(), source);
        source->put_DataSourceName(sourceName ? vlm::Bstr(sourceName).Get() : nullptr);
        source->put_DataSourceString(vlm::Bstr(text).Get());
        return component;
    }

    // Adds components to the rule's holder of category.
    static ComPtr<IKVBComponentHolder> Fill(IKVBRule* rule, LONG category,
                                            std::initializer_list<IUnknown*> components) {
        ComPtr<IKVBComponentHolder> holder;
        EXPECT_EQ(rule->get_CategoryHolder(category, holder.ReleaseAndGetAddressOf()), S_OK);
        for (IUnknown* component : components)
            holder->AddComponent(component, nullptr);
        return holder;
    }

    static std::vector<ComPtr<IKVBComponentHolder>> HoldersOf(IKVBRule* rule) {
        ComPtr<IKVBComponentHolderArray> array;
        rule->get_Components(array.ReleaseAndGetAddressOf());
        std::vector<ComPtr<IKVBComponentHolder>> holders;
        LONG size = 0;
        if (array)
            array->get_Size(&size);
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IKVBComponentHolder> holder;
            array->get_Item(i, holder.ReleaseAndGetAddressOf());
            holders.push_back(holder);
        }
        return holders;
    }

    // Each holder as "title (category): names" (HolderFixture::Names), joined by "; ".
    static std::string Layout(IKVBRule* rule) {
        std::string layout;
        for (const ComPtr<IKVBComponentHolder>& holder : HoldersOf(rule))
            layout += (layout.empty() ? "" : "; ") + TitleOf(holder.Get()) + " (" +
                      std::to_string(CategoryOf(holder.Get())) + "): " + Names(holder.Get());
        return layout;
    }

    static std::string Text(HRESULT (IKVBRule::*get)(BSTR*), IKVBRule* rule) {
        vlm::Bstr text;
        (rule->*get)(text.ReleaseAndGetAddressOf());
        return text.Get() ? vlm::WideToAnsi(text.View()) : "(null)";
    }

    // The script names of a list's entries, joined by commas.
    static std::string NamesOf(IKVBUnknownArray* list) {
        std::string names;
        LONG size = 0;
        list->get_Size(&size);
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IUnknown> entry;
            list->get_Item(i, entry.ReleaseAndGetAddressOf());
            names += (i ? "," : "") + NameOf(entry.Get());
        }
        return names;
    }

    // The reference count an object has apart from the caller's own.
    static ULONG OtherReferences(IUnknown* object) {
        object->AddRef();
        return object->Release() - 1;
    }
};
