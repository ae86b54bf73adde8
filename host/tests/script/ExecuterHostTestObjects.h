// A rule and a rule set for the host's executer tests: the rule writes its script with the rule
// script generator over its holders, the rule set is a plain collection of rules under the rule
// set's interface id.
#pragma once

#include "engine/RuleScript.h"
#include "framework/holders/PVArray.h"
#include "framework/layers/UserInterface.h"
#include "host/rules/RuleSetReader.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"

#include <string>
#include <vector>

// Title, Flags and holders; notes the mask of every GenerateScript.
class ExecuterTestRule final : public vlm::ComClass<ExecuterTestRule, IKVBRule, IKVBUserInterface> {
public:
    // The mask is noted before anything else, so a generation that fails is recorded too. The list
    // passed on holds borrowed pointers, which stay valid through the call because holders owns
    // the references.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override {
        masks.push_back(mask);
        std::vector<IKVBComponentHolder*> list;
        for (const auto& holder : holders)
            list.push_back(holder.Get());
        return vlm::GenerateRuleScript(engine, list, mask, title);
    }
    // The string is detached from its wrapper, so the caller owns it and has to free it. out must
    // not be null.
    HRESULT get_RenderTitle(BSTR* out) override {
        *out = vlm::Bstr(title).Detach();
        return S_OK;
    }
    HRESULT get_Flags(LONG* out) override {
        *out = flags;
        return S_OK;
    }

    // From here on the interface is only filled in: each method returns E_NOTIMPL and leaves its
    // outputs untouched, so a caller must not read them.
    HRESULT Configure(IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT GetIcon(HICON*) override { return E_NOTIMPL; }
    HRESULT GetCommandId(LONG*) override { return E_NOTIMPL; }
    HRESULT GetHelpPath(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT get_ScriptName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ScriptName(BSTR) override { return E_NOTIMPL; }
    HRESULT put_RenderTitle(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Components(IKVBComponentHolderArray**) override { return E_NOTIMPL; }
    HRESULT put_Components(IKVBComponentHolderArray*) override { return E_NOTIMPL; }
    HRESULT get_CategoryHolder(LONG, IKVBComponentHolder**) override { return E_NOTIMPL; }
    HRESULT CheckNameID(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT RebuildNameKeys() override { return E_NOTIMPL; }
    HRESULT put_Flags(LONG) override { return E_NOTIMPL; }
    HRESULT get_SubjectMark(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_SubjectMark(BSTR) override { return E_NOTIMPL; }
    HRESULT get_CustomProperties(IKVBPropertyArray**) override { return E_NOTIMPL; }
    HRESULT put_CustomProperties(IKVBPropertyArray*) override { return E_NOTIMPL; }
    HRESULT RegisterComponent(IUnknown*) override { return E_NOTIMPL; }
    HRESULT UnRegisterComponent(IUnknown*) override { return E_NOTIMPL; }
    HRESULT get_RegisteredComponents(LONG, IKVBUnknownArray**) override { return E_NOTIMPL; }
    HRESULT InsertScriptID(LONG) override { return E_NOTIMPL; }
    HRESULT RemoveScriptID(LONG) override { return E_NOTIMPL; }
    HRESULT get_RuleArray(IKVBRuleArray**) override { return E_NOTIMPL; }
    HRESULT put_RuleArray(IKVBRuleArray*) override { return E_NOTIMPL; }
    HRESULT get_ScriptKey(IUnknown*, LONG*) override { return E_NOTIMPL; }

    std::u16string title;
    LONG flags = 0;
    // The tests put the filters' holder first and the processing's second, and one of them
    // replaces holders[0] by position, so the order matters.
    std::vector<ComPtr<IKVBComponentHolder>> holders;
    // Grows with every preparation and is not cleared here. One preparation adds two entries, the
    // filtering mask and then the processing mask, so a rule prepared twice would hold four.
    std::vector<LONG> masks;
};

// Adds no methods; it gives the plain array of rules the rule set's interface id, so that a query
// for that id finds it.
struct IExecuterTestRuleArray : IKVBArrayOf<IKVBRule> {
    static constexpr IID iid = vlm::IID_KVBRuleArray;
};

inline constexpr CLSID CLSID_ExecuterTestRuleArray = MakeGuid("0E5B3C21-6A7D-4F18-9C2B-5D4E3F2A1B10");

// All behaviour comes from the array base. The tests use it in two roles: as the rule set handed
// to InitNew and as the caller's set into which ProcessMessage reports the matched rules.
class ExecuterTestRuleArray final : public CPvxPVArrayImpl<ExecuterTestRuleArray, IExecuterTestRuleArray,
                                                           IKVBRule, CLSID_ExecuterTestRuleArray> {};
