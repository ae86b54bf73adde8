#include "accounts/Accounts.h"
#include "filters/tests/ui/PageTestSupport.h"
#include "framework/holders/UserArray.h"
#include "framework/host/HostInterfaces.h"
#include "framework/host/HostServices.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/MAPIFolderDialog.h"
#include "iterators/MessageActor.h"
#include "iterators/MessageActorConfig.h"
#include "iterators/tests/ui/MAPIStoreFixture.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTreeWidget>

#include <functional>
#include <sodium.h>

#include <gtest/gtest.h>

namespace message_actor_page_test {

using vlm::test::EntryIdHex;
using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// The host's system object as the page asks it: the account collection of kind 3.
class TestSystemObject final : public vlm::ComClass<TestSystemObject, IKVBSystemObject> {
public:
    // The tests need GetValue alone, so the rest of the interface answers E_NOTIMPL.
    HRESULT get_LoggerPID(LONG*) override { return E_NOTIMPL; }
    HRESULT get_CatchMessage(LONG*) override { return E_NOTIMPL; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT get_Window(HWND*) override { return E_NOTIMPL; }
    HRESULT get_AccountNames(IKVBBSTRArray**) override { return E_NOTIMPL; }
    // Builds a new collection from accounts on every call, so a test can change the accounts
    // between two runs of the sheet. The value pointer is taken as the address of an interface
    // pointer, and Detach passes the collection's reference to the caller, who has to release it.
    HRESULT GetValue(LONG kind, void* value) override {
        if (kind != 3)
            return E_INVALIDARG;
        ComPtr<CKVBUserArray> list;
        vlm::CreateObject(list);
        for (const ComPtr<IKVBUser>& account : accounts)
            list->put_Item(account.Get(), nullptr);
        *static_cast<IUnknown**>(value) = static_cast<IKVBUserArray*>(list.Detach());
        return S_OK;
    }

    // Kept in the order the test gives. The tests list names unsorted on purpose of the page's own
    // ordering, so do not sort here.
    std::vector<ComPtr<IKVBUser>> accounts;
};

// A global because the lookup is a plain function without a context argument. It holds no
// reference: the fixture's system_ keeps the object alive. Null stands for a host that has no
// system object.
TestSystemObject* theSystem = nullptr;

// Succeeds even when it has nothing to offer, so a caller has to test the returned pointer and not
// just the result code. A pointer that is handed out carries a reference of its own.
HRESULT LookUpSystem(REFIID iid, IUnknown** out) {
    *out = nullptr;
    if (iid == IKVBSystemObject::iid && theSystem) {
        *out = static_cast<IKVBSystemObject*>(theSystem);
        (*out)->AddRef();
    }
    return S_OK;
}

// Writes into the property array obtained from the account, so the text becomes a custom property
// of that account.
void SetText(IKVBUser* account, const char* name, const std::u16string& text) {
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    put_CustomProperty(properties.Get(), name, vlm::Variant(std::u16string_view(text)).Get());
}

// Returns a custom property as text, so numbers and strings can be compared in one list: action 0
// reads as "0". A missing property, or one that cannot be converted, gives "(none)" and so differs
// from an empty string.
std::string Stored(IKVBComponent* descriptor, const char16_t* name) {
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant value;
    if (FAILED(properties->get_ItemByName(vlm::Bstr(name).Get(), value.Get())) ||
        FAILED(value.ChangeType(VT_BSTR)))
        return "(none)";
    return vlm::WideToAnsi(value.Get()->bstrVal);
}

class MessageActorPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The earlier lookup is remembered here so that TearDown can restore it.
        previousLookup_ = vlm::SetHostServiceLookup(LookUpSystem);
        vlm::CreateObject(system_);
        theSystem = system_.Get();
        // Stops the setup on failure, since the following lines use the actor.
        ASSERT_EQ(vlm::CreateObject(actor_), S_OK);
        descriptor_ = actor_->Descriptor();
        ComPtr<IKVBPropertyArray> properties;
        descriptor_->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        properties_ = properties;
    }
    // Clears theSystem before the members are destroyed, so the global does not point to a
    // released object once the test is over.
    void TearDown() override {
        vlm::SetHostServiceLookup(previousLookup_);
        theSystem = nullptr;
    }

    // A MAPI account on the stand-in's store named storage, logging on to profile "Work" by name.
    ComPtr<IKVBUser> MAPIAccount(const char16_t* name, const char16_t* storage, LONG flags = 0x4000) {
        ComPtr<CKVBMAPIAccount> account;
        EXPECT_EQ(vlm::CreateObject(account), S_OK);
        account->put_Name(vlm::Bstr(name).Get());
        account->put_Flags(flags);
        // Names the provider used by the tests as the account's client library, so a logon for
        // this account goes to the fixture's store.
        SetText(account.Get(), "ClientDLL", vlm::AnsiToWide(VLM_MAPI_PROVIDER_PATH));
        SetText(account.Get(), "ProfileName", u"Work");
        SetText(account.Get(), "MAPIStorage", storage);
        return ComPtr<IKVBUser>(account.Get());
    }
    // Makes an account of another class. Without actorFlags the property stays absent, which is
    // not the same as 0: the first test checks that the page itself adds the 0.
    template <class Kind>
    ComPtr<IKVBUser> OtherAccount(const char16_t* name, std::optional<int32_t> actorFlags) {
        ComPtr<Kind> account;
        EXPECT_EQ(vlm::CreateObject(account), S_OK);
        account->put_Name(vlm::Bstr(name).Get());
        if (actorFlags) {
            ComPtr<IKVBPropertyArray> properties;
            account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
            put_CustomProperty(properties.Get(), "MessageActorFlags", vlm::Variant(*actorFlags).Get());
        }
        return ComPtr<IKVBUser>(account.Get());
    }
    // The account name is the descriptor's string, while the other three settings are custom
    // properties. Settings reads them from the same places.
    void Store(LONG action, const char16_t* folder, const char16_t* folderId, const char16_t* account) {
        put_CustomProperty(properties_.Get(), "ActorAction", vlm::Variant(int32_t{action}).Get());
        put_CustomProperty(properties_.Get(), "ActorFolder", vlm::Variant(folder).Get());
        put_CustomProperty(properties_.Get(), "ActorFolderID", vlm::Variant(folderId).Get());
        descriptor_->put_String(vlm::Bstr(account).Get());
    }
    // The order is action, folder, folder id, account. Tests rely on it, for example when they
    // take element 1 as the folder.
    std::vector<std::string> Settings() {
        vlm::Bstr account;
        descriptor_->get_String(account.ReleaseAndGetAddressOf());
        return {Stored(descriptor_, u"ActorAction"), Stored(descriptor_, u"ActorFolder"),
                Stored(descriptor_, u"ActorFolderID"), vlm::WideToAnsi(account.View())};
    }
    // Configure with the user being page (on the sheet) and browser (on the folder dialog).
    LONG Configure(const std::function<void(QDialog&)>& page,
                   const std::function<void(QDialog&)>& browser = {}) {
        // One driver serves both dialogs. The folder dialog opens while the page callback is still
        // clicking Select, so this function is entered a second time and tells the windows apart
        // by title.
        ScopedModalDriver user([&](QDialog& window) {
            if (window.windowTitle() == "Select MAPI Storage Folder") {
                ++browsed;
                if (browser)
                    browser(window);
                return;
            }
            EXPECT_EQ(window.windowTitle(), "Message Actor");
            page(window);
        });
        // Goes in as 1 and comes back as the outcome: 1 after OK, 0 after Cancel.
        LONG flags = 1;
        EXPECT_EQ(static_cast<IKVBUserInterface*>(actor_.Get())->Configure(nullptr, &flags), S_OK);
        return flags;
    }

    // Declared first and therefore destroyed last, after the actor, the accounts and the property
    // array that were used with it.
    vlm::test::MAPIStoreFixture store_;
    vlm::test::ComponentClasses classes_;
    ComPtr<TestSystemObject> system_;
    ComPtr<CKVBMessageActor> actor_;
    IKVBComponent* descriptor_ = nullptr;
    ComPtr<IKVBPropertyArray> properties_;
    // Counts how often the folder dialog appeared. It adds up over several Configure calls within
    // a test, while a new test starts at 0 with its own fixture.
    int browsed = 0;

private:
    vlm::HostServiceLookup previousLookup_ = nullptr;
};

std::vector<std::string> Entries(QComboBox* list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list->count(); ++i)
        entries.push_back(list->itemText(i).toStdString());
    return entries;
}

// The MAPI accounts are listed without a mark, the IMAP account because its MessageActorFlags is
// 1, and "Plain" is left out because it has no such flag.
TEST_F(MessageActorPageTest, ListsTheAccountsForActionsAndFollowsTheAction) {
    const ComPtr<IKVBUser> plain = OtherAccount<CKVBUser>(u"Plain", std::nullopt);
    system_->accounts = {MAPIAccount(u"Zeta", u"MAIL"), OtherAccount<CKVBIMAPAccount>(u"home", 1), plain,
                         MAPIAccount(u"Alpha", u"Personal Folders")};
    // "zet" is neither complete nor in the right case, yet it has to select "Zeta".
    Store(3, u"Orders", u"00a1ff", u"zet");
    const std::vector<std::string> before = Settings();
    const LONG flags = Configure([&](QDialog& window) {
        auto* accounts = Control<QComboBox>(window, IDC_KVB_MESSAGE_ACTOR_ACCOUNT);
        auto* actions = Control<QComboBox>(window, IDC_KVB_MESSAGE_ACTOR_ACTION);
        // Sorted without regard to case: by character code "home" would come after "Zeta".
        EXPECT_EQ(Entries(accounts), (std::vector<std::string>{"Alpha", "home", "Zeta"}));
        EXPECT_EQ(accounts->currentText(), "Zeta") << "the first entry that begins with the stored name";
        ASSERT_EQ(actions->count(), 13);
        EXPECT_EQ(actions->itemText(0), "Move Message");
        EXPECT_EQ(actions->itemText(12), "Unmark as Tagged");
        EXPECT_EQ(actions->currentIndex(), 3);
        EXPECT_EQ(Control<QLineEdit>(window, IDC_KVB_MESSAGE_ACTOR_FOLDER)->text(), "Orders");
        EXPECT_TRUE(Control<QLineEdit>(window, IDC_KVB_MESSAGE_ACTOR_FOLDER)->isReadOnly());
        // Action 3 needs no folder, so the field and the button are off, but the stored folder
        // text stays visible.
        EXPECT_FALSE(Enabled(window, IDC_KVB_MESSAGE_ACTOR_FOLDER));
        EXPECT_FALSE(Enabled(window, IDC_KVB_MESSAGE_ACTOR_SELECT));
        // Switching to action 1 turns the folder controls on at once and must not clear the text.
        actions->setCurrentIndex(1);
        EXPECT_TRUE(Enabled(window, IDC_KVB_MESSAGE_ACTOR_FOLDER));
        EXPECT_TRUE(Enabled(window, IDC_KVB_MESSAGE_ACTOR_SELECT));
        EXPECT_EQ(Control<QLineEdit>(window, IDC_KVB_MESSAGE_ACTOR_FOLDER)->text(), "Orders");
        // Position 1 in the sorted list is "home", the IMAP account.
        accounts->setCurrentIndex(1);
        Click(&window, IDC_KVB_MESSAGE_ACTOR_SELECT);
        EXPECT_EQ(browsed, 0) << "no browser for an account that is not a MAPI account";
        Click(&window, IDCANCEL);
    });
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Settings(), before);
    // The page looks up the flag on the account's own properties. For an account without one, that
    // leaves a 0 behind, even though the sheet was cancelled.
    ComPtr<IKVBPropertyArray> plainProperties;
    plain->get_CustomProperties(plainProperties.ReleaseAndGetAddressOf());
    vlm::Variant marked;
    EXPECT_EQ(plainProperties->get_ItemByName(vlm::Bstr(u"MessageActorFlags").Get(), marked.Get()), S_OK);
    EXPECT_EQ(marked.Get()->lVal, 0) << "read with its default, which stays";
}

// Follows a folder choice from end to end: account picked on the sheet, folder picked in the
// browser, text back on the sheet, and storage on OK.
TEST_F(MessageActorPageTest, SelectBrowsesTheSelectedAccountsStoreAndOkStoresTheFolder) {
    system_->accounts = {MAPIAccount(u"Zeta", u"MAIL"), MAPIAccount(u"Alpha", u"Personal Folders")};
    Store(0, u"", u"", u"");
    const LONG flags = Configure(
        [&](QDialog& window) {
            auto* accounts = Control<QComboBox>(window, IDC_KVB_MESSAGE_ACTOR_ACCOUNT);
            EXPECT_EQ(accounts->currentText(), "Alpha") << "nothing stored: the first";
            // The list is sorted, so position 1 is Zeta, although Zeta was added first. The
            // browser must then open its store, "MAIL".
            accounts->setCurrentIndex(1);
            Click(&window, IDC_KVB_MESSAGE_ACTOR_SELECT);
            EXPECT_EQ(browsed, 1);
            EXPECT_EQ(Control<QLineEdit>(window, IDC_KVB_MESSAGE_ACTOR_FOLDER)->text(), "Orders");
            Click(&window, IDOK);
        },
        [](QDialog& browser) {
            EXPECT_FALSE(Enabled(browser, IDC_KVB_MAPI_STORAGE_LIST)) << "the account's store only";
            auto* stores = Control<QComboBox>(browser, IDC_KVB_MAPI_STORAGE_LIST);
            EXPECT_EQ(stores->currentText(), "MAIL");
            auto* tree = Control<QTreeWidget>(browser, IDC_KVB_MAPI_FOLDER_TREE);
            // Has to hold before the second child is used, because a missing child would be a null
            // item.
            ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
            tree->setCurrentItem(tree->topLevelItem(0)->child(1));
            Click(&browser, IDOK);
        });
    EXPECT_EQ(flags, 1);
    // The name shown on the sheet is stored together with the folder's entry id in hex, and the id
    // comes from the selected account's store. The action stays 0, as it was not touched.
    EXPECT_EQ(Settings(), (std::vector<std::string>{"0", "Orders", EntryIdHex("B-Mail/Orders"), "Zeta"}));
    EXPECT_TRUE(store_.boxes.empty());
}

// The profile "Work" takes the password "secret"; the provider's default profile does not exist.
// The account keeps the password sealed, and its Flags say whether the name and the password go to
// the logon.
TEST_F(MessageActorPageTest, TheBrowserLogsOnAsTheAccountsFlagsSay) {
    store_.Write("provider.txt", "DefaultProfile: Nobody\n");
    // A negative result is the failure case. The call returns 1 when the library is already
    // initialised, so testing for 0 would be too strict.
    ASSERT_EQ(sodium_init() < 0, false);
    char hash[crypto_pwhash_STRBYTES];
    // The length 6 counts "secret" without its terminator. The hash is written as a terminated
    // string, so it can be appended to the profile text below.
    ASSERT_EQ(crypto_pwhash_str(hash, "secret", 6, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    store_.Write("Work/profile.txt", std::string("PasswordHash: ") + hash + "\n");
    std::string sealed;
    // An empty return value means success, since the function returns its error text.
    ASSERT_EQ(vlm::accounts::SealPasswordText("secret", sealed), "");
    // Flag 0x4000 sends the profile name and 0x2000 the password. With 0x6000 both go and the
    // logon works. With 0x4000 the password is missing, and with 0x2000 or 0 the logon falls back
    // to the default profile, which does not exist.
    const struct Case {
        LONG flags;
        std::u16string password;
        bool loggedOn;
    } cases[] = {
        {0x6000, vlm::AnsiToWide(sealed), true},
        {0x4000, vlm::AnsiToWide(sealed), false},
        {0x6000, u"secret", false}, // not sealed: no password goes
        {0x2000, vlm::AnsiToWide(sealed), false},
        {0, vlm::AnsiToWide(sealed), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Boxes pile up in the fixture, and the whole list is compared below, so an error from the
        // previous case must be removed first.
        store_.boxes.clear();
        const ComPtr<IKVBUser> account = MAPIAccount(u"Work", u"Personal Folders", c.flags);
        SetText(account.Get(), "ProfilePassword", c.password);
        system_->accounts = {account};
        Store(1, u"Inbox", u"", u"Work");
        bool treeShown = false;
        Configure(
            [&](QDialog& window) {
                Click(&window, IDC_KVB_MESSAGE_ACTOR_SELECT);
                Click(&window, IDCANCEL);
            },
            [&](QDialog& browser) {
                // A filled tree is the sign of a successful logon. The value is read before the
                // browser is cancelled, while its controls still exist.
                treeShown = Control<QTreeWidget>(browser, IDC_KVB_MAPI_FOLDER_TREE)->topLevelItemCount() > 0;
                Click(&browser, IDCANCEL);
            });
        EXPECT_EQ(treeShown, c.loggedOn);
        // A failed logon must report exactly one error box, and a successful one none.
        EXPECT_EQ(store_.boxes,
                  c.loggedOn ? std::vector<std::string>{}
                             : std::vector<std::string>{
                                   "Error|MAPILogonEx::Can't initialize MAPI system. Error code 0x80040111"});
        EXPECT_EQ(Settings()[1], "Inbox") << "the browser cancelled changes nothing";
    }
}

TEST_F(MessageActorPageTest, WithoutAccountsEverythingIsOffAndOkStoresAnEmptyAccount) {
    Store(0, u"Orders", u"00a1ff", u"Gone");
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host);
        // The first round has a system object with an empty account list, the second no system
        // object at all. The page has to treat both alike.
        theSystem = host ? system_.Get() : nullptr;
        const LONG flags = Configure([&](QDialog& window) {
            for (const int id : {IDC_KVB_MESSAGE_ACTOR_ACCOUNT, IDC_KVB_MESSAGE_ACTOR_ACTION,
                                 IDC_KVB_MESSAGE_ACTOR_FOLDER, IDC_KVB_MESSAGE_ACTOR_SELECT})
                EXPECT_FALSE(Enabled(window, id)) << id;
            Click(&window, IDOK);
        });
        EXPECT_EQ(flags, 1);
        // OK is still accepted with everything disabled. Action, folder and id are kept, while the
        // account "Gone", which matches no entry, is replaced by an empty name.
        EXPECT_EQ(Settings(), (std::vector<std::string>{"0", "Orders", "00a1ff", ""}));
    }
}

// A picture of the sheet for review: VELMORA_SNAPSHOT_DIR when set, else the test's home.
TEST_F(MessageActorPageTest, RendersToPng) {
    system_->accounts = {MAPIAccount(u"Work", u"Personal Folders")};
    Store(0, u"Orders", u"00a1ff", u"Work");
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : store_.Home() + "/snapshots";
    std::vector<std::string> files;
    {
        // The session has to be active while Configure runs. It takes the place of the driver: the
        // sheet is pictured and closed with no user, and the flags come back as 0, as after
        // Cancel.
        vlm::ui::SnapshotSession snapshots(folder);
        LONG flags = 1;
        EXPECT_EQ(static_cast<IKVBUserInterface*>(actor_.Get())->Configure(nullptr, &flags), S_OK);
        EXPECT_EQ(flags, 0);
        // Copied out inside the block, because the session ends with it.
        files = snapshots.Files();
    }
    // The file is named after the window title, with the space turned into an underscore and a
    // number added. Stopping here on a mismatch keeps the access to the first entry valid.
    ASSERT_EQ(files, std::vector<std::string>{folder + "/Message_Actor-1.png"});
    // Loading the picture shows that the file holds a readable image and not just that it exists.
    EXPECT_FALSE(QImage(QString::fromStdString(files[0])).isNull());
}

} // namespace

} // namespace message_actor_page_test
