/*
 * Turns the outcome so far into a script variable: GenerateScript reads the name and flags from
 * the descriptor, checks the name, and hands the engine one assignment from Retval. The decision
 * is thus taken in the script itself, while Check only answers S_OK. Configure lets the user pick
 * the criterion that the low four bits of the flags carry, through a two-choice page.
 */
#include "filters/ResultCondition.h"

#include <string>

namespace {

constexpr LONG kFailed = 1;

// Runs before the name is pasted into script text. The empty name is refused first, so name[0] is
// not read from an empty view; "Result_1" passes, "1st" and "a b" do not.
bool IsPlainIdentifier(std::u16string_view name) {
    if (name.empty() || (name[0] >= u'0' && name[0] <= u'9'))
        return false;
    for (char16_t c : name)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    return true;
}

} // namespace

CKVBResultConditionConfigDialog::CKVBResultConditionConfigDialog()
    : CKVBChoicePage({IDD_KVB_RESULT_CONDITION,
                      IDI_KVB_RESULT_CONDITION,
                      IDC_KVB_RESULT_CRITERION_LABEL,
                      "Criterion is met if the last component:",
                      IDC_KVB_RESULT_CRITERION,
                      {"Succeeded", "Failed"},
                      "html/ResultCondition.htm"}) {}

HRESULT CKVBResultCondition::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Result Condition", "ResultCondition", category, 0, 1);
}

HRESULT CKVBResultCondition::Check(VARIANT, LONG*) {
    return S_OK;
}

HRESULT CKVBResultCondition::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!engine)
        return E_POINTER;
    vlm::Bstr name;
    LONG flags = 0;
    if (IKVBComponent* descriptor = Descriptor()) {
        descriptor->get_ScriptName(name.ReleaseAndGetAddressOf());
        descriptor->get_Flags(&flags);
    }
    if (!IsPlainIdentifier(name.View()))
        return S_OK;
    // Flags of 0x11 mask to 1 and negate; 0x12 masks to 2 and copies.
    const std::u16string fragment = u"var " + std::u16string(name.View()) + u"_Retval = " +
                                    ((flags & 0xF) == kFailed ? u"!" : u"") + u"Retval;";
    vlm::Bstr code(fragment);
    if (!code.Get())
        return E_OUTOFMEMORY;
    engine->put_Code(code.Get());
    RegisterScriptItem(engine);
    return S_OK;
}

HRESULT CKVBResultCondition::Configure(IUnknown*, LONG* flags) {
    CKVBResultConditionConfigDialog page;
    return KVBConfigureChoice("Result Condition", Descriptor(), flags, page);
}
