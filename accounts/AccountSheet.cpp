#include "accounts/AccountSheet.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "accounts/AccountPageValues.h"
#include "accounts/BrokerConfigPage.h"
#include "accounts/DialupEntries.h"
#include "accounts/LocalStoreSheets.h"
#include "accounts/MAPIFilesPage.h"
#include "accounts/MailAccountSheet.h"
#include "accounts/ProcessingConfigPage.h"
#include "accounts/SchedulerConfigPage.h"
#include "platform/ui/PropertySheet.h"

#include <iterator>
#include <optional>

namespace {

// A kind's shared pages: their rows of ids and the kind's login bit of Flags.
struct KindSheet {
    const CLSID* clsid;
    const KVBBrokerConfigIds* broker;
    LONG loginBit;
    const KVBProcessingConfigIds& processing;
    const KVBSchedulerConfigIds& scheduler;
};

// The POP3 and IMAP kinds have sheets of their own (MailAccountSheet.h).
constexpr KindSheet kKindSheets[] = {
    {&CLSID_KVBUnixAccount, &kKVBUnixLoginConfigIds, kKVBUnixBrokerLogin, kKVBUnixAccountProcessingConfigIds,
     kKVBUnixSchedulerConfigIds},
    {&CLSID_KVBRFC822Account, &kKVBRFC822ServerConfigIds, kKVBRfc822BrokerLogin,
     kKVBRFC822ProcessingConfigIds, kKVBRFC822SchedulerConfigIds},
    {&CLSID_KVBEudoraAccount, &kKVBEudoraAccountLoginIds, kKVBAccountBrokerLogin,
     kKVBEudoraAccountProcessingIds, kKVBEudoraAccountSchedulerIds},
    {&CLSID_KVBOE56Account, &kKVBOE56LoginConfigIds, kKVBAccountBrokerLogin, kKVBOE56ProcessingConfigIds,
     kKVBOE56SchedulerConfigIds},
    {&CLSID_KVBMAPIAccount, &kKVBMAPILoginConfigIds, kKVBAccountBrokerLogin, kKVBMAPIProcessingConfigIds,
     kKVBMAPISchedulerConfigIds},
    {&CLSID_KVBSimpleMAPI, &kKVBSimpleMAPIConfigServerIds, kKVBAccountBrokerLogin,
     kKVBSimpleMAPIConfigProcessingIds, kKVBSimpleMAPIConfigSchedulerIds},
};

static_assert([] {
    for (const KindSheet& sheet : kKindSheets)
        if (KVBAccountKindIndex(*sheet.clsid) == std::size(kKVBAccountKinds))
            return false;
    return true;
}());

const KindSheet* SheetOf(REFCLSID kind) {
    for (const KindSheet& sheet : kKindSheets)
        if (*sheet.clsid == kind)
            return &sheet;
    return nullptr;
}

HRESULT RunSheet(IKVBUser* account, const KindSheet& kind, const char* caption, bool& applied) {
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());

    vlm::ui::PropertySheet sheet(caption);
    sheet.SheetFlags() |= vlm::ui::PSH_NOAPPLYNOW | vlm::ui::PSH_HASHELP;
    std::optional<CKVBBrokerConfigBase> broker;
    if (kind.broker) {
        broker.emplace(*kind.broker);
        KVBLoadBrokerPage(*broker, account, kind.loginBit);
        sheet.AddPage(&*broker);
    }
    // The MAPI kind's folder, chosen in the MAPI folder dialog.
    std::optional<CKVBMAPIFilesConfig> mapiFolder;
    if (*kind.clsid == CLSID_KVBMAPIAccount) {
        mapiFolder.emplace();
        KVBLoadMAPIFilesPage(*mapiFolder, account, properties.Get());
        sheet.AddPage(&*mapiFolder);
    }
    CKVBProcessingConfigBase processing(kind.processing);
    KVBLoadProcessingPage(processing, properties.Get());
    sheet.AddPage(&processing);
    CKVBSchedulerConfigBase scheduler(kind.scheduler);
    KVBLoadSchedulerPage(scheduler, account);
    sheet.AddPage(&scheduler);

    applied = sheet.DoModal() == IDOK;
    if (!applied)
        return S_OK;
    // Only the bits of the pages shown are rebuilt: the kind's own settings (General, Files) keep
    // theirs while their pages are not part of the sheet.
    LONG flags = 0;
    account->get_Flags(&flags);
    flags &= ~KVB_SCHEDULE_MODE_MASK;
    if (broker) {
        flags &= ~kind.loginBit;
        if (const HRESULT hr = KVBStoreBrokerPage(*broker, account, kind.loginBit, flags); FAILED(hr)) {
            applied = false;
            return hr;
        }
    }
    if (mapiFolder)
        KVBStoreMAPIFilesPage(*mapiFolder, properties.Get());
    KVBStoreProcessingPage(processing, properties.Get());
    KVBStoreSchedulerPage(scheduler, account, flags);
    account->put_Flags(flags);
    return S_OK;
}

} // namespace

HRESULT KVBConfigureAccount(IKVBUser* account, REFCLSID kind, LONG* flags) {
    bool applied = false;
    HRESULT hr = S_OK;
    if (account && (kind == CLSID_KVBUser || kind == CLSID_KVBIMAPAccount))
        hr = KVBRunMailAccountSheet(account, kind == CLSID_KVBIMAPAccount, KVBSystemDialupEntries(), applied);
    else if (account && kind == CLSID_KVBUnixAccount)
        hr = KVBRunUnixSheet(account, applied);
    else if (account && kind == CLSID_KVBRFC822Account)
        hr = KVBRunRFC822Sheet(account, applied);
    else if (account && kind == CLSID_KVBEudoraAccount)
        hr = KVBRunEudoraSheet(account, applied);
    else if (account && kind == CLSID_KVBOE56Account)
        hr = KVBRunOutlookExpressSheet(account, applied);
    else if (const KindSheet* sheet = SheetOf(kind); sheet && account)
        hr = RunSheet(account, *sheet, kKVBAccountKinds[KVBAccountKindIndex(kind)].caption, applied);
    if (flags)
        *flags = applied ? 1 : 0;
    return hr;
}
