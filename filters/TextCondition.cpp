/*
 * Prepares the condition's script and answers the call that script makes. GenerateScript writes a
 * fragment that calls Check by the condition's script name and registers the object for it. The
 * two share variables_: GenerateScript fills it with the placeholder names of the defined text,
 * and Check passes it to the comparison, so the script has to be generated before placeholders can
 * be resolved.
 */
#include "filters/TextCondition.h"

#include "filters/TextConditionScript.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantHolder.h"

#include <string>

HRESULT CKVBTextCondition::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, caption, "SimpleCondition", kCategory, 0, 1);
}

HRESULT CKVBTextCondition::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall(errors, [&] {
        if (!engine)
            return E_POINTER;
        vlm::Bstr name;
        vlm::Bstr defined;
        if (IKVBComponent* descriptor = Descriptor()) {
            descriptor->get_ScriptName(name.ReleaseAndGetAddressOf());
            descriptor->get_String(defined.ReleaseAndGetAddressOf());
        }
        // Clearing first keeps names from an earlier String from being declared again when the
        // script is regenerated.
        variables_.RemoveAll();
        KVBCollectVariablesW(defined.Get(), variables_);
        KVBDeclareTreeVariables(engine, name.Get(), variables_);

        const std::string k = vlm::WideToAnsi(name.View());
        const KVBTextConditionArgument source =
            KVBTextConditionSource(source_, vlm::WideToAnsi(sourceName_.View()));
        if (!source.declaration.empty())
            engine->put_Variable(KVBBstrText(source.declaration).Get());
        // With the name "Cond1" and an argument A this gives "var Cond1_Retval = Cond1.Check(A);".
        const std::string fragment = "var " + k + "_Retval = " + k + ".Check(" + source.argument + ");";
        engine->put_Code(KVBBstrText(fragment).Get());
        return RegisterScriptItem(engine);
    });
}

HRESULT CKVBTextCondition::Check(VARIANT value, LONG* result) {
    return vlm::InterfaceCall(errors, [&] {
        if (!result)
            return E_POINTER;
        // The log and the cache are members passed by address, so what they hold can carry over
        // from one check to the next.
        const bool held = KVBTextConditionCheck(Descriptor(), Debugger(), variables_, value, &regexpLimitLog_,
                                                &regexpCache_);
        *result = held ? 1 : 0;
        return S_OK;
    });
}
