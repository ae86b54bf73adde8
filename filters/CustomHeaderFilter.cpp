#include "filters/CustomHeaderFilter.h"

#include "filters/CustomHeaderFilterConfigDialog.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ScriptString.h"
#include "platform/win32/CodePage.h"

namespace {
const vlm::ErrorSource kCustomHeaderSource(u"CustomHeaderFilter", IKVBUserInterface::iid);
} // namespace

HRESULT CKVBCustomHeaderFilter::SetupDescriptor(IKVBComponent* descriptor) {
    if (!descriptor)
        return E_POINTER;
    descriptor->put_Flags(kFieldNumber);
    return KVBSetDescriptorDefaults(descriptor, "Header Field Filter", "HeaderFieldFilter",
                                    KVBCategoryFilters, 0, 1);
}

HRESULT CKVBCustomHeaderFilter::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall(kCustomHeaderSource, [&] {
        if (!engine)
            return E_POINTER;
        vlm::Bstr name;
        if (Descriptor())
            Descriptor()->get_ScriptName(name.ReleaseAndGetAddressOf());
        const std::u16string fragment =
            u"Retval = " + std::u16string(name.View()) + u".Check($_vlm_globals,message.Header(" +
            vlm::AnsiToWide(KVBScriptStringLiteral(vlm::WideToAnsi(customString_.View()))) + u"));";
        engine->put_Code(vlm::Bstr(fragment).Get());
        return RegisterScriptItem(engine);
    });
}

HRESULT CKVBCustomHeaderFilter::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(kCustomHeaderSource, [&] {
        if (!Descriptor())
            return S_OK;
        CCustomHeaderFilterConfigDialog page;
        page.headerName = vlm::WideToAnsi(customString_.View());
        LONG result = flags ? *flags : 0;
        KVBRunLineFilterSheet("Header Field Filter", Descriptor(), context, &result, page, page.regexpFlags);
        if (result == 1)
            put_CustomString(KVBBstrText(page.headerName).Get());
        if (flags)
            *flags = result;
        return S_OK;
    });
}
