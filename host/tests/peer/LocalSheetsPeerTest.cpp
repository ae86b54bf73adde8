// An account of each local kind made as a user makes it: `velmora accounts configure` with the
// kind's sheet answered in this process (its controls set, its folder dialogs used), then served
// by `velmora broker` to Python's poplib.
#include "accounts/BrokerConfigPage.h"
#include "accounts/EudoraFilesPage.h"
#include "accounts/EudoraFoldersDialog.h"
#include "accounts/LocalFilesPage.h"
#include "accounts/MAPIClientPage.h"
#include "accounts/MAPIFilesPage.h"
#include "accounts/OEFilesPage.h"
#include "accounts/OEFoldersDialog.h"
#include "accounts/ProcessingConfigPage.h"
#include "framework/dbx/DbxFolderInfo.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/tests/DbxWriter.h"
#include "framework/tests/RegistryValues.h"
#include "framework/ui/MAPIFolderDialog.h"
#include "host/commands/AccountsCommand.h"
#include "host/tests/peer/BrokerPeer.h"
#include "host/tests/peer/MAPIStoreFiles.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace local_sheets_peer_test {

namespace {

using vlm::testing::BrokerPeer;
using vlm::testing::PeerRun;
using vlm::ui::testing::Click;

// Typed on each sheet by SetBrokerLogin and then sent by poplib in MakeOnSheetAndServe, so a login
// succeeds only if the sheet saved this password.
constexpr const char* kPassword = "s3cret";

// Makes the parent directories first, since an ofstream creates none, and writes in binary so that
// "\r\n" and zero bytes reach the file unchanged.
void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each message opens with a "From " separator line and ends in an empty line before the next one.
// The line ends are bare LF; for "client one" the body is "body of client one".
std::string Mbox(const std::vector<std::string>& subjects) {
    std::string text;
    for (const std::string& subject : subjects)
        text += "From ann@example.org Mon Jan 15 08:05:00 2024\nFrom: ann@example.org\nSubject: " + subject +
                "\n\nbody of " + subject + "\n\n";
    return text;
}

// Shows the tab titled title; the page's widget.
QWidget& Tab(QDialog& window, const char* title) {
    auto* tabs = window.findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
    // An unknown title leaves the current tab as it was, so this check is what reports it. The
    // failure isn't fatal: the caller goes on with whichever page is showing.
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), title);
    return *tabs->currentWidget();
}

// Null both when the id finds nothing and when the control found is of another type. The check is
// an EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
template <class T> T* Control(QWidget& root, int id) {
    auto* control = qobject_cast<T*>(vlm::ui::FindControl(&root, id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// Clicks instead of calling setChecked, so that handlers of the clicked signal run as they do for
// a user. A box already checked is left alone, as a click would clear it.
void Check(QWidget& page, int id) {
    auto* box = Control<QAbstractButton>(page, id);
    if (box && !box->isChecked())
        box->click();
}

void SetText(QWidget& page, int id, const std::string& text) {
    if (auto* edit = Control<QLineEdit>(page, id))
        edit->setText(QString::fromStdString(text));
}

// What every kind's sheet is given: mail clients may log in with the account's name and the
// password, and the account is used in broker mode.
void SetBrokerLogin(QDialog& window, const KVBBrokerConfigIds& broker,
                    const KVBProcessingConfigIds& processing, const std::string& login) {
    QWidget& page = Tab(window, "Broker");
    Check(page, broker.enable);
    // The login must equal the kind passed to MakeOnSheetAndServe, which logs in to the broker
    // under that name.
    SetText(page, broker.loginEdit, login);
    SetText(page, broker.passwordEdit, kPassword);
    // This leaves "Processing" as the current tab, so callers select their own page afterwards.
    Check(Tab(window, "Processing"), processing.brokerCheck);
}

class LocalSheetsPeerTest : public ::testing::Test {
protected:
    // Adds an empty account of kind, lets user fill its sheet (the sheet and every dialog it opens),
    // saves it and serves it; poplib's report of stat and the first message's retrieval.
    std::string MakeOnSheetAndServe(const std::string& kind, const std::function<void(QDialog&)>& user) {
        // The kind doubles as the account's name. Password and settings start empty, so whatever
        // the broker needs has to come from the sheet.
        EXPECT_EQ(broker.AddAccount(kind, kind, "", {}), "");
        // Runs after the test has written its registry values and before the sheet opens in this
        // process.
        vlm::ResetRegistryCache();
        int sheets = 0;
        const vlm::testing::Outcome run = vlm::testing::RunInProcess(
            vlm::host::AccountsCommand, {"--accounts", broker.AccountsFile(), "configure", kind},
            [&](QDialog& window) {
                // The callback runs for every dialog, but only the sheet has tabs. In the Eudora
                // test the sheet adds 1 and the folder dialog opened from it adds 0, which gives
                // the 1 expected below.
                sheets += window.findChild<QTabWidget*>() != nullptr;
                user(window);
            });
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, kind + ": saved " + broker.AccountsFile() + "\n");
        // Without this, a command that opened no sheet would also skip the expectations inside
        // user.
        EXPECT_EQ(sheets, 1);
        // Started only after the sheet is saved, so that it serves the saved settings. On failure
        // the reason is returned as the output, where the caller's checks fail and print it.
        if (!broker.Start())
            return "broker: " + broker.Failure();
        const PeerRun served =
            vlm::testing::RunPoplib(broker, kind, kPassword, {"stat", "retr:1:" + home.Path() + "/first"});
        EXPECT_EQ(served.status, 0) << served.output << broker.Log();
        return served.output;
    }

    // Declared before broker, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the home outlives the broker.
    vlm::testing::TempHome home;
    BrokerPeer broker{home};
};

// A plain substring search. The blank at the end of "stat: 2 " matters: without it "stat: 20"
// would match too.
bool Has(const std::string& output, const std::string& line) {
    return output.find(line) != std::string::npos;
}

TEST_F(LocalSheetsPeerTest, AUnixMailboxChosenOnItsFilesPage) {
    const std::string mailbox = home.Path() + "/ann.mbx";
    Write(mailbox, Mbox({"first unix", "second unix"}));
    const std::string output = MakeOnSheetAndServe("unix", [&](QDialog& window) {
        SetBrokerLogin(window, kKVBUnixLoginConfigIds, kKVBUnixAccountProcessingConfigIds, "unix");
        SetText(Tab(window, "Files"), kKVBUnixFilesConfigIds.sourceEdit, mailbox);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_TRUE(Has(output, "stat: 2 ")) << output;
    EXPECT_TRUE(Has(output, "subject=first unix defects=0")) << output;
}

TEST_F(LocalSheetsPeerTest, AnRfc822DirectoryWithItsMaskOnItsFilesPage) {
    const std::string folder = home.Path() + "/drop/";
    Write(folder + "a.eml", "From: ann@example.org\nSubject: alpha\n\nfirst\n");
    Write(folder + "b.eml", "From: ann@example.org\nSubject: beta\n\nsecond\n");
    // As well formed as the other two, so only the mask keeps it out; a mask that was ignored
    // would give a count of 3.
    Write(folder + "notes.txt", "From: ann@example.org\nSubject: not a message\n\nskipped\n");
    const std::string output = MakeOnSheetAndServe("rfc822", [&](QDialog& window) {
        SetBrokerLogin(window, kKVBRFC822ServerConfigIds, kKVBRFC822ProcessingConfigIds, "rfc822");
        QWidget& files = Tab(window, "Files");
        SetText(files, kKVBRFC822FilesConfigIds.sourceEdit, folder);
        Check(files, kKVBRFC822FilesConfigIds.maskCheck);
        SetText(files, kKVBRFC822FilesConfigIds.maskEdit, "*.eml");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_TRUE(Has(output, "stat: 2 ")) << output;
    // Either message may be number 1, as the test assumes no order among the directory's files.
    EXPECT_TRUE(Has(output, "subject=alpha defects=0") || Has(output, "subject=beta defects=0")) << output;
}

TEST_F(LocalSheetsPeerTest, AnEudoraMailboxChosenInTheFolderDialog) {
    const std::string mail = home.Path() + "/Eudora/";
    // "Work" has a descmap.pce of its own that lists "Clients", so that mailbox sits one level
    // down in the tree and the search for it has to be recursive.
    Write(mail + "descmap.pce", "In,In.mbx,S,N\r\nWork,Work.fol,F,N\r\n");
    Write(mail + "In.mbx", Mbox({"inbox message"}));
    Write(mail + "Work.fol/descmap.pce", "Clients,Clients.mbx,M,N\r\n");
    // Three messages against one in "In", so "stat: 3 " shows that the mailbox picked in the
    // dialog was served and not the first one listed.
    Write(mail + "Work.fol/Clients.mbx", Mbox({"client one", "client two", "client three"}));
    // The sheet is given no path; this value names the mail directory that the folder dialog's
    // tree is read from.
    vlm::testing::SetText(HKEY_CURRENT_USER, "Software\\Qualcomm\\Eudora\\CommandLine", "current",
                          "Eudora.exe " + mail + " " + mail + "eudora.ini");
    const std::string output = MakeOnSheetAndServe("eudora", [&](QDialog& window) {
        // The click on the select button below opens this dialog, and the same callback is entered
        // again for it while the sheet's call waits. It must return here, as the dialog has no
        // tabs for the sheet's steps to work on.
        if (window.windowTitle() == "Select Qualcomm Eudora Folder") {
            auto* tree = Control<QTreeWidget>(window, IDC_KVB_EUDORA_TREE);
            tree->setCurrentItem(tree->findItems("Clients", Qt::MatchExactly | Qt::MatchRecursive).value(0));
            EXPECT_TRUE(Click(&window, IDOK));
            return;
        }
        SetBrokerLogin(window, kKVBEudoraAccountLoginIds, kKVBEudoraAccountProcessingIds, "eudora");
        EXPECT_TRUE(Click(&Tab(window, "Files"), IDC_KVB_EUDORA_FILES_SELECT));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_TRUE(Has(output, "stat: 3 ")) << output;
    EXPECT_TRUE(Has(output, "subject=client one defects=0")) << output;
}

TEST_F(LocalSheetsPeerTest, AnOutlookExpressFolderOfAnIdentitysStore) {
    // The store root reaches the broker through an environment variable, as a profile path does.
    setenv("VLM_E2E_HOME", home.Path().c_str(), 1);
    const std::string store = home.Path() + "/Store/";
    DbxImage list(0xFE12ADCF);
    std::vector<DWORD> records;
    // "Inbox" (id 2) names "Local Folders" (id 1) as its parent and Inbox.dbx as its file; the
    // parent itself has no file.
    for (const auto& [id, parent, name, file, special] :
         {std::tuple{1u, 0u, "Local Folders", "", 0u}, std::tuple{2u, 1u, "Inbox", "Inbox.dbx", 1u}})
        records.push_back(list.AppendRecord({
            DbxTestField::Direct(DbxFolderInfo::kFolderIndex, id),
            DbxTestField::Direct(DbxFolderInfo::kParentIndex, parent),
            DbxTestField::Indirect(DbxFolderInfo::kFolderName, std::string(name) + '\0'),
            DbxTestField::Indirect(DbxFolderInfo::kFileName, std::string(file) + '\0'),
            DbxTestField::Direct(DbxFolderInfo::kSubfolderIndex, special),
            DbxTestField::Direct(DbxFolderInfo::kLocalFolderValue, DbxFolderInfo::kLocalFolder),
        }));
    // The count has to match the two records made above, and the root offset is where AppendTree
    // put their index.
    list.PutLong(DbxHeader::kFolderCountOffset, 2);
    list.PutLong(DbxHeader::kFolderRootOffset, list.AppendTree(records, 51));
    Write(store + "Folders.dbx", list.Bytes());
    DbxImage inbox(DbxHeader::kMessageFileKind);
    // Replacing five zero bytes with the five letters keeps the block at 1560 bytes and leaves
    // zeros after the name to end it.
    std::string block(1560, '\0');
    block.replace(261, 5, "Inbox");
    inbox.AppendInfoBlock(block);
    inbox.AppendMessageFolder(
        {{{"From: ann@example.org\r\nSubject: oe first\r\n\r\nbody\r\n"}, "<1@x>", "oe first", 1},
         {{"From: ann@example.org\r\nSubject: oe second\r\n\r\nbody\r\n"}, "<2@x>", "oe second", 2}},
        51);
    Write(store + "Inbox.dbx", inbox.Bytes());
    vlm::testing::SetText(HKEY_CURRENT_USER, "Identities\\{A}", "Username", "Ann");
    // Stored with the variable unexpanded: the sheet and the broker each have to expand it to
    // reach the directory that store names.
    vlm::testing::SetText(HKEY_CURRENT_USER, "Identities\\{A}\\Software\\Microsoft\\Outlook Express\\5.0",
                          "Store Root", "%VLM_E2E_HOME%/Store");
    const std::string output = MakeOnSheetAndServe("oe", [&](QDialog& window) {
        if (window.windowTitle() == "Select Outlook Express Folder") {
            // The dialog opens with "Inbox" already current, so it is confirmed without a
            // selection.
            EXPECT_EQ(Control<QTreeWidget>(window, IDC_KVB_OE_TREE)->currentItem()->text(0), "Inbox");
            EXPECT_TRUE(Click(&window, IDOK));
            return;
        }
        SetBrokerLogin(window, kKVBOE56LoginConfigIds, kKVBOE56ProcessingConfigIds, "oe");
        QWidget& files = Tab(window, "Files");
        EXPECT_TRUE(Click(&files, IDC_KVB_OE_FILES_SELECT));
        // The dialog has closed by the time Click returns, so the field already shows the folder
        // chosen.
        EXPECT_EQ(Control<QLineEdit>(files, IDC_KVB_OE_FILES_NAME)->text(), "Inbox");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // Only now, because the broker needs the variable while it serves. The helper's checks are
    // non-fatal EXPECTs, so a failed one still gets here.
    unsetenv("VLM_E2E_HOME");
    EXPECT_TRUE(Has(output, "stat: 2 ")) << output;
    EXPECT_TRUE(Has(output, "subject=oe first defects=0")) << output;
}

// The MAPI kinds over the stand-in provider, which `velmora register` entered as "Velmora MAPI".
class MAPISheetsPeerTest : public LocalSheetsPeerTest {
protected:
    void SetUp() override {
        // "Work" is the profile that UseProfile types, with the store and its folder below it.
        const std::string inbox = home.Path() + "/mapi/Work/Personal/Inbox/";
        // The default is a profile with no files here, so mail turns up only if the name typed on
        // the sheet is the one used.
        Write(home.Path() + "/mapi/provider.txt", "DefaultProfile: Other\n");
        Write(home.Path() + "/mapi/Work/Personal/store.txt", "0x3001001E: Personal Folders\n");
        // The subject also as a property: Simple MAPI reads it there, Extended MAPI from the header.
        Write(inbox + "0001.msg",
              vlm::testing::MAPIMessageFile("mapi first", "one\n", 1111, 0) + "0x0037001E: mapi first\n");
        Write(inbox + "0002.msg",
              vlm::testing::MAPIMessageFile("mapi second", "two\n", 2222, 0) + "0x0037001E: mapi second\n");
    }

    // The profile by name on the "MAPI" page, its client the first listed.
    static void UseProfile(QDialog& window, const KVBMAPIClientIds& ids) {
        QWidget& page = Tab(window, "MAPI");
        // The client is expected to be selected already; nothing here picks it from the list.
        EXPECT_EQ(Control<QComboBox>(page, ids.clientList)->currentText(), "Velmora MAPI");
        Check(page, ids.nameCheck);
        SetText(page, ids.nameEdit, "Work");
    }
};

TEST_F(MAPISheetsPeerTest, AMapiFolderChosenInTheFolderDialog) {
    const std::string output = MakeOnSheetAndServe("mapi", [&](QDialog& window) {
        if (window.windowTitle() == "Select MAPI Storage Folder") {
            auto* tree = Control<QTreeWidget>(window, IDC_KVB_MAPI_FOLDER_TREE);
            // "Inbox" lies below its store in the tree, hence the recursive match.
            tree->setCurrentItem(tree->findItems("Inbox", Qt::MatchExactly | Qt::MatchRecursive).value(0));
            EXPECT_TRUE(Click(&window, IDOK));
            return;
        }
        SetBrokerLogin(window, kKVBMAPILoginConfigIds, kKVBMAPIProcessingConfigIds, "mapi");
        UseProfile(window, kKVBMAPIAdvancedConfigIds);
        QWidget& folder = Tab(window, "Folder");
        EXPECT_TRUE(Click(&folder, IDC_KVB_MAPI_FILES_SELECT));
        EXPECT_EQ(Control<QLineEdit>(folder, IDC_KVB_MAPI_FILES_FOLDER)->text(), "Inbox");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_TRUE(Has(output, "stat: 2 ")) << output;
    EXPECT_TRUE(Has(output, "subject=mapi first defects=0")) << output;
}

// No folder is chosen for this kind, so the callback sees just the sheet. It serves the same two
// files as the test above and expects the same count and first subject.
TEST_F(MAPISheetsPeerTest, ASimpleMapiInboxOfTheChosenClient) {
    const std::string output = MakeOnSheetAndServe("simplemapi", [&](QDialog& window) {
        SetBrokerLogin(window, kKVBSimpleMAPIConfigServerIds, kKVBSimpleMAPIConfigProcessingIds,
                       "simplemapi");
        UseProfile(window, kKVBSimpleMAPIConfigAdvancedIds);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_TRUE(Has(output, "stat: 2 ")) << output;
    EXPECT_TRUE(Has(output, "subject=mapi first defects=0")) << output;
}

} // namespace

} // namespace local_sheets_peer_test
