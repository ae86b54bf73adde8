/*
 * Turns an account's settings into an open MAPI folder through a chain in which each step needs
 * the one before: library, initialisation, logon, store, folder. A step that fails throws and ends
 * the chain. Since Open starts with Release and sets the folder last, a folder that is set after
 * Open means that the whole chain succeeded. The helper carries the code page and a plain pointer
 * to the loader, which the source owns.
 */
#include "connectors/stores/MAPISource.h"

#include "connectors/stores/StoreSettings.h"
#include "framework/host/DebugOutput.h"
#include "framework/layers/SimpleError.h"
#include "framework/mapi/MAPIEntryID.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/text/BstrText.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Environment.h"
#include "platform/win32/LastError.h"

namespace {

// MAPI_NO_COINIT keeps MAPIInitialize from initialising COM itself; a library that does not know
// the flag gets the second set when Open retries.
constexpr ULONG kInitializeFlags = MAPI_MULTITHREAD_NOTIFICATIONS | MAPI_NO_COINIT;
constexpr ULONG kInitializeFlagsWithoutNoCoInit = MAPI_MULTITHREAD_NOTIFICATIONS;

// The account's sealed "ProfilePassword" opened. One that does not open is logged (never its text) and
// the logon goes on without a password, so the provider answers with its own logon error.
std::string OpenedProfilePassword(const std::string& sealed, const std::string& clientName) {
    std::string password;
    if (sealed.empty())
        return password;
    if (std::string problem = vlm::accounts::OpenPasswordText(sealed, password); !problem.empty()) {
        const std::string line = "the profile password of " + clientName + " cannot be opened: " + problem;
        KVBLogMessage(nullptr, vlm::Bstr(u"MAPI").Get(), KVBBstrText(line).Get(), kKVBLogError);
    }
    return password;
}

} // namespace

const char* KVBMAPILogonErrorText(HRESULT result) {
    // HRESULT is signed, so 0x80004005 arrives as -2147467259; the cast gives it the unsigned form
    // the labels use.
    switch (static_cast<uint32_t>(result)) {
    case 0x80004005:
        return "MAPILogonEx::One or more unspecified errors occurred during logon";
    case 0x8004010E:
        return "MAPILogonEx::There was insufficient memory or resources to proceed";
    case 0x80040111:
        return "MAPILogonEx::There was no default logon, please select correct profile name and password";
    case 0x80040112:
        return "MAPILogonEx::Too many sessions open simultaneously";
    case 0x80070057:
        return "MAPILogonEx::Invalid parameter or flag";
    default:
        return "MAPILogonEx::Unknown MAPI logon error";
    }
}

// Each object goes before the one it was opened from. Resetting an empty pointer does nothing, so
// this may run twice or after an Open that stopped halfway.
void CKVBMAPISource::Release() {
    folder.Reset();
    store.Reset();
    session.Reset();
}

void CKVBMAPISource::Open(IKVBUser* account) {
    // The old MAPI objects must go while their library is still loaded, so this comes before the
    // loader is replaced.
    Release();
    const std::string clientPath = KVBStoreText(account, "ClientDLL");
    const std::string profileName = KVBStoreText(account, "ProfileName");
    const std::string sealedPassword = KVBStoreText(account, "ProfilePassword");
    const std::string clientName = KVBStoreText(account, "ClientName");
    const std::string storeName = KVBStoreText(account, "MAPIStorage");
    const std::string storeId = KVBStoreText(account, "MAPIStorageID");
    folderName = KVBStoreText(account, "MAPIFolder");
    const std::string folderId = KVBStoreText(account, "MAPIFolderID");

    LONG codePage = 0;
    KVBGetRegistryLong("Software\\Orvane\\Velmora\\Options", "DefaultCodePage", codePage);
    helper.codePage = codePage != 0 ? codePage : static_cast<LONG>(GetACP());

    const LONG flags = KVBStoreFlags(account);
    // Flags of 0x4800, for example, include attachments and name the profile (0x800 and 0x4000)
    // but pass no password, as 0x2000 is not set.
    includeAttachments = (flags & kMAPIIncludeAttachments) != 0;

    const std::string path = ExpandedPath(clientPath, kMAPIClientPathBuffer);
    // The helper lets go of the loader before it is destroyed. The explicit reset matters too:
    // assigning the new loader alone would construct it while the old one still existed.
    helper.library = nullptr;
    loader.reset();
    loader = std::make_unique<CKVBMAPILibrary>(path.c_str());
    helper.library = loader.get();
    if (loader->IsIncomplete())
        ThrowSimpleError("Can't load MAPI library", path.c_str(), static_cast<LONG>(GetLastError()));

    MAPIINIT_0 init{MAPI_INIT_VERSION, kInitializeFlags};
    HRESULT hr = loader->Initialize(&init);
    if (hr == MAPI_E_UNKNOWN_FLAGS) {
        init.ulFlags = kInitializeFlagsWithoutNoCoInit;
        hr = loader->Initialize(&init);
    }
    if (FAILED(hr))
        ThrowSimpleError("MAPIInitialize::Can't initialize MAPI system", clientName.c_str(), hr);

    std::string profile = profileName;
    std::string password;
    if (flags & kMAPIUseProfilePassword)
        password = OpenedProfilePassword(sealedPassword, clientName);
    // The flags, not the texts, choose between null and a string: with the password flag set and
    // nothing stored, an empty string is passed.
    hr = loader->Logon(0, (flags & kMAPIUseProfileName) ? profile.data() : nullptr,
                       (flags & kMAPIUseProfilePassword) ? password.data() : nullptr, MAPI_EXTENDED,
                       session.ReleaseAndGetAddressOf());
    // Done before the result is tested, because the throw below would otherwise leave with the
    // plain text still in memory.
    vlm::accounts::WipePassword(password);
    if (FAILED(hr))
        ThrowSimpleError(KVBMAPILogonErrorText(hr), clientName.c_str(), hr);

    CKVBMAPIEntryID storeEntry = CKVBMAPIEntryID::FromHexText(storeId.c_str());
    hr = session->OpenMsgStore(0, storeEntry.Size(), storeEntry.Id(), nullptr, MAPI_BEST_ACCESS,
                               store.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        ThrowSimpleError("OpenMsgStore::Can't open message store", storeName.c_str(), hr);
    loader->SetSession(session.Get());
    loader->SetStore(store.Get());

    CKVBMAPIEntryID folderEntry = CKVBMAPIEntryID::FromHexText(folderId.c_str());
    ULONG type = 0;
    IUnknown* opened = nullptr;
    // With MAPI_DEFERRED_ERRORS this call may succeed although the folder cannot be reached; the
    // error then comes from a later call on the folder.
    hr = store->OpenEntry(folderEntry.Size(), folderEntry.Id(), &IID_IMAPIFolder,
                          MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &type, &opened);
    if (FAILED(hr))
        ThrowSimpleError("OpenEntry::Can't open message folder", folderName.c_str(), hr);
    // The object comes back through the interface its type has: only a folder is kept as one.
    if (type != MAPI_FOLDER) {
        // The pointer is still a raw one here, so it has to be released by hand before the throw.
        if (opened)
            opened->Release();
        ThrowSimpleError("MAPI::OpenEntry failed. Invalid message folder type", folderName.c_str(),
                         static_cast<LONG>(type));
    }
    // Attach takes over the reference from OpenEntry without adding another.
    folder.Attach(reinterpret_cast<IMAPIFolder*>(opened));
}
