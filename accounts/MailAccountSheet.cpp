/*
 * Edits one POP3 or IMAP account in a modal property sheet. The page objects are locals that are
 * filled from the account and its custom properties before DoModal and read back after OK, so
 * nothing reaches the account through the sheet's store steps on Cancel. Flags is gathered in a
 * local copy that the general and scheduler stores receive, and it is put back near the end. Text
 * stores stop at the first failure, whose result is returned.
 */
#include "accounts/MailAccountSheet.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "accounts/ImapFoldersPage.h"
#include "accounts/MailConnectionPage.h"
#include "accounts/MailGeneralPage.h"
#include "accounts/ProcessingConfigPage.h"
#include "accounts/SchedulerConfigPage.h"
#include "framework/persistence/CustomProperty.h"
#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"
#include "platform/ui/PropertySheet.h"
#include "platform/win32/CodePage.h"

#include <optional>

namespace {

// The variant starts as 0, so a property that the call leaves untouched reads as 0, as does one
// that will not convert to VT_I4.
LONG ReadNumber(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant stored(0);
    get_CustomProperty(properties, name, stored.Get());
    return SUCCEEDED(stored.ChangeType(VT_I4)) ? stored->lVal : 0;
}

std::string ReadText(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant stored(u"");
    get_CustomProperty(properties, name, stored.Get());
    if (FAILED(stored.ChangeType(VT_BSTR)) || !stored->bstrVal)
        return {};
    return vlm::WideToAnsi(std::u16string_view(stored->bstrVal));
}

void WriteNumber(IKVBPropertyArray* properties, const char* name, LONG value) {
    vlm::Variant number(static_cast<int32_t>(value));
    put_CustomProperty(properties, name, number.Get());
}

// The variant is checked before the store, so a failed allocation returns E_OUTOFMEMORY and leaves
// the stored property as it was.
HRESULT WriteText(IKVBPropertyArray* properties, const char* name, const std::string& value) {
    vlm::Variant text(std::u16string_view(vlm::AnsiToWide(value)));
    if (text->vt != VT_BSTR || !text->bstrVal)
        return E_OUTOFMEMORY;
    put_CustomProperty(properties, name, text.Get());
    return S_OK;
}

// A pointer to member picks the getter, so one helper serves Account, Password, Server and Dialup.
std::string Text(IKVBUser* account, HRESULT (IKVBUser::*getter)(BSTR*)) {
    vlm::Bstr text;
    (account->*getter)(text.ReleaseAndGetAddressOf());
    return vlm::WideToAnsi(text.View());
}

// A null wide string means that the allocation failed. The setter is then not called and the
// account keeps its old text.
HRESULT PutText(IKVBUser* account, HRESULT (IKVBUser::*setter)(BSTR), const std::string& text) {
    const vlm::Bstr wide(vlm::AnsiToWide(text));
    if (!wide.Get())
        return E_OUTOFMEMORY;
    return (account->*setter)(wide.Get());
}

// Starting from 0 gives a defined result when the getter fails without writing.
LONG Number(IKVBUser* account, HRESULT (IKVBUser::*getter)(LONG*)) {
    LONG value = 0;
    (account->*getter)(&value);
    return value;
}

} // namespace

HRESULT KVBRunMailAccountSheet(IKVBUser* account, bool imap, const std::vector<std::string>& dialupEntries,
                               bool& applied) {
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    if (!properties)
        return E_UNEXPECTED;

    const KVBAccountKind& kind =
        kKVBAccountKinds[KVBAccountKindIndex(imap ? CLSID_KVBIMAPAccount : CLSID_KVBUser)];
    vlm::ui::PropertySheet sheet(kind.caption);
    sheet.SheetFlags() |= vlm::ui::PSH_NOAPPLYNOW | vlm::ui::PSH_HASHELP;

    CKVBMailGeneralPage general(imap ? kKVBIMAPGeneralPageIds : kKVBUserConfigGeneralIds);
    KVBLoadMailGeneralPage(general, account);
    sheet.AddPage(&general);

    // Built ahead of the server page, which takes it as an argument, and so also destroyed after
    // it. Its AddPage call comes last because the order of those calls sets the order of the tabs.
    CKVBMailAdvancedPage advanced(imap ? kKVBIMAPAdvancedPageIds : kKVBUserConfigAdvancedIds);
    advanced.timeout = Number(account, &IKVBUser::get_Timeout);
    advanced.port = Number(account, &IKVBUser::get_Port);

    CKVBMailServerPage server(imap ? kKVBIMAPServerPageIds : kKVBUserConfigPOP3Ids, advanced);
    server.login = Text(account, &IKVBUser::get_Account);
    server.password = Text(account, &IKVBUser::get_Password);
    server.server = Text(account, &IKVBUser::get_Server);
    sheet.AddPage(&server);

    CKVBMailConnectionPage connection(imap);
    connection.connected = ReadNumber(properties.Get(), "IsConnected");
    connection.dialup = Text(account, &IKVBUser::get_Dialup);
    connection.systemEntries = dialupEntries;
    sheet.AddPage(&connection);

    // Declared outside the branch because the page must outlive DoModal and still be there for the
    // store. For POP3 it stays empty, which is what the later test of folders relies on.
    std::optional<CKVBIMAPFoldersPage> folders;
    if (imap) {
        folders.emplace(server);
        folders->checkFolder = ReadNumber(properties.Get(), "CheckFolder");
        folders->checkSubFolders = ReadNumber(properties.Get(), "CheckSubFolders");
        folders->folder = ReadText(properties.Get(), "IMAPFolder");
        sheet.AddPage(&*folders);
    }

    CKVBProcessingConfigBase processing(imap ? kKVBIMAPProcessingPageIds : kKVBUserProcessingConfigIds);
    KVBLoadProcessingPage(processing, properties.Get());
    sheet.AddPage(&processing);
    CKVBSchedulerConfigBase scheduler(imap ? kKVBIMAPSchedulerPageIds : kKVBUserConfigSchedulerIds);
    KVBLoadSchedulerPage(scheduler, account);
    sheet.AddPage(&scheduler);
    sheet.AddPage(&advanced);

    applied = sheet.DoModal() == IDOK;
    if (!applied)
        return S_OK;

    // Bits outside the kind's mask survive: for POP3, 0x10201 & ~0x27F leaves 0x10000. The page
    // stores can then simply OR their bits in.
    LONG flags = Number(account, &IKVBUser::get_Flags) & ~(imap ? kKVBImapSheetMask : kKVBPop3SheetMask);
    HRESULT hr = KVBStoreMailGeneralPage(general, account, flags);
    // Once hr holds a failure the remaining setters are skipped, so the first error is the one
    // returned.
    for (const auto& [setter, text] : {std::pair{&IKVBUser::put_Account, &server.login},
                                       std::pair{&IKVBUser::put_Password, &server.password},
                                       std::pair{&IKVBUser::put_Server, &server.server}})
        if (SUCCEEDED(hr))
            hr = PutText(account, setter, *text);
    // The numbers need no allocation and are stored whatever hr holds.
    account->put_Port(advanced.port);
    account->put_Timeout(advanced.timeout);
    WriteNumber(properties.Get(), "IsConnected", connection.connected);
    if (SUCCEEDED(hr))
        hr = PutText(account, &IKVBUser::put_Dialup, connection.dialup);
    if (folders) {
        WriteNumber(properties.Get(), "CheckFolder", folders->checkFolder);
        WriteNumber(properties.Get(), "CheckSubFolders", folders->checkSubFolders);
        if (SUCCEEDED(hr))
            hr = WriteText(properties.Get(), "IMAPFolder", folders->folder);
    }
    KVBStoreSchedulerPage(scheduler, account, flags);
    KVBStoreProcessingPage(processing, properties.Get());
    // Flags must be put after the general and scheduler stores, since both are handed the local
    // copy. An earlier put would miss bits they add.
    account->put_Flags(flags);
    // A failed store clears applied although OK was pressed, so true means both OK and a
    // successful hr.
    if (FAILED(hr))
        applied = false;
    return hr;
}
