// The Eudora kind: its folder dialog over nested "descmap.pce" lists in a temporary home (Eudora's
// command line in the emulated registry), the stored mailbox preselected without regard to case,
// and the sheet storing what the dialog chose.
#include "AccountSheetSupport.h"
#include "FolderTreeSupport.h"
#include "accounts/Accounts.h"
#include "accounts/EudoraFilesPage.h"
#include "accounts/EudoraFoldersDialog.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"
#include "platform/win32/Registry.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace eudora_folders_test {

using account_sheet::Configure;
using account_sheet::Make;
using account_sheet::Number;
using account_sheet::Setting;
using folder_tree::DescribeTree;
using folder_tree::ItemNamed;
using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// What one showing of the dialog looked like: tree is taken before the test acts on the window,
// okEnabled after it.
struct DialogRun {
    std::vector<std::string> tree;
    bool okEnabled = false;
};

// Gives each test a fresh mail folder with two lists, one inside the other, and points the
// registry's command line at it. Tests that need another layout overwrite the lists or the command
// line before they open the dialog.
class EudoraFolders : public testing::Test {
protected:
    void SetUp() override {
        mail = home.Path() + "/Eudora/";
        std::filesystem::create_directories(mail + "Work.fol");
        // Each line holds a name, a file or folder, a type letter and a further letter. The blank
        // ",," entry and the unknown type Q are there on purpose: the first must give no item, the
        // second an item that cannot be chosen.
        Write(mail + "descmap.pce", "in,In.mbx,S,N\r\nOut,Out.mbx,S,N\r\nTrash,Trash.mbx,S,N\r\n"
                                    "Work,Work.fol,F,N\r\nNotes,Notes.mbx,M,N\r\n,,\r\nOdd,Odd.x,Q,N\r\n");
        // This list ends its line with LF alone while the outer one uses CR LF, so both endings
        // get read.
        Write(mail + "Work.fol/descmap.pce", "Clients,Clients.mbx,M,N\n");
        // The trailing slash is cut off here, so the folder reaches the dialog without one and the
        // dialog has to add it.
        SetCommandLine("C:/Eudora/Eudora.exe " + mail.substr(0, mail.size() - 1) + " " + mail + "eudora.ini");
    }

    static void Write(const std::string& path, const std::string& text) {
        // Binary mode keeps the line endings exactly as given. The stream is a temporary, so the
        // file is closed and complete when this statement ends.
        std::ofstream(path, std::ios::binary) << text;
    }
    static void SetCommandLine(const std::string& text) {
        HKEY key = nullptr;
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Qualcomm\\Eudora\\CommandLine", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        // The size of a REG_SZ value counts the terminator, hence the one added.
        RegSetValueExA(key, "current", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }

    // Runs the dialog; act works on it before OK (or Cancel when OK is disabled).
    DialogRun Run(CKVBEudoraFoldersDialog& dialog,
                  const std::function<void(QDialog&, QTreeWidget&)>& act = {}) {
        DialogRun run;
        // The driver has to be in place before DoModal, which does not return until the window is
        // closed; the lambda does its work while the dialog is open.
        ScopedModalDriver user([&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Select Qualcomm Eudora Folder");
            auto* tree = qobject_cast<QTreeWidget*>(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_TREE));
            ASSERT_NE(tree, nullptr);
            // Taken before act runs, so the "*" marks what the dialog selected by itself.
            run.tree = DescribeTree(*tree);
            if (act)
                act(window, *tree);
            run.okEnabled = vlm::ui::FindControl(&window, IDOK)->isEnabled();
            // When OK cannot be clicked, Cancel closes the window, so DoModal returns either way.
            if (!Click(&window, IDOK))
                Click(&window, IDCANCEL);
        });
        dialog.DoModal();
        return run;
    }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    std::string mail;
};

TEST_F(EudoraFolders, TheTreeFollowsTheNestedListsAndInIsTheFallback) {
    CKVBEudoraFoldersDialog dialog;
    const DialogRun run = Run(dialog);
    // The number is the picture: 0 for the root, 1 to 3 for the three S entries, 4 for mailboxes
    // and 5 for folders. Clients comes from the list inside Work.fol and so sits one level deeper.
    // With no mailbox stored, "in" is selected.
    const std::vector<std::string> tree = {
        "Eudora [0]", "  in [1] *",      "  Out [2]",   "  Trash [3]",
        "  Work [5]", "    Clients [4]", "  Notes [4]", "  Odd [4]",
    };
    EXPECT_EQ(run.tree, tree);
    EXPECT_TRUE(run.okEnabled);
    EXPECT_EQ(dialog.mailboxName, "in");
    // mail already ends in a slash and the file name is joined with another, so the expected path
    // reads "Eudora//In.mbx".
    EXPECT_EQ(dialog.mailboxFile, mail + "/In.mbx");
}

TEST_F(EudoraFolders, OnlyMailboxesCanBeChosenAndANestedOneKeepsItsFolderPath) {
    const struct {
        const char* item;
        // Odd shows the same picture as a mailbox, 4, yet its type Q keeps OK disabled; the
        // picture alone does not tell what can be chosen.
        bool choosable;
    } cases[] = {{"Eudora", false}, {"Work", false}, {"Odd", false}, {"Notes", true}, {"Clients", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // A new dialog for each case, so no choice carries over from the case before.
        CKVBEudoraFoldersDialog dialog;
        const DialogRun run =
            Run(dialog, [&](QDialog&, QTreeWidget& tree) { tree.setCurrentItem(ItemNamed(tree, c.item)); });
        EXPECT_EQ(run.okEnabled, c.choosable);
    }
    CKVBEudoraFoldersDialog dialog;
    Run(dialog, [](QDialog&, QTreeWidget& tree) { tree.setCurrentItem(ItemNamed(tree, "Clients")); });
    EXPECT_EQ(dialog.mailboxName, "Clients");
    // The double slash stands before the file name only: the folder path "Work.fol/" ends in a
    // slash, and "/Clients.mbx" is added to it.
    EXPECT_EQ(dialog.mailboxFile, mail + "Work.fol//Clients.mbx");
}

TEST_F(EudoraFolders, AStoredMailboxIsPreselectedWhateverItsCase) {
    CKVBEudoraFoldersDialog dialog;
    // Differs from the real path in case alone, in the folder as well as in the file name.
    dialog.mailboxFile = mail + "WORK.FOL//clients.MBX";
    const DialogRun run = Run(dialog);
    EXPECT_NE(std::find(run.tree.begin(), run.tree.end(), "    Clients [4] *"), run.tree.end());
    // After OK the path has the spelling of the lists, not the one stored before.
    EXPECT_EQ(dialog.mailboxFile, mail + "Work.fol//Clients.mbx");
}

TEST_F(EudoraFolders, ACustomDirectoryOrFileReplacesEudorasOwnFolder) {
    const std::string other = home.Path() + "/Other/";
    std::filesystem::create_directories(other);
    Write(other + "descmap.pce", "Archive,Archive.mbx,M,N\n");
    CKVBEudoraFoldersDialog dialog;
    dialog.customDir = other;
    // The directory counts only with this flag set; the next test starts with customDir alone and
    // has to tick the box first.
    dialog.checkDir = TRUE;
    DialogRun run = Run(dialog);
    // No line carries "*": this list has no "in" to fall back on, and Archive is not selected in
    // its place. OK therefore stays disabled and Run leaves through Cancel.
    EXPECT_EQ(run.tree, (std::vector<std::string>{"Eudora [0]", "  Archive [4]"}));
    EXPECT_FALSE(run.okEnabled);

    // The custom file is the choice whatever the tree holds.
    CKVBEudoraFoldersDialog custom;
    // Only the path is set, not its check box, so the field starts out disabled. Ticking the box
    // enables the browse button and locks the directory box.
    custom.customFile = "/mail/saved.mbx";
    run = Run(custom, [](QDialog& window, QTreeWidget&) {
        EXPECT_FALSE(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_CUSTOM_FILE)->isEnabled());
        EXPECT_TRUE(Click(&window, IDC_KVB_EUDORA_CHECK_FILE));
        EXPECT_TRUE(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_BROWSE_FILE)->isEnabled());
        EXPECT_FALSE(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_CHECK_DIR)->isEnabled());
    });
    // The tree here is the usual one with "in" selected, and the custom file still wins.
    EXPECT_EQ(custom.mailboxFile, "/mail/saved.mbx");
    EXPECT_EQ(custom.mailboxName, "Custom File");
}

TEST_F(EudoraFolders, TheBrowseButtonsChooseTheCustomDirectoryAndFile) {
    const std::string other = home.Path() + "/Other";
    std::filesystem::create_directories(other);
    Write(other + "/descmap.pce", "Archive,Archive.mbx,M,N\n");
    const std::string saved = home.Path() + "/saved.mbx";
    // An empty file will do, since the test looks at its path and never at its content.
    Write(saved, "");
    std::vector<std::string> titles;
    CKVBEudoraFoldersDialog dialog;
    // Given without a trailing slash; the dialog hands it back with one, as checked at the end.
    dialog.customDir = other;
    DialogRun run;
    // One driver serves all the windows: the folder dialog opens the file dialogs from inside a
    // click, and they come to this same lambda. The QFileDialog branch has to come first and
    // return, as those windows have none of the controls used below.
    ScopedModalDriver user([&](QDialog& window) {
        if (auto* files = qobject_cast<QFileDialog*>(&window)) {
            titles.push_back(files->windowTitle().toStdString());
            // In directory mode the dialog is accepted as it opened, so the directory comes back
            // unchanged; only the file dialog needs a selection.
            if (files->fileMode() != QFileDialog::Directory)
                files->selectFile(QString::fromStdString(saved));
            window.accept();
            return;
        }
        auto* tree = qobject_cast<QTreeWidget*>(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_TREE));
        EXPECT_FALSE(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_BROWSE_DIR)->isEnabled());
        EXPECT_TRUE(Click(&window, IDC_KVB_EUDORA_CHECK_DIR));
        EXPECT_TRUE(Click(&window, IDC_KVB_EUDORA_BROWSE_DIR));
        // Read while the directory box is still ticked, so it shows the list of the other folder.
        run.tree = DescribeTree(*tree);
        // The second click clears the directory box again before the custom file is turned on.
        EXPECT_TRUE(Click(&window, IDC_KVB_EUDORA_CHECK_DIR));
        EXPECT_TRUE(Click(&window, IDC_KVB_EUDORA_CHECK_FILE));
        EXPECT_TRUE(Click(&window, IDC_KVB_EUDORA_BROWSE_FILE));
        EXPECT_EQ(qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_CUSTOM_FILE))
                      ->text()
                      .toStdString(),
                  saved);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The order of the titles shows that each browse button opened its own dialog.
    EXPECT_EQ(titles, (std::vector<std::string>{"Select folder with Qualcomm Eudora files...",
                                                "Choose Qualcomm Eudora Folder..."}));
    EXPECT_EQ(run.tree, (std::vector<std::string>{"Eudora [0]", "  Archive [4]"}));
    EXPECT_EQ(dialog.customDir, other + "/");
    EXPECT_EQ(dialog.mailboxFile, saved);
    EXPECT_EQ(dialog.mailboxName, "Custom File");
}

TEST_F(EudoraFolders, WithoutEudoraOnlyTheRootShowsAndAListNamingAFolderReadBeforeEnds) {
    // An empty command line yields no mail folder, so there is no list to read and nothing to
    // select.
    SetCommandLine("");
    CKVBEudoraFoldersDialog dialog;
    DialogRun run = Run(dialog);
    EXPECT_EQ(run.tree, std::vector<std::string>{"Eudora [0]"});
    EXPECT_FALSE(run.okEnabled);
    EXPECT_EQ(dialog.mailboxFile, "");

    // Entries naming a folder already read ("." twice, ".." from beneath) show with nothing under them:
    // each list is read once.
    Write(mail + "descmap.pce", "Loop,.,F,N\nAgain,.,F,N\nWork,Work.fol,F,N\n");
    // ".." leads from Work.fol back to the mail folder, whose list has been read by then, so Up
    // stays without children.
    Write(mail + "Work.fol/descmap.pce", "Up,..,F,N\nClients,Clients.mbx,M,N\n");
    SetCommandLine("Eudora.exe " + mail + " x.ini");
    CKVBEudoraFoldersDialog looping;
    run = Run(looping);
    EXPECT_EQ(run.tree, (std::vector<std::string>{"Eudora [0]", "  Loop [5]", "  Again [5]", "  Work [5]",
                                                  "    Up [5]", "    Clients [4]"}));
}

// The folder is what stands between the first and the second space, with tabs trimmed and a slash
// added if it ends in neither kind: "C:/Mail" gives "C:/Mail/", while "C:\Mail\" stays as it is.
// Two spaces in a row make that word empty, and so the result. Without a second space the whole
// text comes back, with no slash added.
TEST(EudoraCommandLine, TheMailFolderIsTheSecondWordOrTheWholeText) {
    const struct {
        const char* commandLine;
        const char* folder;
    } cases[] = {
        {"C:/Eudora/Eudora.exe C:/Mail C:/Mail/eudora.ini", "C:/Mail/"},
        {"Eudora.exe  /home/ann/mail/ x.ini", ""},
        {"Eudora.exe \t/home/ann/mail/\t x.ini", "/home/ann/mail/"},
        {"Eudora.exe C:\\Mail\\ x.ini", "C:\\Mail\\"},
        {"/home/ann/mail/", "/home/ann/mail/"},
        {"Eudora.exe /home/ann/mail", "Eudora.exe /home/ann/mail"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBEudoraFolderFromCommandLine(c.commandLine), c.folder) << c.commandLine;
}

TEST_F(EudoraFolders, TheSheetStoresTheChosenMailboxAndKeepsTheBitsItDoesNotOwn) {
    ComPtr<IKVBUser> account = Make<CKVBEudoraAccount>();
    // Several bits are set beforehand, so that a sheet which rebuilt the flags from its own
    // controls would be caught by the comparison at the end.
    account->put_Flags(0x2 | 0x4 | 0x20 | 0x200);
    // The lambda is called for the sheet and again for the folder dialog opened from it, and tells
    // them apart by the window title.
    const LONG flags = Configure(account.Get(), [&](QDialog& window) {
        if (window.windowTitle() == "Select Qualcomm Eudora Folder") {
            auto* tree = qobject_cast<QTreeWidget*>(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_TREE));
            tree->setCurrentItem(ItemNamed(*tree, "Notes"));
            EXPECT_TRUE(Click(&window, IDOK));
            return;
        }
        auto* tabs = window.findChild<QTabWidget*>();
        tabs->setCurrentIndex(2);
        EXPECT_EQ(tabs->tabText(2), "Files");
        // The click opens the folder dialog and comes back once that is closed, so the name can be
        // checked on the next line.
        EXPECT_TRUE(Click(&window, IDC_KVB_EUDORA_FILES_SELECT));
        EXPECT_EQ(qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, IDC_KVB_EUDORA_FILES_NAME))->text(),
                  "Notes");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), 0x2 | 0x4 | 0x20 | 0x200);
    EXPECT_EQ(Setting(account.Get(), "MailboxFile"), mail + "/Notes.mbx");
    EXPECT_EQ(Setting(account.Get(), "MailboxName"), "Notes");
    // Boxes left unticked are stored as "0" rather than left out.
    EXPECT_EQ(Setting(account.Get(), "CheckFile"), "0");
    EXPECT_EQ(Setting(account.Get(), "CheckDir"), "0");
    EXPECT_EQ(Setting(account.Get(), "CustomDir"), "");
}

} // namespace

} // namespace eudora_folders_test
