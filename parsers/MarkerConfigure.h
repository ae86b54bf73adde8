// KVBConfigureMarkerComponent: Configure of a component whose page is a CKVBMarkerPage with the two
// regular-expression words (CKVBDialogWith2Regexp): T is the component class (get_ and put_ of Name,
// Source, SourceName and StringEnd, and of Number when the page shows an iteration variable).
//
// Without a descriptor nothing happens and *flags stays. Otherwise the sheet (OK enabled by bit 0 of
// *flags) shows the page filled from the component, the descriptor's Flags and String and the words
// "StartRegexpFlags" and "EndRegexpFlags" (a missing one is created as 0). After OK, in this order:
// Source, SourceName, StringEnd, Name and Number (each carrying its variable group to the new name),
// Flags, String and both words; *flags becomes 1. Cancel changes nothing and gives 0. S_OK either way.
//
// Names go into the rule's script, so the variable names, and the source name of a custom variable
// source, are reduced to identifiers (KVBVariableIdentifier) before they are stored.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/layers/VariableGroupMoves.h"
#include "framework/search/BlockPattern.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "parsers/MarkerPage.h"
#include "parsers/SourceList.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <vector>

struct KVBMarkerSheetStyle {
    const char* caption;
    bool resizable;
};

template <class T, class Page>
HRESULT KVBConfigureMarkerComponent(T& component, Page& page, const KVBMarkerSheetStyle& style,
                                    IUnknown* context, LONG* flags) {
    IKVBComponent* descriptor = component.Descriptor();
    if (!descriptor)
        return S_OK;
    constexpr bool withNumber = requires(T & c, BSTR * text) {
        c.get_Number(text);
    };
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    CKVBBlockPattern patterns(properties.Get(), false, false, false);
    CKVBPropertySheet sheet(style.caption, flags ? *flags : 0, descriptor, context);
    sheet.SetResizable(style.resizable);

    const auto text = [](auto getter) {
        vlm::Bstr value;
        getter(value.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(value.View());
    };
    descriptor->get_Flags(&page.flags);
    page.startText = text([&](BSTR* out) { return descriptor->get_String(out); });
    component.get_Source(&page.source);
    page.sourceName = text([&](BSTR* out) { return component.get_SourceName(out); });
    page.endText = text([&](BSTR* out) { return component.get_StringEnd(out); });
    const std::string oldName = text([&](BSTR* out) { return component.get_Name(out); });
    page.name = oldName;
    std::string oldNumber;
    if constexpr (withNumber) {
        oldNumber = text([&](BSTR* out) { return component.get_Number(out); });
        page.number = oldNumber;
    }
    page.startRegexpFlags = patterns.Start().ReadFlags();
    page.endRegexpFlags = patterns.End().ReadFlags();

    sheet.AddPage(&page);
    const bool applied = sheet.DoModal() == IDOK;
    if (applied) {
        const auto put = [](auto setter, const std::string& value) { setter(KVBBstrText(value).Get()); };
        component.put_Source(page.source);
        put([&](BSTR value) { return component.put_SourceName(value); },
            KVBStoredSourceName(page.source, page.sourceName));
        put([&](BSTR value) { return component.put_StringEnd(value); }, page.endText);
        const std::string name = KVBVariableIdentifier(page.name);
        std::vector<std::string> oldNames{oldName};
        std::vector<KVBVariableRow> rows{{name, page.name, oldName}};
        std::string number;
        if constexpr (withNumber) {
            number = KVBVariableIdentifier(page.number);
            oldNames.push_back(oldNumber);
            rows.push_back({number, page.number, oldNumber});
        }
        KVBMoveVariableGroups(descriptor, oldNames, rows,
                              [&](const std::string& text) { return page.FindVariableGroup(text); });
        put([&](BSTR value) { return component.put_Name(value); }, name);
        if constexpr (withNumber)
            put([&](BSTR value) { return component.put_Number(value); }, number);
        descriptor->put_Flags(page.flags);
        put([&](BSTR value) { return descriptor->put_String(value); }, page.startText);
        patterns.Start().WriteFlags(page.startRegexpFlags);
        patterns.End().WriteFlags(page.endRegexpFlags);
    }
    if (flags)
        *flags = applied ? 1 : 0;
    return S_OK;
}
