/*
 * Tests CKVBMAPISource::Open from account settings to open folder: load the client library,
 * initialise it, log on to a profile, open the store, then the folder. The fixture writes a Work
 * profile with an Inbox and a Home profile without one, so the outcome shows which was logged on
 * to. MapiAccount builds an account for Work's Inbox, the cases change its settings, its switches
 * or the provider's files, and OpenError turns a raised error into text to compare. After each
 * test the provider folder must hold no leaks.log.
 */
#include "connectors/stores/MAPISource.h"
#include "connectors/tests/StoreTestSupport.h"
#include "framework/layers/SimpleError.h"
#include "framework/tests/RegistryValues.h"
#include "platform/seal/PasswordSeal.h"

#include <cstdlib>
#include <sodium.h>

namespace {

using store_test::IdOf;
using store_test::WriteFile;

class MAPISourceTest : public store_test::StoreTest {
protected:
    void SetUp() override {
        store_test::StoreTest::SetUp();
        mapi = home->Path() + "/mapi";
        std::filesystem::remove_all(mapi);
        std::filesystem::create_directories(mapi + "/Work/Personal/Inbox");
        // Home has a store of the same name but no Inbox: a logon to the wrong profile gets past
        // the store and fails at the folder.
        std::filesystem::create_directories(mapi + "/Home/Personal");
        WriteFile(mapi + "/provider.txt", "DefaultProfile: Home\n");
        WriteFile(mapi + "/Work/Personal/store.txt", "0x3001001E: Personal Folders\n");
        WriteFile(mapi + "/Work/Personal/Inbox/0001.msg", "0x0037001E: One\n");
        WriteFile(mapi + "/Home/Personal/store.txt", "0x3001001E: Personal Folders\n");
    }
    void TearDown() override {
        // Runs once the test's own sources are destroyed and before the base TearDown, while the
        // home folder can still be read.
        EXPECT_FALSE(std::filesystem::exists(mapi + "/leaks.log"))
            << store_test::ReadFile(mapi + "/leaks.log");
        store_test::StoreTest::TearDown();
    }

    ComPtr<IKVBUser> MapiAccount(LONG flags,
                                 std::initializer_list<std::pair<const char*, std::string>> changes) {
        std::vector<std::pair<const char*, std::string>> settings = {
            {"ClientDLL", VLM_MAPI_PROVIDER_PATH},
            {"ProfileName", "Work"},
            {"ProfilePassword", ""},
            {"ClientName", "Mail Client"},
            {"MAPIStorage", "Personal Folders"},
            {"MAPIStorageID", IdOf("Personal")},
            {"MAPIFolder", "Inbox"},
            {"MAPIFolderID", IdOf("Personal/Inbox")},
        };
        // A change replaces the default of the same name; a name that isn't among the defaults has
        // no effect.
        for (const auto& [name, value] : changes)
            for (auto& setting : settings)
                if (std::string(setting.first) == name)
                    setting.second = value;
        ComPtr<IKVBUser> made = Account(CLSID_KVBMAPIAccount, flags, {});
        ComPtr<IKVBPropertyArray> props;
        made->get_CustomProperties(props.ReleaseAndGetAddressOf());
        for (const auto& [name, value] : settings)
            props->put_ItemByName(store_test::BstrOf(name).Get(), *vlm::Variant(vlm::AnsiToWide(value)));
        return made;
    }

    // The error text Open raised, or "" when it opened the folder.
    static std::string OpenError(CKVBMAPISource& source, IKVBUser* account) {
        try {
            source.Open(account);
        } catch (CKVBSimpleError& error) {
            std::string text = FormatError(error);
            return text;
        }
        // Reached only when Open didn't throw, so an expected "" also demands a folder.
        EXPECT_TRUE(source.folder);
        return "";
    }

    std::string mapi;
};

constexpr LONG kNameAndPassword = kMAPIUseProfileName | kMAPIUseProfilePassword;

// The text names the step that failed and the setting concerned: the library path, the client name
// for initialising and logon, the store name or the folder name. The code is mostly a MAPI result,
// but 0x7e and 0x7f are the Win32 codes for a missing module and a missing entry point, and the 5
// of the last row equals MAPI_MESSAGE, the type of the object found in place of a folder.
TEST_F(MAPISourceTest, OpensTheAccountsFolderOrRaisesTheStepsText) {
    const struct {
        const char* what;
        LONG flags;
        std::vector<std::pair<const char*, std::string>> changes;
        // Lines added to provider.txt, or null for none. "!MAPIInitialize: 0x8004010E" makes that
        // call fail with that code; the row with RejectFlags expects Open to succeed all the same.
        const char* providerFile;
        const char* profileFile;
        // Empty when Open should succeed. An empty ClientName also drops the ": " before it, and
        // hex digits come out in lower case, 0x8004010E as 0x8004010e.
        std::string expected;
    } cases[] = {
        {"opens", kMAPIUseProfileName, {}, nullptr, nullptr, ""},
        {"no such library",
         0,
         {{"ClientDLL", "/nowhere/mapi32.dll"}},
         nullptr,
         nullptr,
         "Can't load MAPI library: /nowhere/mapi32.dll\nError code: 0x0000007e"},
        {"one entry point missing",
         0,
         {{"ClientDLL", MAPI_WITHOUT_ALLOCATE_PATH}},
         nullptr,
         nullptr,
         std::string("Can't load MAPI library: ") + MAPI_WITHOUT_ALLOCATE_PATH + "\nError code: 0x0000007f"},
        {"flag 0x8 refused, flags 1 taken", kMAPIUseProfileName, {}, "RejectFlags: 0x8\n", nullptr, ""},
        {"initialisation fails",
         0,
         {},
         "!MAPIInitialize: 0x8004010E\n",
         nullptr,
         "MAPIInitialize::Can't initialize MAPI system: Mail Client\nError code: 0x8004010e"},
        {"logon fails",
         kMAPIUseProfileName,
         {},
         nullptr,
         "!MAPILogonEx: 0x80040111\n",
         "MAPILogonEx::There was no default logon, please select correct profile name and password: Mail "
         "Client\nError code: 0x80040111"},
        {"logon fails, no client name",
         kMAPIUseProfileName,
         {{"ClientName", ""}},
         nullptr,
         "!MAPILogonEx: 0x80040111\n",
         "MAPILogonEx::There was no default logon, please select correct profile name and password\nError "
         "code: "
         "0x80040111"},
        {"unspecified",
         kMAPIUseProfileName,
         {},
         nullptr,
         "!MAPILogonEx: 0x80004005\n",
         "MAPILogonEx::One or more unspecified errors occurred during logon: Mail Client\nError code: "
         "0x80004005"},
        {"resources",
         kMAPIUseProfileName,
         {},
         nullptr,
         "!MAPILogonEx: 0x8004010E\n",
         "MAPILogonEx::There was insufficient memory or resources to proceed: Mail Client\nError code: "
         "0x8004010e"},
        {"sessions",
         kMAPIUseProfileName,
         {},
         nullptr,
         "!MAPILogonEx: 0x80040112\n",
         "MAPILogonEx::Too many sessions open simultaneously: Mail Client\nError code: 0x80040112"},
        {"parameter",
         kMAPIUseProfileName,
         {},
         nullptr,
         "!MAPILogonEx: 0x80070057\n",
         "MAPILogonEx::Invalid parameter or flag: Mail Client\nError code: 0x80070057"},
        {"other",
         kMAPIUseProfileName,
         {},
         nullptr,
         "!MAPILogonEx: 0x80040113\n",
         "MAPILogonEx::Unknown MAPI logon error: Mail Client\nError code: 0x80040113"},
        {"no such profile",
         kNameAndPassword,
         {{"ProfileName", "Elsewhere"}},
         nullptr,
         nullptr,
         "MAPILogonEx::There was no default logon, please select correct profile name and password: Mail "
         "Client\nError code: 0x80040111"},
        // Without the switch the default profile "Home" is logged on to, whose store has no Inbox.
        {"profile name not passed",
         0,
         {},
         nullptr,
         nullptr,
         "OpenEntry::Can't open message folder: Inbox\nError code: 0x8004010f"},
        {"store missing",
         kMAPIUseProfileName,
         {{"MAPIStorageID", IdOf("Archive")}},
         nullptr,
         nullptr,
         "OpenMsgStore::Can't open message store: Personal Folders\nError code: 0x8004010f"},
        {"store id not hex",
         kMAPIUseProfileName,
         {{"MAPIStorageID", "zz"}},
         nullptr,
         nullptr,
         "OpenMsgStore::Can't open message store: Personal Folders\nError code: 0x80040107"},
        {"folder names a message",
         kMAPIUseProfileName,
         {{"MAPIFolderID", IdOf("Personal/Inbox/0001.msg")}},
         nullptr,
         nullptr,
         "MAPI::OpenEntry failed. Invalid message folder type: Inbox\nError code: 0x00000005"},
    };
    for (const auto& c : cases) {
        // Both files are written anew for each row, with or without extra lines, so a failure set
        // for one row can't reach the next.
        WriteFile(mapi + "/provider.txt",
                  std::string("DefaultProfile: Home\n") + (c.providerFile ? c.providerFile : ""));
        WriteFile(mapi + "/Work/profile.txt", c.profileFile ? c.profileFile : "");
        ComPtr<IKVBUser> account = MapiAccount(c.flags, {});
        for (const auto& [name, value] : c.changes) {
            ComPtr<IKVBPropertyArray> props;
            account->get_CustomProperties(props.ReleaseAndGetAddressOf());
            props->put_ItemByName(store_test::BstrOf(name).Get(), *vlm::Variant(vlm::AnsiToWide(value)));
        }
        CKVBMAPISource source;
        EXPECT_EQ(OpenError(source, account.Get()), c.expected) << c.what;
        // Holds even for the rows that fail at loading the library, so the name has to be set
        // before that step.
        EXPECT_EQ(source.folderName, "Inbox") << c.what;
    }
}

// The logon succeeds only with the password that PasswordHash was made from, so an expected ""
// proves that the sealed text was opened and passed on. A password kept in the clear, a damaged
// record and a switch left off end in the same refusal as a wrong password.
TEST_F(MAPISourceTest, PassesTheSealedProfilePasswordOpenedAndOnlyWithItsSwitch) {
    char hash[crypto_pwhash_STRBYTES];
    ASSERT_EQ(sodium_init() < 0, false);
    // The 7 counts bytes, not letters: the accented letter takes two in UTF-8, so 4 + 2 + 1. The
    // lowest limits keep the hashing quick.
    ASSERT_EQ(
        crypto_pwhash_str(hash, "s3cr\xc3\xa9t", 7, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
        0);
    WriteFile(mapi + "/Work/profile.txt", std::string("PasswordHash: ") + hash + "\n");
    const auto sealed = [](const std::string& password) {
        std::string text;
        EXPECT_EQ(vlm::accounts::SealPasswordText(password, text), "");
        EXPECT_EQ(text.find(password), std::string::npos);
        return text;
    };
    const std::string refused = "MAPILogonEx::There was no default logon, please select correct profile name "
                                "and password: Mail Client\nError code: 0x80040111";
    const struct {
        const char* what;
        LONG flags;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"sealed and switched on", kNameAndPassword, sealed("s3cr\xc3\xa9t"), ""},
        {"another password sealed", kNameAndPassword, sealed("secret"), refused},
        {"switch off: no password passed", kMAPIUseProfileName, sealed("s3cr\xc3\xa9t"), refused},
        {"kept in the clear: never passed as it stands", kNameAndPassword, "s3cr\xc3\xa9t", refused},
        {"damaged record", kNameAndPassword, sealed("s3cr\xc3\xa9t").substr(2), refused},
    };
    for (const auto& c : cases) {
        CKVBMAPISource source;
        EXPECT_EQ(OpenError(source, MapiAccount(c.flags, {{"ProfilePassword", c.stored}}).Get()), c.expected)
            << c.what;
    }
}

TEST_F(MAPISourceTest, KeepsWhatTheConversionSharesAndClosesAnEarlierLoaderFirst) {
    // The library path is given through an environment variable, so loading works only if
    // %VLM_TEST_MAPI_DIR% is expanded on the way.
    setenv("VLM_TEST_MAPI_DIR", std::filesystem::path(VLM_MAPI_PROVIDER_PATH).parent_path().c_str(), 1);
    const std::string viaVariable =
        "%VLM_TEST_MAPI_DIR%/" + std::filesystem::path(VLM_MAPI_PROVIDER_PATH).filename().string();
    ComPtr<IKVBUser> account = MapiAccount(kMAPIUseProfileName | kMAPIIncludeAttachments, {});
    ComPtr<IKVBPropertyArray> props;
    account->get_CustomProperties(props.ReleaseAndGetAddressOf());
    props->put_ItemByName(store_test::BstrOf("ClientDLL").Get(), *vlm::Variant(vlm::AnsiToWide(viaVariable)));

    CKVBMAPISource source;
    ASSERT_EQ(OpenError(source, account.Get()), "");
    EXPECT_TRUE(source.includeAttachments);
    // The helper points at the loader that the source owns, so its pointer is good only as long as
    // the source keeps that loader.
    EXPECT_EQ(source.helper.library, source.loader.get());
    EXPECT_EQ(source.loader->Session(), source.session.Get());
    EXPECT_EQ(source.loader->Store(), source.store.Get());
    EXPECT_EQ(source.helper.codePage, LONG(GetACP()));

    // Set between the two opens: the code page must be read at each Open, going from GetACP() to
    // 1252 on the same source.
    vlm::testing::SetRawValue(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Options", "DefaultCodePage",
                              REG_DWORD, vlm::testing::DwordBytes(1252));
    ASSERT_EQ(OpenError(source, account.Get()), "");
    EXPECT_EQ(source.helper.codePage, 1252);
    // With the first loader still open, the second Open would make this 2.
    EXPECT_EQ(source.loader->InitializeCount(), 1u) << "the first loader was closed";
    source.Release();
    EXPECT_FALSE(source.folder || source.store || source.session);
    // The option and the variable belong to the whole process, so both are reset for the tests
    // that follow.
    vlm::testing::SetRawValue(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Options", "DefaultCodePage",
                              REG_DWORD, vlm::testing::DwordBytes(0));
    unsetenv("VLM_TEST_MAPI_DIR");
}

} // namespace
