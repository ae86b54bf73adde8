// The MAPI and Simple MAPI sheets: the mail-client lists from the emulated "Software\Clients\Mail",
// "Test Account" with its message for each result against the stand-in provider, the profile
// switches and the sealed profile password.
#include "AccountSheetSupport.h"
#include "accounts/Accounts.h"
#include "accounts/MAPIClientPage.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/tests/RegistryValues.h"
#include "framework/text/BstrText.h"
#include "iterators/tests/ui/MAPIStoreFixture.h"
#include "platform/com/VariantHolder.h"
#include "platform/mapi/Mapi.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Library.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace mapi_account_sheet_test {

using account_sheet::Configure;
using account_sheet::Control;
using account_sheet::Make;
using account_sheet::Number;
using vlm::ui::testing::Click;

namespace {

// Ends in a separator so that a client's name can be appended directly.
constexpr const char* kClients = "Software\\Clients\\Mail\\";
// A library without any MAPI entry point.
constexpr const char* kOtherLibrary = "/lib/x86_64-linux-gnu/libm.so.6";

// The markers keep an absent key apart from empty text. The client list test needs this, because
// Simple MAPI must leave ClientDLL uncreated.
std::string Setting(IKVBUser* account, const char* key) {
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant value;
    if (properties->get_ItemByName(KVBBstrText(key).Get(), value.Get()) != S_OK)
        return "<missing>";
    return value->vt == VT_BSTR ? vlm::WideToAnsi(std::u16string_view(value->bstrVal)) : "<other>";
}

void SetSetting(IKVBUser* account, const char* key, const std::string& text) {
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    put_CustomProperty(properties.Get(), key, vlm::Variant(std::u16string_view(vlm::AnsiToWide(text))).Get());
}

// Writes a single value under the client's key. Calling it again with the same name adds another
// value or replaces one: SetUp gives Fallback two, and the test of the vanished library overwrites
// a path.
void RegisterClient(const std::string& name, const char* value, const std::string& path) {
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, (kClients + name).c_str(), value, path);
}

// One of the two sheets under test. An id of 0 marks a control the sheet lacks, and the tests use
// a zero domainCheck to recognise the Simple MAPI kind.
struct MapiKind {
    const char* caption;
    ComPtr<IKVBUser> (*make)();
    const KVBMAPIClientIds& ids;
};
const MapiKind kMapi{"MAPI", &Make<CKVBMAPIAccount>, kKVBMAPIAdvancedConfigIds};
const MapiKind kSimpleMapi{"Simple MAPI", &Make<CKVBSimpleMAPI>, kKVBSimpleMAPIConfigAdvancedIds};

// Shows the client page and returns it, so that control lookups start from that page. The title
// check guards the fixed index 2 against a change in page order.
QWidget& ShowClientPage(QDialog& window) {
    auto* tabs = window.findChild<QTabWidget*>();
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tabs->tabText(2), "MAPI");
    return *tabs->currentWidget();
}

// Returns the entries in list order with " *" after the selected one, so a single comparison
// covers contents, order and selection.
std::vector<std::string> Listed(QWidget& page, const MapiKind& kind) {
    auto* list = Control<QComboBox>(page, kind.ids.clientList);
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i)
        names.push_back(list->itemText(i).toStdString() + (i == list->currentIndex() ? " *" : ""));
    return names;
}

class MAPIAccountSheet : public testing::Test {
protected:
    // Registers clients that separate the two kinds. Velmora MAPI has just DLLPathEx and is listed
    // by MAPI alone, Other has just DLLPath and is listed by Simple MAPI alone, Fallback is listed
    // by both, and Nothing, with no library value, by neither.
    void SetUp() override {
        RegisterClient("Velmora MAPI", "DLLPathEx", VLM_MAPI_PROVIDER_PATH);
        // DLLPathEx names no MAPI library: the Extended kind falls back to DLLPath.
        RegisterClient("Fallback", "DLLPathEx", kOtherLibrary);
        RegisterClient("Fallback", "DLLPath", VLM_MAPI_PROVIDER_PATH);
        // Simple MAPI lists this client although its library has no MAPI functions; the lack is
        // reported when the account is tested.
        RegisterClient("Other", "DLLPath", kOtherLibrary);
        RegisterClient("Nothing", "Description", "no library");
    }

    // Runs the sheet; act works on the client page, then OK.
    LONG Run(IKVBUser* account, const std::function<void(QWidget&)>& act) {
        // The page's controls are valid only while act runs. OK follows, so what act leaves in
        // them is stored before this returns, and callers read the settings afterwards.
        return Configure(account, [&](QDialog& window) {
            act(ShowClientPage(window));
            EXPECT_TRUE(Click(&window, IDOK));
        });
    }

    vlm::test::MAPIStoreFixture store;
    vlm::test::ComponentClasses classes;
};

TEST_F(MAPIAccountSheet, EachKindListsTheClientsWhoseLibraryItTakes) {
    // Each row gives the kind, the stored name, the expected list, the name stored by OK and the
    // library. A stored name matches whatever its case and is written back as registered: "velmora
    // mapi" becomes "Velmora MAPI". A name that is not registered, "Gone", gives way to the first
    // entry, Fallback.
    for (const auto& [kind, stored, listed, name, library] :
         {std::tuple{kMapi, "velmora mapi", std::vector<std::string>{"Fallback", "Velmora MAPI *"},
                     "Velmora MAPI", VLM_MAPI_PROVIDER_PATH},
          std::tuple{kMapi, "Gone", std::vector<std::string>{"Fallback *", "Velmora MAPI"}, "Fallback",
                     VLM_MAPI_PROVIDER_PATH},
          std::tuple{kSimpleMapi, "OTHER", std::vector<std::string>{"Fallback", "Other *"}, "Other", ""}}) {
        SCOPED_TRACE(std::string(kind.caption) + " " + stored);
        ComPtr<IKVBUser> account = kind.make();
        SetSetting(account.Get(), "ClientName", stored);
        EXPECT_EQ(Run(account.Get(), [&](QWidget& page) { EXPECT_EQ(Listed(page, kind), listed); }), 1);
        EXPECT_EQ(Setting(account.Get(), "ClientName"), name);
        // Only the MAPI kind stores the library's path. For Fallback that is the DLLPath value, as
        // its DLLPathEx was passed over.
        EXPECT_EQ(Setting(account.Get(), "ClientDLL"), kind.ids.domainCheck ? library : "<missing>");
    }
}

TEST_F(MAPIAccountSheet, WithoutAClientTheMapiKindsProfileControlsAreDisabled) {
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, kClients, "", "");
    // Undoes SetUp's registrations, so a client added there has to be added here too.
    for (const char* name : {"Velmora MAPI", "Fallback", "Other", "Nothing"})
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kClients + std::string(name)).c_str());
    for (const MapiKind& kind : {kMapi, kSimpleMapi}) {
        SCOPED_TRACE(kind.caption);
        ComPtr<IKVBUser> account = kind.make();
        // Sets 0x4000 but not 0x2000. The name edit can therefore be enabled where the kind allows
        // it, while the password edit stays disabled for both kinds.
        account->put_Flags(0x20 | 0x4000);
        Run(account.Get(), [&](QWidget& page) {
            const bool simple = !kind.ids.domainCheck;
            EXPECT_TRUE(Listed(page, kind).empty());
            // With no client to choose, the MAPI kind disables these four controls, whereas Simple
            // MAPI leaves them usable.
            for (int id : {kind.ids.clientList, kind.ids.nameCheck, kind.ids.nameEdit, kind.ids.testButton})
                EXPECT_EQ(vlm::ui::FindControl(&page, id)->isEnabled(), simple) << id;
            EXPECT_FALSE(vlm::ui::FindControl(&page, kind.ids.passwordEdit)->isEnabled());
        });
        EXPECT_EQ(Setting(account.Get(), "ClientName"), "");
    }
}

// For MAPI, 0x86126 goes in and 0x122 comes out; for Simple MAPI, 0x86124 becomes 0x80120. The bit
// 0x80000 is a switch of the first sheet but foreign to the second, which must keep it. In both,
// 0x4 is cleared although no box is clicked for it.
TEST_F(MAPIAccountSheet, UncheckingTheProfileSwitchesClearsTheirBitsAndKeepsTheOthers) {
    const struct {
        const MapiKind& kind;
        LONG switches;
        LONG kept; // outside the sheet's mask
    } cases[] = {{kMapi, 0x2000 | 0x4000 | 0x80000, 0x2 | 0x100},
                 {kSimpleMapi, 0x2000 | 0x4000, 0x100 | 0x80000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.caption);
        ComPtr<IKVBUser> account = c.kind.make();
        account->put_Flags(0x20 | 0x4 | c.switches | c.kept);
        Run(account.Get(), [&](QWidget& page) {
            for (int id : {c.kind.ids.nameCheck, c.kind.ids.passwordCheck, c.kind.ids.domainCheck}) {
                // Simple MAPI has no domain check box, so its id is 0 and is skipped.
                if (id) {
                    EXPECT_TRUE(Click(&page, id)) << id;
                }
            }
            EXPECT_FALSE(vlm::ui::FindControl(&page, c.kind.ids.nameEdit)->isEnabled());
        });
        EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), 0x20 | c.kept);
    }
}

TEST_F(MAPIAccountSheet, TestAccountShowsTheMessageOfEachLogonResult) {
    // The expected text is the box's title and message joined by a bar. The code is printed in
    // lower-case hex without a prefix, so 0x8004010E ends as 8004010e. The last row is a code
    // without a message of its own and gets the general one.
    const struct {
        const char* failure; // the profile's "!MAPILogonEx", none for success
        const char* box;
    } cases[] = {
        {nullptr, "MAPI Message Store|MAPI Message Store Account worked properly"},
        {"0x80004005", "MAPI error|One or more unspecified errors occurred during logon. Code 80004005"},
        {"0x8004010E", "MAPI error|There was insufficient memory or resources to proceed. Code 8004010e"},
        {"0x80040111", "MAPI error|There was no default logon, please select correct profile name and "
                       "password. Code 80040111"},
        {"0x80040112", "MAPI error|Too many sessions open simultaneously. Code 80040112"},
        {"0x80070057", "MAPI error|Invalid parameter or flag. Code 80070057"},
        {"0x80040999", "MAPI error|Unknown MAPI logon error. Code 80040999"},
    };
    // Held here, the provider stays loaded between the tests' loads: its initialisation count is seen.
    HMODULE provider = LoadLibraryA(VLM_MAPI_PROVIDER_PATH);
    ASSERT_NE(provider, nullptr);
    const auto logon = reinterpret_cast<MAPILOGONEX_PROC>(GetProcAddress(provider, "MAPILogonEx"));
    // Refused with the flags it is first asked with: the test asks again without MAPI_NO_COINIT.
    store.Write("provider.txt", "DefaultProfile: Work\nRejectFlags: 8\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        // Rewritten for each case, since the store outlives the loop pass and an earlier failure
        // would otherwise still apply.
        store.Write("Work/profile.txt", c.failure ? std::string("!MAPILogonEx: ") + c.failure + "\n" : "");
        store.boxes.clear();
        ComPtr<IKVBUser> account = kMapi.make();
        SetSetting(account.Get(), "ClientName", "Velmora MAPI");
        Run(account.Get(), [&](QWidget& page) { EXPECT_TRUE(Click(&page, kMapi.ids.testButton)); });
        EXPECT_EQ(store.boxes, std::vector<std::string>{c.box});
        LPMAPISESSION session = nullptr;
        // Asks the provider directly, without initialising it here. If the button's code had left
        // an initialisation open, the answer would be something other than MAPI_E_NOT_INITIALIZED.
        EXPECT_EQ(logon(0, nullptr, nullptr, MAPI_EXTENDED, &session), MAPI_E_NOT_INITIALIZED)
            << "every initialisation is balanced";
    }
    // Comes after the loop because the logon pointer is valid only while the library is loaded.
    FreeLibrary(provider);
}

TEST_F(MAPIAccountSheet, TestAccountOfALibraryGoneSinceItWasListed) {
    // A private copy can be deleted without harming the provider the other tests load.
    const std::string copy = store.Home() + "/provider.so";
    std::filesystem::copy_file(VLM_MAPI_PROVIDER_PATH, copy);
    RegisterClient("Velmora MAPI", "DLLPathEx", copy);
    ComPtr<IKVBUser> account = kMapi.make();
    SetSetting(account.Get(), "ClientName", "Velmora MAPI");
    Run(account.Get(), [&](QWidget& page) {
        // Removed while the sheet is open, when the client is already listed and selected. The
        // load then fails on the click, and the user sees the general logon message with 80004005.
        std::filesystem::remove(copy);
        EXPECT_TRUE(Click(&page, kMapi.ids.testButton));
    });
    EXPECT_EQ(store.boxes,
              std::vector<std::string>{
                  "MAPI error|One or more unspecified errors occurred during logon. Code 80004005"});
}

TEST_F(MAPIAccountSheet, SimpleTestAccountShowsTheMessageOfEachOutcome) {
    // Failures are decimal codes here, and the messages show no code. 26 has no message of its own
    // and gets the unknown error. Other fails before any logon, because its library lacks the
    // functions, and its message names the library's path.
    const struct {
        const char* client;
        const char* failure; // the profile's "!MAPILogon"
        std::string box;
    } cases[] = {
        {"Fallback", nullptr, "Simple MAPI Account|Simple MAPI Account worked properly"},
        {"Fallback", "2", "Simple MAPI error|One or more unspecified errors occurred during logon."},
        {"Fallback", "3",
         "Simple MAPI error|There was no default logon, please select correct profile name and password."},
        {"Fallback", "5", "Simple MAPI error|There was insufficient memory to proceed."},
        {"Fallback", "8", "Simple MAPI error|Too many sessions open simultaneously."},
        {"Fallback", "26", "Simple MAPI error|Unknown Simple MAPI logon error."},
        {"Other", nullptr,
         std::string("Simple MAPI error|Can't find Simple MAPI functions from: ") + kOtherLibrary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        store.Write("Work/profile.txt", c.failure ? std::string("!MAPILogon: ") + c.failure + "\n" : "");
        store.boxes.clear();
        ComPtr<IKVBUser> account = kSimpleMapi.make();
        SetSetting(account.Get(), "ClientName", c.client);
        Run(account.Get(), [&](QWidget& page) { EXPECT_TRUE(Click(&page, kSimpleMapi.ids.testButton)); });
        EXPECT_EQ(store.boxes, std::vector<std::string>{c.box});
    }
}

TEST_F(MAPIAccountSheet, TheProfilePasswordIsStoredSealedAndPlainTextIsStillRead) {
    // Two characters and then 2 * 44 = 88 letters, 90 in all: shaped so as to be taken for a
    // sealed record rather than for plain text, which would be shown as it stands.
    std::string otherKeysRecord = "01" + std::string(2 * (24 + 16 + 4), 'a');
    for (const MapiKind& kind : {kMapi, kSimpleMapi}) {
        SCOPED_TRACE(kind.caption);
        std::string sealed;
        // Sealing and opening both return an error text, so an empty result means success.
        ASSERT_EQ(vlm::accounts::SealPasswordText("sealed pw", sealed), "");
        // Plain text is shown as it is and becomes sealed on OK even if nobody edits it. An empty
        // password is sealed too: what is stored differs from "" yet opens to it.
        const struct {
            std::string stored;
            const char* shown;
            const char* typed; // null: left as shown
            const char* opened;
        } cases[] = {
            {"plain pw", "plain pw", nullptr, "plain pw"},
            {sealed, "sealed pw", "new pw", "new pw"},
            {"", "", nullptr, ""},
        };
        for (const auto& c : cases) {
            ComPtr<IKVBUser> account = kind.make();
            SetSetting(account.Get(), "ProfilePassword", c.stored);
            account->put_Flags(0x20 | 0x2000);
            Run(account.Get(), [&](QWidget& page) {
                auto* edit = Control<QLineEdit>(page, kind.ids.passwordEdit);
                EXPECT_EQ(edit->text(), c.shown);
                EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
                if (c.typed)
                    edit->setText(c.typed);
            });
            const std::string stored = Setting(account.Get(), "ProfilePassword");
            EXPECT_NE(stored, c.opened) << "never in the clear";
            std::string opened;
            EXPECT_EQ(vlm::accounts::OpenPasswordText(stored, opened), "");
            EXPECT_EQ(opened, c.opened);
        }
        // A record that does not open with this user's key shows empty and is kept as it was.
        ComPtr<IKVBUser> account = kind.make();
        SetSetting(account.Get(), "ProfilePassword", otherKeysRecord);
        Run(account.Get(),
            [&](QWidget& page) { EXPECT_EQ(Control<QLineEdit>(page, kind.ids.passwordEdit)->text(), ""); });
        // The edit was empty at OK, but an untouched empty edit must not replace a record that
        // could not be opened, or the password would be lost.
        EXPECT_EQ(Setting(account.Get(), "ProfilePassword"), otherKeysRecord);
    }
}

} // namespace

} // namespace mapi_account_sheet_test
