/*
 * Describes the MAPI and Simple MAPI sheets as page structs, setting tables and flag tables, and
 * runs them through the shared sheet runner. The profile password takes a path of its own: the
 * settings carry storedPassword, Opened derives the visible password from it, and Closed seals the
 * visible one back into storedPassword. Opened therefore needs the settings loaded, and Closed has
 * to finish before they are written.
 */
#include "accounts/MAPISheets.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "accounts/KindSettings.h"
#include "accounts/MAPIClientPage.h"
#include "accounts/MAPIFilesPage.h"

namespace {

// The profile password the page shows, sealed for storing.
HRESULT SealShownPassword(CKVBMAPIClientPage& page) {
    // Sealing goes into a local string, so a failure leaves storedPassword as it was. The sealing
    // function returns an error line, and an empty one means success.
    std::string sealed;
    if (!KVBSealProfilePassword(page.storedPassword, page.password, sealed).empty())
        return E_FAIL;
    page.storedPassword = std::move(sealed);
    return S_OK;
}

// The profile password is opened for the page before the sheet runs and sealed again after OK.
struct MapiPages : KVBKindPages {
    MapiPages()
        : KVBKindPages(kKVBMAPIGeneralConfigIds, kKVBMAPILoginConfigIds, kKVBMAPIProcessingConfigIds,
                       kKVBMAPISchedulerConfigIds) {}
    std::vector<vlm::ui::PropertyPage*> InOrder() {
        return {&general, &broker, &client, &folder, &processing, &scheduler};
    }
    void Opened() { client.password = KVBOpenProfilePassword(client.storedPassword); }
    HRESULT Closed() { return SealShownPassword(client); }

    // client must be declared before folder: members are built in declaration order and destroyed
    // in reverse, so the reference that folder keeps is valid for its whole life. A copy of this
    // struct would have a folder still referring to the first object's client.
    CKVBMAPIClientPage client{kKVBMAPIAdvancedConfigIds};
    CKVBMAPIFilesConfig folder{client};
};

// The "ProfilePassword" row names storedPassword and not password. Binding it to the edit's member
// would store the text as typed, without sealing.
constexpr KVBSettingRow<MapiPages> kMapiSettings[] = {
    {"ClientName", +[](MapiPages& p) -> std::string& { return p.client.clientName; }, nullptr},
    {"ClientDLL", +[](MapiPages& p) -> std::string& { return p.client.clientLibrary; }, nullptr},
    {"ProfileName", +[](MapiPages& p) -> std::string& { return p.client.profileName; }, nullptr},
    {"ProfilePassword", +[](MapiPages& p) -> std::string& { return p.client.storedPassword; }, nullptr},
    {"ProfileDomain", +[](MapiPages& p) -> std::string& { return p.client.domain; }, nullptr},
    {"MAPIStorage", +[](MapiPages& p) -> std::string& { return p.folder.storage; }, nullptr},
    {"MAPIStorageID", +[](MapiPages& p) -> std::string& { return p.folder.storageId; }, nullptr},
    {"MAPIFolder", +[](MapiPages& p) -> std::string& { return p.folder.folder; }, nullptr},
    {"MAPIFolderID", +[](MapiPages& p) -> std::string& { return p.folder.folderId; }, nullptr},
};
// Each box is kept apart from its value, so unchecking one leaves the stored name, password or
// domain in place for later use.
constexpr KVBFlagRow<MapiPages> kMapiFlags[] = {
    {kKVBMapiProfileName, +[](MapiPages& p) -> BOOL& { return p.client.useName; }},
    {kKVBMapiProfilePassword, +[](MapiPages& p) -> BOOL& { return p.client.usePassword; }},
    {kKVBMapiProfileDomain, +[](MapiPages& p) -> BOOL& { return p.client.useDomain; }},
};
constexpr KVBKindForm<MapiPages> kMapiForm{&CLSID_KVBMAPIAccount, kKVBMapiSheetMask, kKVBAccountBrokerLogin,
                                           kMapiSettings, kMapiFlags};

// There is no folder page here, so no other page depends on the client member.
struct SimpleMapiPages : KVBKindPages {
    SimpleMapiPages()
        : KVBKindPages(kKVBSimpleMAPIConfigGeneralIds, kKVBSimpleMAPIConfigServerIds,
                       kKVBSimpleMAPIConfigProcessingIds, kKVBSimpleMAPIConfigSchedulerIds) {}
    std::vector<vlm::ui::PropertyPage*> InOrder() {
        return {&general, &broker, &client, &processing, &scheduler};
    }
    void Opened() { client.password = KVBOpenProfilePassword(client.storedPassword); }
    HRESULT Closed() { return SealShownPassword(client); }

    CKVBMAPIClientPage client{kKVBSimpleMAPIConfigAdvancedIds};
};

using Smapi = SimpleMapiPages;
// The page fills clientLibrary for this kind too, but no row carries it, so the client is kept by
// name alone.
constexpr KVBSettingRow<Smapi> kSimpleMapiSettings[] = {
    {"ClientName", +[](Smapi& p) -> std::string& { return p.client.clientName; }, nullptr},
    {"ProfileName", +[](Smapi& p) -> std::string& { return p.client.profileName; }, nullptr},
    {"ProfilePassword", +[](Smapi& p) -> std::string& { return p.client.storedPassword; }, nullptr},
};
// The name and password bits are the ones the MAPI kind uses. The domain needs no row, because
// without its box useDomain stays FALSE.
constexpr KVBFlagRow<Smapi> kSimpleMapiFlags[] = {
    {kKVBMapiProfileName, +[](Smapi& p) -> BOOL& { return p.client.useName; }},
    {kKVBMapiProfilePassword, +[](Smapi& p) -> BOOL& { return p.client.usePassword; }},
};
constexpr KVBKindForm<Smapi> kSimpleMapiForm{&CLSID_KVBSimpleMAPI, kKVBSimpleMapiSheetMask,
                                             kKVBAccountBrokerLogin, kSimpleMapiSettings, kSimpleMapiFlags};

} // namespace

// The form's type names its page struct, so the form passed here also settles which pages, and
// which Opened and Closed, belong to the sheet.
HRESULT KVBRunMAPISheet(IKVBUser* account, bool& applied) {
    return KVBRunKindSheet(account, kMapiForm, applied);
}

HRESULT KVBRunSimpleMAPISheet(IKVBUser* account, bool& applied) {
    return KVBRunKindSheet(account, kSimpleMapiForm, applied);
}
