// The POP3 and IMAP sheets' server commands against the shared Dovecot: "Test Account" of both kinds
// and the IMAP "Select...", driven on the sheets offscreen, the boxes caught and the host's log kept.
// The connectors library is registered in a temporary home and reached through a module registrator
// that also serves the host's logger and system object.
#include "../ui/HostLogFake.h"

#include "DovecotServer.h"
#include "accounts/Accounts.h"
#include "accounts/ImapFolderDialog.h"
#include "connectors/tests/peer/IMAPMailbox.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/text/BstrText.h"
#include "platform/com/ClassRegistry.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using vlm::testing::ClosedPort;
using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

// The password contains a space, so a login succeeds only if the whole text reaches the server.
// The second user's mailbox is never seeded and serves the "no messages" case.
constexpr char kUser[] = "sheetuser";
constexpr char kPassword[] = "sheet secret";
constexpr char kEmptyUser[] = "sheetempty";

// Creates classes through the class registry and serves the host's objects for a null class id.
class TestRegistrator final : public vlm::ComClass<TestRegistrator, IKVBRegistrator> {
public:
    HRESULT Initialize(IKVBRegistrator*, IKVBRegistrator**) override { return S_OK; }
    HRESULT CreateInstance2(GUID* clsid, GUID* iid, LONG, IUnknown** out) override {
        *out = nullptr;
        // A real class id goes to the registry, so the connectors under test are the ones that the
        // library registered in the temporary home.
        if (clsid)
            return CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, *iid,
                                    reinterpret_cast<void**>(out));
        // The casts give both branches a common type. The interface id alone chooses the object
        // here, as there is no class id to go by.
        IUnknown* host = *iid == uuidof<IKVBLogger>()         ? static_cast<IUnknown*>(logger.Get())
                         : *iid == uuidof<IKVBSystemObject>() ? static_cast<IUnknown*>(system.Get())
                                                              : nullptr;
        // QueryInterface adds the reference that the caller owns, while the registrator keeps its
        // own, so the tests can go on reading the same logger. Other interfaces get E_NOINTERFACE
        // and a null out pointer.
        return host ? host->QueryInterface(*iid, reinterpret_cast<void**>(out)) : E_NOINTERFACE;
    }
    HRESULT CreateLocalInstance(GUID*, GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Advise(GUID*, IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Unadvise(LONG) override { return E_NOTIMPL; }

    // Both are empty until SetUp creates them, which has to happen before a component asks for
    // them.
    ComPtr<FakeLogger> logger;
    ComPtr<FakeSystemObject> system;
};

// Picks the page by its title, not its index, so the order of the tabs doesn't matter. The window
// must hold a tab widget; a title that isn't found leaves the current page in place.
void ShowTab(QWidget& window, const char* title) {
    auto* tabs = window.findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
}

// The id must belong to a line edit, as the cast gives null for other controls. setText replaces
// what the sheet had filled in and doesn't append to it.
void Type(QWidget& window, int id, const std::string& text) {
    qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, id))->setText(QString::fromStdString(text));
}

// Both kinds' sheets have the same controls under different ids, so one driving routine serves
// both with a table for each. The initializers follow this order: for POP3, 1009 is the server and
// 455 the test button.
struct ServerIds {
    int server, login, password, test, port;
};
constexpr ServerIds kPop3Ids{1009, 327, 1008, 455, 1013};
constexpr ServerIds kImapIds{970, 971, 972, 973, 960};

// Each test gets a new home, so the library is registered again every time. Members are destroyed
// in reverse order, which releases the registrator and its fakes while the home still exists.
class MailAccountServer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // All before any login: Dovecot may miss a change of its password file within the second.
        DovecotServer::Shared().AddUser(kUser, kPassword);
        DovecotServer::Shared().AddUser(kEmptyUser, kPassword);
    }
    void SetUp() override {
        // Needs the home already in place, which holds because members are constructed before
        // SetUp runs. The module registrator is set last, when its logger and system object exist.
        ASSERT_EQ(vlm::testing::CallLibraryEntry(CONNECTORS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::CreateObject(registrator), S_OK);
        vlm::CreateObject(registrator->logger);
        vlm::CreateObject(registrator->system);
        KVBSetModuleRegistrator(registrator.Get());
    }
    void TearDown() override { KVBReleaseModuleRegistrator(); }

    // Runs Test Account of account's sheet with the settings typed in; the box it showed.
    vlm::MessageBoxRequest TestAccount(IKVBUser* account, const ServerIds& ids, int port,
                                       const std::string& user, const std::string& password) {
        // The recorder and the driver must both exist before Configure, which doesn't return until
        // the sheet is closed. All the driving happens inside that call.
        vlm::testing::MessageBoxRecorder boxes;
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(account, ui), S_OK);
        ScopedModalDriver driver([&](QDialog& window) {
            // The port sits on another page than the other settings, hence the change of tab
            // before the rest is typed.
            ShowTab(window, "Advanced");
            Type(window, ids.port, std::to_string(port));
            ShowTab(window, "Server");
            Type(window, ids.server, "127.0.0.1");
            Type(window, ids.login, user);
            Type(window, ids.password, password);
            // The test runs on what is typed in the sheet, not on what the account holds: the
            // sheet is cancelled afterwards and nothing was applied before.
            EXPECT_TRUE(Click(&window, ids.test));
            EXPECT_TRUE(Click(&window, IDCANCEL));
        });
        LONG applied = 0;
        EXPECT_EQ(ui->Configure(nullptr, &applied), S_OK);
        // Cancel must report that nothing was applied, even after a successful connection test.
        EXPECT_EQ(applied, 0);
        const auto shown = boxes.Boxes();
        EXPECT_EQ(shown.size(), 1u);
        // An empty request stands in when no box came up, so the caller's comparisons fail in the
        // ordinary way instead of back() being called on an empty vector.
        return shown.empty() ? vlm::MessageBoxRequest{} : shown.back();
    }
    const std::vector<std::string>& Log() const { return registrator->logger->lines; }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ComPtr<TestRegistrator> registrator;
};

// Creates the object straight from its C++ class, without the registry. The returned pointer holds
// its own reference, so the account outlives the local one.
template <class T> ComPtr<IKVBUser> Make() {
    ComPtr<T> account;
    EXPECT_EQ(vlm::CreateObject(account), S_OK);
    return ComPtr<IKVBUser>(account.Get());
}

TEST_F(MailAccountServer, Pop3TestAccountCountsTheMessagesOrSaysWhyNot) {
    DovecotServer& dovecot = DovecotServer::Shared();
    // The server is shared, so messages left by other tests have to go before the count can be
    // known to be two.
    dovecot.ClearMailbox(kUser);
    dovecot.ClearMailbox(kEmptyUser);
    dovecot.SeedMessage(kUser, "Subject: one\r\n\r\nfirst\r\n");
    dovecot.SeedMessage(kUser, "Subject: two\r\n\r\nsecond\r\n");
    const std::string pop3 = "127.0.0.1:" + std::to_string(dovecot.Pop3Port());
    // Taken once, because the same number is typed into the sheet, expected in the text and used
    // below to recognize this case.
    const int closed = ClosedPort();
    struct Case {
        const char* name;
        int port;
        const char* user;
        const char* password;
        // The box's text; after a connector failure its end, after the connector's own lines.
        std::string text;
    };
    const Case cases[] = {
        {"two messages", dovecot.Pop3Port(), kUser, kPassword,
         "Connection to " + pop3 + " succeeded, 2 messages"},
        {"none", dovecot.Pop3Port(), kEmptyUser, kPassword,
         "Connection to " + pop3 + " succeeded, no messages"},
        {"wrong password", dovecot.Pop3Port(), kUser, "wrong",
         "Connection to " + pop3 + " failed, view log for details."},
        {"closed port", closed, kUser, kPassword,
         "SocketConnector::Open - Connection to [127.0.0.1:" + std::to_string(closed) +
             "] failed\r\nConnection to 127.0.0.1:" + std::to_string(closed) +
             " failed, view log for details."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registrator->logger->lines.clear();
        // Derived from the expected text, so a case can't contradict itself; it selects both the
        // icon and the log level.
        const bool succeeds = c.text.find("succeeded") != std::string::npos;
        const vlm::MessageBoxRequest box =
            TestAccount(Make<CKVBUser>().Get(), kPop3Ids, c.port, c.user, c.password);
        // Only the beginning and the end are fixed here. The connector may put lines of its own
        // between them, and their wording isn't checked.
        if (c.port == closed) {
            EXPECT_TRUE(box.text.starts_with("SocketConnector::Open - ")) << box.text;
            EXPECT_TRUE(box.text.ends_with(c.text)) << box.text;
        } else {
            EXPECT_EQ(box.text, c.text);
        }
        EXPECT_EQ(box.caption, "Test Connection");
        // The mask drops the button bits from the type, leaving only the icon to compare.
        EXPECT_EQ(box.type & MB_ICONMASK, succeeds ? MB_ICONINFORMATION : MB_ICONERROR);
        // Has to stop the test here, since the lines are indexed below. Three is the least that
        // keeps the first, the second and the last line distinct.
        ASSERT_GE(Log().size(), 3u);
        EXPECT_EQ(Log()[0], "-1 (null): (null)");
        EXPECT_EQ(Log()[1], "0 POP3 Checker: Start test account");
        // The last line repeats the box under a level: 0 for success, 2 for failure. A refused
        // login therefore ends the log with "2 POP3 Checker: Connection to ...".
        EXPECT_EQ(Log().back(), (succeeds ? "0" : "2") + std::string(" POP3 Checker: ") + box.text);
        EXPECT_EQ(registrator->logger->lastPid, FakeSystemObject::kPid);
    }
    EXPECT_EQ(dovecot.Messages(kUser).size(), 2u) << "the test removes nothing";
}

TEST_F(MailAccountServer, ImapTestAccountLogsInOrReportsTheRefusal) {
    DovecotServer& dovecot = DovecotServer::Shared();
    const vlm::MessageBoxRequest ok =
        TestAccount(Make<CKVBIMAPAccount>().Get(), kImapIds, dovecot.ImapPort(), kUser, kPassword);
    EXPECT_EQ(ok.text, "IMAPConnector connection OK");
    EXPECT_EQ(ok.caption, "VLM Connection");
    // The whole type is compared, not just the icon: MB_OK is zero, so the IMAP box shows no icon
    // on success, unlike the POP3 one.
    EXPECT_EQ(ok.type, MB_OK);
    const std::string connected =
        "0 IMAPConnector: Connected to [127.0.0.1:" + std::to_string(dovecot.ImapPort()) + "]";
    // Looked up anywhere in the log, as its position among the other lines isn't part of the
    // check.
    EXPECT_NE(std::find(Log().begin(), Log().end(), connected), Log().end());

    // Clears the successful run's lines, so the checks below see only the refused one.
    registrator->logger->lines.clear();
    const vlm::MessageBoxRequest refused =
        TestAccount(Make<CKVBIMAPAccount>().Get(), kImapIds, dovecot.ImapPort(), kUser, "wrong");
    // The text between this start and the closing line is left open, so the server's own wording
    // of the refusal can change without breaking the test.
    EXPECT_TRUE(refused.text.starts_with("IMAPConnector::Connect -> ")) << refused.text;
    EXPECT_TRUE(refused.text.ends_with("\r\nIMAPConnector connection failed")) << refused.text;
    EXPECT_EQ(refused.type & MB_ICONMASK, MB_ICONERROR);
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back(), "2 IMAPConnector: " + refused.text);
}

TEST_F(MailAccountServer, SelectListsTheFoldersAndStoresTheRawName) {
    DovecotServer& dovecot = DovecotServer::Shared();
    // "Äpfel" in modified UTF-7.
    const std::string apples = "&AMQ-pfel";
    // The encoded part is base64 of the UTF-16 unit 00C4: its bits 000000 001100 0100(00) give A,
    // M and Q. INBOX.Drafts is a child of INBOX and should appear one level down in the tree.
    imap_test::IMAPMailbox(dovecot.ImapPort(), kUser, kPassword).Seed({"INBOX.Drafts", "Sent", apples}, {});
    ComPtr<IKVBUser> account = Make<CKVBIMAPAccount>();
    // The settings are put on the account itself this time, so the sheet opens with them and
    // nothing has to be typed.
    account->put_Server(vlm::Bstr(u"127.0.0.1").Get());
    account->put_Port(dovecot.ImapPort());
    account->put_Account(KVBBstrText(kUser).Get());
    account->put_Password(KVBBstrText(kPassword).Get());
    std::vector<std::string> tree;
    std::string shownFolder;
    vlm::testing::MessageBoxRecorder boxes;
    // One function drives both windows. It is called for the sheet first and, while a click there
    // is still in progress, again for the folder dialog that the click opened; the title tells
    // them apart.
    ScopedModalDriver driver([&](QDialog& window) {
        if (window.windowTitle() == "Select IMAP Folder") {
            auto* view = qobject_cast<QTreeWidget*>(vlm::ui::FindControl(&window, kKVBImapFolderTree));
            // The folders hang below a single top item. The loops go two levels down, enough for
            // what was seeded, and write each nested folder with two leading spaces.
            QTreeWidgetItem* root = view->topLevelItem(0);
            QTreeWidgetItem* chosen = nullptr;
            for (int i = 0; i < root->childCount(); ++i) {
                QTreeWidgetItem* item = root->child(i);
                tree.push_back(item->text(0).toStdString() + " " +
                               item->data(0, Qt::UserRole + 1).toString().toStdString());
                for (int j = 0; j < item->childCount(); ++j)
                    tree.push_back("  " + item->child(j)->text(0).toStdString() + " " +
                                   item->child(j)->data(0, Qt::UserRole + 1).toString().toStdString());
                // Found by its readable name, which shows that the dialog decodes the raw one for
                // display.
                if (item->text(0) == QString::fromUtf8("Äpfel"))
                    chosen = item;
            }
            // Leaves only this function when the folder is missing; without it a null item would
            // be selected and confirmed.
            ASSERT_NE(chosen, nullptr);
            view->setCurrentItem(chosen);
            EXPECT_TRUE(Click(&window, IDOK));
            // The steps below belong to the sheet and must not run on the folder dialog.
            return;
        }
        ShowTab(window, "Folders");
        EXPECT_TRUE(Click(&window, 967));
        EXPECT_TRUE(Click(&window, 969));
        // Read after the folder dialog has closed and before OK, so it is what the sheet itself
        // shows for the choice.
        shownFolder = qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, 968))->text().toStdString();
        EXPECT_TRUE(Click(&window, IDOK));
    });
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(account.Get(), ui), S_OK);
    LONG applied = 0;
    ASSERT_EQ(ui->Configure(nullptr, &applied), S_OK);
    // OK applies the sheet, so the count is 1 here, where the cancelled sheets above gave 0.
    EXPECT_EQ(applied, 1);
    // Sorting makes the check independent of the order in which the server lists folders. Bytes
    // decide: the indented line comes first, and "Ä", whose UTF-8 form starts with C3, comes last.
    std::sort(tree.begin(), tree.end());
    const std::vector<std::string> expected = {"  Drafts 2", "INBOX 1", "Sent 3", "Äpfel 2"};
    EXPECT_EQ(tree, expected);
    EXPECT_EQ(shownFolder, "Äpfel");
    EXPECT_TRUE(boxes.Boxes().empty());
    ComPtr<IKVBPropertyArray> properties;
    account->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant folder;
    ASSERT_EQ(properties->get_ItemByName(vlm::Bstr(u"IMAPFolder").Get(), folder.Get()), S_OK);
    // The account stores the server's raw name although the sheet shows the readable one. Storing
    // the displayed text would lose the form that the server knows the folder by.
    EXPECT_EQ(std::u16string(folder->bstrVal), u"&AMQ-pfel");
    EXPECT_EQ(Log().back(), "0 IMAPConnector: IMAP folders were successfully loaded");
}

} // namespace
