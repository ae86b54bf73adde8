/*
 * Supplies the account filter's descriptor defaults, its line of script and its settings sheet.
 * The descriptor ties them together: its script name goes into the generated call, and its string
 * holds the account that the sheet edits. Script generation and configuration both run inside
 * InterfaceCall with one shared error source.
 */
#include "filters/AccountFilter.h"

#include "filters/AccountFilterConfigDialog.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"

namespace {
const vlm::ErrorSource kSource(u"AccountFilter", IKVBUserInterface::iid);
} // namespace

HRESULT CKVBAccountFilter::SetupDescriptor(IKVBComponent* descriptor) {
    if (!descriptor)
        return E_POINTER;
    descriptor->put_Flags(kFieldNumber);
    return KVBSetDescriptorDefaults(descriptor, "Account Filter", "AccountFilter", KVBCategoryFilters, 0, 1);
}

HRESULT CKVBAccountFilter::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall(kSource, [&] {
        if (!engine)
            return E_POINTER;
        vlm::Bstr name;
        if (Descriptor())
            Descriptor()->get_ScriptName(name.ReleaseAndGetAddressOf());
        // A script name of Filter1 gives "Retval = Filter1.Check($_vlm_globals,message.Account);".
        const std::u16string fragment =
            u"Retval = " + std::u16string(name.View()) + u".Check($_vlm_globals,message.Account);";
        engine->put_Code(vlm::Bstr(fragment).Get());
        return RegisterScriptItem(engine);
    });
}

HRESULT CKVBAccountFilter::Configure(IUnknown*, LONG* flags) {
    return vlm::InterfaceCall(kSource, [&] {
        if (!Descriptor())
            return S_OK;
        CKVBAccountFilterConfigDialog page;
        vlm::Bstr account;
        Descriptor()->get_String(account.ReleaseAndGetAddressOf());
        page.account = vlm::WideToAnsi(account.View());
        // The sheet gets no descriptor, so the account is loaded before it and stored after it by
        // hand.
        CKVBPropertySheet sheet("Account Filter", flags ? *flags : 0, nullptr, nullptr);
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&page);
        // A local result decides about storing even when the caller passes no flags word.
        LONG result = 0;
        KVBRunConfigurationSheet(sheet, &result);
        if (result == 1)
            Descriptor()->put_String(KVBBstrText(page.account).Get());
        if (flags)
            *flags = result;
        return S_OK;
    });
}
