#include "filters/TextCondition.h"

#include "filters/TextConditionConfigDialog.h"
#include "filters/TextConditionScript.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <string>

namespace {
constexpr vlm::ErrorSource kErrorSource{u"SimpleCondition", IKVBCondition::iid};
constexpr const char* kCaption = "Simple Condition";
} // namespace

HRESULT CKVBTextCondition::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, kCaption, "SimpleCondition", kCategory, 0, 1);
}

HRESULT CKVBTextCondition::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall(kErrorSource, [&] {
        if (!engine)
            return E_POINTER;
        vlm::Bstr name;
        vlm::Bstr defined;
        if (IKVBComponent* descriptor = Descriptor()) {
            descriptor->get_ScriptName(name.ReleaseAndGetAddressOf());
            descriptor->get_String(defined.ReleaseAndGetAddressOf());
        }
        variables_.RemoveAll();
        KVBCollectVariablesW(defined.Get(), variables_);
        KVBDeclareTreeVariables(engine, name.Get(), variables_);

        const std::string k = vlm::WideToAnsi(name.View());
        const KVBTextConditionArgument source =
            KVBTextConditionSource(source_, vlm::WideToAnsi(sourceName_.View()));
        if (!source.declaration.empty())
            engine->put_Variable(KVBBstrText(source.declaration).Get());
        const std::string fragment = "var " + k + "_Retval = " + k + ".Check(" + source.argument + ");";
        engine->put_Code(KVBBstrText(fragment).Get());
        return RegisterScriptItem(engine);
    });
}

HRESULT CKVBTextCondition::Check(VARIANT value, LONG* result) {
    return vlm::InterfaceCall(kErrorSource, [&] {
        if (!result)
            return E_POINTER;
        const bool held = KVBTextConditionCheck(Descriptor(), Debugger(), variables_, value, &regexpLimitLog_,
                                                &regexpCache_);
        *result = held ? 1 : 0;
        return S_OK;
    });
}

HRESULT CKVBTextCondition::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(kErrorSource, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        CKVBPropertySheet sheet(kCaption, flags ? *flags : 0, descriptor, context);

        CKVBTextConditionConfigDialog page;
        page.source = source_;
        page.sourceName = vlm::WideToAnsi(sourceName_.View());
        descriptor->get_Flags(&page.flags);
        vlm::Bstr text;
        descriptor->get_String(text.ReleaseAndGetAddressOf());
        page.text = vlm::WideToAnsi(text.View());
        vlm::Variant word(0);
        const LONG wordId = get_CustomProperty(properties.Get(), kKVBRegexpFlagsName, word.Get());
        page.regexpFlags = SUCCEEDED(word.ChangeType(VT_I4)) ? word->lVal : 0;

        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            put_SourceName(KVBBstrText(page.sourceName).Get());
            put_Source(page.source);
            descriptor->put_Flags(page.flags);
            descriptor->put_String(KVBBstrText(page.text).Get());
            if (properties)
                properties->put_ItemByID(wordId, *vlm::Variant(page.regexpFlags));
        });
    });
}
