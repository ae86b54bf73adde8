/*
 * Gives a new header filter its default Flags and names, and builds the one-line script that runs
 * its check. The header name is written into the script itself, while the search text is left to
 * the named script object's Check.
 */
#include "filters/CustomHeaderFilter.h"

#include "framework/variables/ScriptString.h"

HRESULT CKVBCustomHeaderFilter::SetupDescriptor(IKVBComponent* descriptor) {
    if (!descriptor)
        return E_POINTER;
    descriptor->put_Flags(kFieldNumber);
    return KVBSetDescriptorDefaults(descriptor, "Header Field Filter", "HeaderFieldFilter",
                                    KVBCategoryFilters, 0, 1);
}

HRESULT CKVBCustomHeaderFilter::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall(errors, [&] {
        if (!engine)
            return E_POINTER;
        vlm::Bstr name;
        if (Descriptor())
            Descriptor()->get_ScriptName(name.ReleaseAndGetAddressOf());
        // The name is converted to ANSI for KVBScriptStringLiteral, which works on narrow text,
        // and the finished literal is widened again for the script.
        const std::u16string fragment =
            u"Retval = " + std::u16string(name.View()) + u".Check($_vlm_globals,message.Header(" +
            vlm::AnsiToWide(KVBScriptStringLiteral(vlm::WideToAnsi(customString_.View()))) + u"));";
        engine->put_Code(vlm::Bstr(fragment).Get());
        return RegisterScriptItem(engine);
    });
}
