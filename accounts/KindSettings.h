// One account kind's sheet over its pages: the kind's settings (custom properties and Flags bits)
// bound to page members by a table, loaded before the sheet runs and stored after OK.
//
// Loading creates a missing custom property with its default (empty text, number 0), so opening a
// sheet adds the kind's keys even when it is cancelled. A stored text that is no text, or a number
// that is no number, reads as the default.
#pragma once

#include "accounts/BrokerConfigPage.h"
#include "accounts/MailGeneralPage.h"
#include "accounts/ProcessingConfigPage.h"
#include "accounts/SchedulerConfigPage.h"
#include "framework/interfaces/AccountInterface.h"
#include "platform/ui/PropertyPage.h"

#include <span>
#include <string>
#include <vector>

std::string KVBLoadTextSetting(IKVBPropertyArray* properties, const char* key);
LONG KVBLoadNumberSetting(IKVBPropertyArray* properties, const char* key);
// E_OUTOFMEMORY when the text cannot be made, else S_OK.
HRESULT KVBStoreTextSetting(IKVBPropertyArray* properties, const char* key, const std::string& text);
void KVBStoreNumberSetting(IKVBPropertyArray* properties, const char* key, LONG number);

// A custom property and the page member that edits it: text or number (the other is null).
template <class Pages> struct KVBSettingRow {
    const char* key;
    std::string& (*text)(Pages&);
    LONG& (*number)(Pages&);
};

// A Flags bit and the check box member that sets it.
template <class Pages> struct KVBFlagRow {
    LONG bit;
    BOOL& (*check)(Pages&);
};

// What every kind's pages share; a kind's Pages derives from it and adds its own pages, the order of
// its tabs and, where it needs them, the two hooks.
struct KVBKindPages {
    KVBKindPages(const KVBMailGeneralIds& generalIds, const KVBBrokerConfigIds& brokerIds,
                 const KVBProcessingConfigIds& processingIds, const KVBSchedulerConfigIds& schedulerIds)
        : general(generalIds), broker(brokerIds), processing(processingIds), scheduler(schedulerIds) {}

    // After the table's values are loaded, before the sheet runs.
    void Opened() {}
    // After OK, before anything is stored: a failure stores nothing.
    HRESULT Closed() { return S_OK; }

    CKVBMailGeneralPage general;
    CKVBBrokerConfigBase broker;
    CKVBProcessingConfigBase processing;
    CKVBSchedulerConfigBase scheduler;
};

template <class Pages> struct KVBKindForm {
    const CLSID* clsid;
    // The Flags bits the sheet owns: cleared on OK before its pages set theirs.
    LONG sheetMask;
    LONG loginBit;
    std::span<const KVBSettingRow<Pages>> settings;
    std::span<const KVBFlagRow<Pages>> flags;
};

// The kind's sheet, captioned with its caption, with Help and without Apply, over pages in order:
// IDOK or IDCANCEL.
INT_PTR KVBRunSheetPages(const CLSID& kind, const std::vector<vlm::ui::PropertyPage*>& pages);

// The sheet over Pages, its tabs in Pages::InOrder(). applied: OK was pressed and the values
// stored. The first failing store's result (the values stored before it kept), else S_OK.
template <class Pages>
HRESULT KVBRunKindSheet(IKVBUser* account, const KVBKindForm<Pages>& form, bool& applied) {
    applied = false;
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    if (!properties)
        return E_UNEXPECTED;
    Pages pages;
    LONG flags = 0;
    account->get_Flags(&flags);
    KVBLoadMailGeneralPage(pages.general, account);
    KVBLoadBrokerPage(pages.broker, account, form.loginBit);
    for (const KVBSettingRow<Pages>& row : form.settings) {
        if (row.text)
            row.text(pages) = KVBLoadTextSetting(properties.Get(), row.key);
        else
            row.number(pages) = KVBLoadNumberSetting(properties.Get(), row.key);
    }
    for (const KVBFlagRow<Pages>& row : form.flags)
        row.check(pages) = (flags & row.bit) != 0 ? TRUE : FALSE;
    KVBLoadProcessingPage(pages.processing, properties.Get());
    KVBLoadSchedulerPage(pages.scheduler, account);
    pages.Opened();

    if (KVBRunSheetPages(*form.clsid, pages.InOrder()) != IDOK)
        return S_OK;
    HRESULT hr = pages.Closed();
    if (FAILED(hr))
        return hr;
    flags &= ~form.sheetMask;
    hr = KVBStoreMailGeneralPage(pages.general, account, flags);
    for (const KVBSettingRow<Pages>& row : form.settings) {
        if (!row.text)
            KVBStoreNumberSetting(properties.Get(), row.key, row.number(pages));
        else if (SUCCEEDED(hr))
            hr = KVBStoreTextSetting(properties.Get(), row.key, row.text(pages));
    }
    for (const KVBFlagRow<Pages>& row : form.flags)
        if (row.check(pages) == 1)
            flags |= row.bit;
    if (const HRESULT stored = KVBStoreBrokerPage(pages.broker, account, form.loginBit, flags); SUCCEEDED(hr))
        hr = stored;
    KVBStoreProcessingPage(pages.processing, properties.Get());
    KVBStoreSchedulerPage(pages.scheduler, account, flags);
    account->put_Flags(flags);
    applied = SUCCEEDED(hr);
    return hr;
}
