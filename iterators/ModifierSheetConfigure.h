// KVBConfigureModifierSheet: Configure of the Line and Block Modifiers over their page (Page, a
// CKVBModifierPage with the two option words of CKVBDialogWith2Regexp).
//
// The sheet (caption; OK enabled by bit 0 of *flags; resizable when asked, remembering its size) shows
// the page filled from the descriptor's Flags and String, the modifier's Source, SourceName, StartText
// and EndText, and the custom properties "StartRegexpFlags" and "EndRegexpFlags" (created as long 0
// when missing, whatever the ending). After OK all of them take the page's values and *flags becomes
// 1; a "Custom Variable" name is cut to a script identifier, as it is written into the rule script.
// Otherwise *flags becomes 0 and nothing else changes. S_OK either way; nothing without a descriptor.
#pragma once

#include "framework/layers/KindInterfaces.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "parsers/SourceList.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <string>

namespace vlm {
// A custom property read as a long (created as 0 when missing); its id, to write it back.
LONG ReadOptionWord(IKVBPropertyArray* properties, const char* name, LONG& word);
std::string ModifierSetting(IKVBModifier* modifier, HRESULT (IKVBModifier::*get)(BSTR*));
void PutModifierSetting(IKVBModifier* modifier, HRESULT (IKVBModifier::*put)(BSTR), const std::string& text);
} // namespace vlm

struct KVBModifierSheet {
    const char* caption;
    bool resizable;
    bool hasHelp;
};

template <class Page>
HRESULT KVBConfigureModifierSheet(IKVBModifier* modifier, IKVBComponent* descriptor,
                                  const KVBModifierSheet& kind, IUnknown* context, LONG* flags) {
    if (!descriptor)
        return S_OK;
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    CKVBPropertySheet sheet(kind.caption, flags ? *flags : 0, descriptor, context);
    sheet.SetResizable(kind.resizable);

    Page page;
    descriptor->get_Flags(&page.flags);
    vlm::Bstr text;
    descriptor->get_String(text.ReleaseAndGetAddressOf());
    page.text = vlm::WideToAnsi(text.View());
    const LONG startId = vlm::ReadOptionWord(properties.Get(), "StartRegexpFlags", page.startRegexpFlags);
    const LONG endId = vlm::ReadOptionWord(properties.Get(), "EndRegexpFlags", page.endRegexpFlags);
    modifier->get_Source(&page.source);
    page.sourceName = vlm::ModifierSetting(modifier, &IKVBModifier::get_SourceName);
    page.startText = vlm::ModifierSetting(modifier, &IKVBModifier::get_StartText);
    page.endText = vlm::ModifierSetting(modifier, &IKVBModifier::get_EndText);
    if (kind.hasHelp)
        page.PageFlags() |= vlm::ui::PSP_HASHELP;

    sheet.AddPage(&page);
    const bool applied = sheet.DoModal() == IDOK;
    if (applied) {
        modifier->put_Source(page.source);
        vlm::PutModifierSetting(modifier, &IKVBModifier::put_SourceName,
                                KVBStoredSourceName(page.source, page.sourceName));
        vlm::PutModifierSetting(modifier, &IKVBModifier::put_EndText, page.endText);
        vlm::PutModifierSetting(modifier, &IKVBModifier::put_StartText, page.startText);
        descriptor->put_Flags(page.flags);
        descriptor->put_String(KVBBstrText(page.text).Get());
        if (properties) {
            properties->put_ItemByID(startId, *vlm::Variant(page.startRegexpFlags));
            properties->put_ItemByID(endId, *vlm::Variant(page.endRegexpFlags));
        }
    }
    if (flags)
        *flags = applied ? 1 : 0;
    return S_OK;
}
