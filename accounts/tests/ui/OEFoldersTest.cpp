// The Outlook Express kind: identities from the emulated "Identities" key, the folder tree of a
// store's "Folders.dbx" written by the test (local folders only, parents, the inbox preselected, a
// folder whose file is gone), damaged lists that must not loop, the magic check of the chosen folder
// file and the sheet storing the choice.
#include "accounts/OEFolders.h"
#include "AccountSheetSupport.h"
#include "FolderTreeSupport.h"
#include "accounts/Accounts.h"
#include "accounts/OEFilesPage.h"
#include "accounts/OEFoldersDialog.h"
#include "framework/dbx/DbxFolderInfo.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/tests/DbxWriter.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"
#include "platform/win32/Registry.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace oe_folders_test {

using account_sheet::Configure;
using account_sheet::Make;
using account_sheet::Number;
using account_sheet::Setting;
using folder_tree::DescribeTree;
using folder_tree::ItemNamed;
using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// Kind written into the folder list images. MessageFolder uses DbxHeader::kMessageFileKind
// instead, so a folder list can stand in for the wrong kind of file where a test expects a
// refusal.
constexpr DWORD kFolderListKind = 0xFE12ADCF;

// One record of a folder list. The defaults describe an ordinary local folder, so a row needs its
// last fields just for a special folder such as the inbox (special 1) or for one that isn't local.
struct TestFolder {
    DWORD id;
    DWORD parent;
    std::string name;
    std::string file;
    DWORD special = 0;
    DWORD local = DbxFolderInfo::kLocalFolder;
    DWORD flags = 0;
};

// Builds the bytes of a Folders.dbx. The records go in first, because the tree is built from the
// values AppendRecord returns, and the header's count and root come last, once the tree has given
// its root.
std::string FolderList(const std::vector<TestFolder>& folders) {
    DbxImage image(kFolderListKind);
    std::vector<DWORD> records;
    // The two strings get an explicit '\0', since a std::string doesn't count its terminator in
    // its length.
    for (const TestFolder& f : folders)
        records.push_back(image.AppendRecord({
            DbxTestField::Direct(DbxFolderInfo::kFolderIndex, f.id),
            DbxTestField::Direct(DbxFolderInfo::kParentIndex, f.parent),
            DbxTestField::Indirect(DbxFolderInfo::kFolderName, f.name + '\0'),
            DbxTestField::Indirect(DbxFolderInfo::kFileName, f.file + '\0'),
            DbxTestField::Direct(DbxFolderInfo::kFlags, f.flags),
            DbxTestField::Direct(DbxFolderInfo::kSubfolderIndex, f.special),
            DbxTestField::Direct(DbxFolderInfo::kLocalFolderValue, f.local),
        }));
    const DWORD root = image.AppendTree(records, 3);
    image.PutLong(DbxHeader::kFolderCountOffset, static_cast<DWORD>(records.size()));
    image.PutLong(DbxHeader::kFolderRootOffset, root);
    return image.Bytes();
}

// A message folder file naming itself name in its information block.
std::string MessageFolder(const std::string& name) {
    DbxImage image(DbxHeader::kMessageFileKind);
    // Replacing as many bytes as the name has keeps the block at 1560, and the zeros behind the
    // name end it. A name has to be shorter than 1299 bytes to leave one.
    std::string block(1560, '\0');
    block.replace(261, name.size(), name);
    image.AppendInfoBlock(block);
    image.AppendMessageFolder({}, 51);
    return image.Bytes();
}

// Creates or replaces the file byte for byte. The stream is a temporary, so the file is closed
// when the statement ends; the directory has to exist already.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Opens the key, or creates it along with the keys above it, and stores the text as REG_SZ, whose
// size counts the terminating zero. A failed open ends this helper before the null handle is used.
void SetText(HKEY root, const std::string& key, const char* name, const std::string& text) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              0);
    RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(opened);
}

// What Run saw: the tree and the identities before the test's own action, okEnabled after it. The
// current identity is marked with a star at its end.
struct DialogRun {
    std::vector<std::string> tree;
    std::vector<std::string> identities;
    bool okEnabled = false;
};

// The store of the tests: a root, the inbox, sent items, a folder whose file is gone with a child,
// a folder whose parent is missing, and records the tree must leave out: a news folder, folders
// that are their own parents (one of them under the root's id) and a second record of the inbox's id.
const std::vector<TestFolder> kStore = {
    {1, 1, "Root Itself", "Itself.dbx"}, {1, 0, "Local Folders", ""},
    {2, 1, "Inbox", "Inbox.dbx", 1},     {3, 1, "Sent Items", "Sent Items.dbx", 3},
    {4, 1, "Projects", "Gone.dbx"},      {5, 4, "Alpha", "Alpha.dbx"},
    {7, 99, "Orphan", "Orphan.dbx"},     {8, 1, "News", "News.dbx", 0, 1},
    {6, 6, "Itself", "Itself.dbx"},      {2, 6, "Second Inbox", "Inbox.dbx"},
};

// Gives a test two stores with the same folders, Ann's and Bob's, and three identities in the
// registry. Bob's {B} is the last user, so a dialog with nothing set opens on his store.
class OEFolders : public testing::Test {
protected:
    void SetUp() override {
        WriteStores();
        WriteIdentities();
    }
    void WriteStores() {
        // The registered store paths contain %VLM_OE_HOME%, so the dialog has to expand the
        // variable to find the files. TearDown removes it again.
        setenv("VLM_OE_HOME", home.Path().c_str(), 1);
        for (const char* user : {"Ann", "Bob"}) {
            const std::string store = home.Path() + "/" + user + "/";
            std::filesystem::create_directories(store);
            Write(store + "Folders.dbx", FolderList(kStore));
            // Gone.dbx isn't written, which makes Projects the folder without a file. News and
            // Itself do have files, so a missing file can't be why the tree leaves them out.
            for (const char* file : {"Inbox", "Sent Items", "Alpha", "Orphan", "News", "Itself"})
                Write(store + file + ".dbx", MessageFolder(file));
        }
    }
    static void WriteIdentities() {
        SetText(HKEY_CURRENT_USER, "Identities", "Last User ID", "{B}");
        SetText(HKEY_CURRENT_USER, "Identities\\{A}", "Username", "Ann");
        SetText(HKEY_CURRENT_USER, "Identities\\{A}\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root",
                "%VLM_OE_HOME%/Ann");
        SetText(HKEY_CURRENT_USER, "Identities\\{B}", "Username", "Bob");
        SetText(HKEY_CURRENT_USER, "Identities\\{B}\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root",
                "%VLM_OE_HOME%/Bob");
        // {C} has a name but no Store Root, and the tests expect the identity list to leave it
        // out.
        SetText(HKEY_CURRENT_USER, "Identities\\{C}", "Username", "Cid");
    }
    void TearDown() override { unsetenv("VLM_OE_HOME"); }

    // Opens the dialog and plays the user: it records the identities and the tree, calls act for
    // the test's own steps, reads the state of OK and closes the window. What the dialog stored is
    // then read by the caller from dialog itself.
    DialogRun Run(CKVBOEFoldersConfig& dialog, const std::function<void(QDialog&, QTreeWidget&)>& act = {}) {
        DialogRun run;
        ScopedModalDriver user([&](QDialog& window) {
            // The browse button opens a file dialog while act is still running, and this same
            // lambda answers that window too. chosenFile has to be set before Run.
            if (auto* files = qobject_cast<QFileDialog*>(&window)) {
                files->selectFile(QString::fromStdString(chosenFile));
                window.accept();
                return;
            }
            EXPECT_EQ(window.windowTitle(), "Select Outlook Express Folder");
            auto* tree = qobject_cast<QTreeWidget*>(vlm::ui::FindControl(&window, IDC_KVB_OE_TREE));
            auto* combo = qobject_cast<QComboBox*>(vlm::ui::FindControl(&window, IDC_KVB_OE_IDENTITY));
            for (int i = 0; i < combo->count(); ++i)
                run.identities.push_back(combo->itemText(i).toStdString() +
                                         (i == combo->currentIndex() ? " *" : ""));
            run.tree = DescribeTree(*tree);
            if (act)
                act(window, *tree);
            run.okEnabled = vlm::ui::FindControl(&window, IDOK)->isEnabled();
            // Click fails when OK is disabled; Cancel then closes the window, without which
            // DoModal would not return.
            if (!Click(&window, IDOK))
                Click(&window, IDCANCEL);
        });
        dialog.DoModal();
        return run;
    }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    std::string chosenFile;
};

// Nothing is set, so the dialog falls back on Last User ID. Projects drops out with its missing
// file and its child Alpha moves to the top level; Orphan, whose parent 99 doesn't exist, hangs
// under the root. The news folder, the records that are their own parents and the second record
// with id 2 don't appear.
TEST_F(OEFolders, TheLastUsersStoreShowsItsLocalFoldersWithTheInboxPreselected) {
    CKVBOEFoldersConfig dialog;
    const DialogRun run = Run(dialog);
    EXPECT_EQ(run.identities, (std::vector<std::string>{"Ann", "Bob *"}));
    const std::vector<std::string> tree = {
        "Outlook Express [7]", "  Local Folders [0]", "    Inbox [1] *",
        "    Sent Items [3]",  "    Orphan [6]",      "Alpha [6]",
    };
    EXPECT_EQ(run.tree, tree);
    EXPECT_TRUE(run.okEnabled);
    // The store directory is kept as registered, with its separator.
    EXPECT_EQ(dialog.identity, "{B}");
    EXPECT_EQ(dialog.storeDir, "%VLM_OE_HOME%/Bob/");
    EXPECT_EQ(dialog.folderFile, "Inbox.dbx");
}

// A stored identity takes precedence over the last user, and the stored file name is matched in
// spite of the blanks around it. With either of the two upper items chosen OK is disabled and Run
// cancels; Alpha can be chosen although it stands at the top level.
TEST_F(OEFolders, TheStoredIdentityAndFolderArePreselectedAndOnlyFoldersBelowTheRootChosen) {
    const struct {
        const char* item;
        bool choosable;
    } cases[] = {{"Outlook Express", false}, {"Local Folders", false}, {"Alpha", true}, {"Sent Items", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        CKVBOEFoldersConfig dialog;
        dialog.identity = "{A}";
        dialog.folderFile = " Sent Items.dbx ";
        const DialogRun run = Run(dialog, [&](QDialog&, QTreeWidget& tree) {
            EXPECT_EQ(tree.currentItem()->text(0), "Sent Items");
            tree.setCurrentItem(ItemNamed(tree, c.item));
        });
        EXPECT_EQ(run.identities, (std::vector<std::string>{"Ann *", "Bob"}));
        EXPECT_EQ(run.okEnabled, c.choosable);
    }
}

TEST_F(OEFolders, ChangingTheIdentityOrUsingACustomDirectoryReloadsTheTree) {
    // Ann's list gets other names, so the tree shows which store it was read from.
    Write(home.Path() + "/Ann/Folders.dbx",
          FolderList({{1, 0, "Ann's Folders", ""}, {2, 1, "Ann's Inbox", "Inbox.dbx", 1}}));
    CKVBOEFoldersConfig dialog;
    DialogRun run = Run(dialog, [](QDialog& window, QTreeWidget& tree) {
        auto* combo = qobject_cast<QComboBox*>(vlm::ui::FindControl(&window, IDC_KVB_OE_IDENTITY));
        EXPECT_TRUE(combo->isEnabled());
        combo->setCurrentIndex(0);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the test sends
        // the signal itself.
        emit combo->activated(0);
        EXPECT_EQ(tree.currentItem()->text(0), "Ann's Inbox");
    });
    EXPECT_EQ(dialog.identity, "{A}");
    EXPECT_EQ(dialog.storeDir, "%VLM_OE_HOME%/Ann/");
    EXPECT_EQ(dialog.folderFile, "Inbox.dbx");

    const std::string custom = home.Path() + "/Custom";
    std::filesystem::create_directories(custom);
    Write(custom + "/Folders.dbx",
          FolderList(
              {{1, 0, "Custom Folders", ""}, {4, 1, "Custom Box", "Box.dbx"}, {5, 1, "Gone", "Gone.dbx"}}));
    Write(custom + "/Box.dbx", MessageFolder("Box"));
    CKVBOEFoldersConfig customised;
    // The box for the custom directory is still clear, so it is the click in the callback that
    // loads this store. The path has no separator at its end, and the dialog has to add one.
    customised.customDir = custom;
    run = Run(customised, [](QDialog& window, QTreeWidget& tree) {
        EXPECT_TRUE(Click(&window, IDC_KVB_OE_CHECK_DIR));
        EXPECT_FALSE(vlm::ui::FindControl(&window, IDC_KVB_OE_IDENTITY)->isEnabled());
        EXPECT_FALSE(vlm::ui::FindControl(&window, IDC_KVB_OE_CHECK_FILE)->isEnabled());
        tree.setCurrentItem(ItemNamed(tree, "Custom Box"));
    });
    EXPECT_TRUE(customised.checkDir);
    EXPECT_EQ(customised.customDir, custom + "/");
    EXPECT_EQ(customised.folderFile, "Box.dbx");
    // With a custom directory in use, no identity is stored.
    EXPECT_EQ(customised.identity, "");
    EXPECT_EQ(KVBOEFolderPath(customised.storeDir, customised.folderFile, customised.customFile,
                              customised.checkFile, customised.customDir, customised.checkDir),
              custom + "/Box.dbx");
}

// No identities: only a custom directory can give a tree.
class OEFoldersWithoutIdentities : public OEFolders {
protected:
    // Replaces the base SetUp, so the stores and the variable exist but no identity is registered.
    // The inherited TearDown still removes the variable.
    void SetUp() override { WriteStores(); }
};

// Ticks the custom directory beforehand and expects one message for a load that fails. Without a
// tree OK is disabled, so Run leaves with Cancel, and checkDir has to be reset even so.
TEST_F(OEFoldersWithoutIdentities, AMissingOrDamagedFolderListIsShownAndTheTreeStaysEmpty) {
    const std::string empty = home.Path() + "/Empty/";
    const std::string damaged = home.Path() + "/Damaged/";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(damaged);
    // Cut to 0x2600 (9728) bytes, the list can still be opened but a node can't be read, which
    // gives the second message instead of the first.
    Write(damaged + "Folders.dbx", FolderList(kStore).substr(0, 0x2600));
    const struct {
        std::string directory;
        std::string box;
    } cases[] = {
        {empty, "Can't read file: " + empty + "Folders.dbx"},
        {damaged, "Error reading node from file: " + damaged + "Folders.dbx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        vlm::testing::MessageBoxRecorder boxes;
        CKVBOEFoldersConfig dialog;
        dialog.customDir = c.directory;
        dialog.checkDir = TRUE;
        const DialogRun run = Run(dialog);
        EXPECT_TRUE(run.tree.empty());
        EXPECT_FALSE(run.okEnabled);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Outlook Folder Error");
        EXPECT_FALSE(dialog.checkDir) << "a directory that does not load is not kept";
    }
}

// The child lists form loops: 2 lists 3, and 3 lists 2 and itself. Ids already placed have to be
// skipped, or the walk would not end. The parent in the result is a position, not an id: folder 3
// has parent 1, the place of folder 2.
TEST(OEFolderOrder, EveryFolderIsPlacedOnceWhateverItsChildListsSay) {
    KVBOEFolderList list;
    list.hasRoot = true;
    list.rootId = 1;
    list.folders[1] = {"root", "", 0, 0, 1, 0, {2}};
    list.folders[2] = {"a", "a.dbx", 0, 0, 2, 3, {3}};
    list.folders[3] = {"b", "b.dbx", 0, 0, 3, 2, {2, 3}};
    const std::vector<KVBOEPlacedFolder> order = KVBOEFolderOrder(list);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].id, 1u);
    EXPECT_EQ(order[1].id, 2u);
    EXPECT_EQ(order[1].parent, 0);
    EXPECT_EQ(order[2].id, 3u);
    EXPECT_EQ(order[2].parent, 1);
}

// A custom directory replaces the store's directory but keeps the chosen folder file, whereas a
// custom file replaces the whole path.
TEST(OEFolderPath, TheCustomDirectoryThenTheCustomFileThenTheStore) {
    EXPECT_EQ(KVBOEFolderPath("S/", "f.dbx", "C.dbx", true, "D/", true), "D/f.dbx");
    // An empty custom directory is passed over even with its flag set, and the custom file comes
    // next.
    EXPECT_EQ(KVBOEFolderPath("S/", "f.dbx", "C.dbx", true, "", true), "C.dbx");
    // An empty custom file likewise falls back to the store, and D/ is ignored because its flag is
    // off.
    EXPECT_EQ(KVBOEFolderPath("S/", "f.dbx", "", true, "D/", false), "S/f.dbx");
    EXPECT_EQ(KVBOEFolderPath("S/", "f.dbx", "C.dbx", false, "D/", false), "S/f.dbx");
}

// Browses to a message folder and then to a folder list. An accepted file is stored with its full
// path; a refused one leaves customFile empty and shows one message.
TEST_F(OEFolders, TheCustomFileMustBeAMessageFolder) {
    const struct {
        std::string file;
        bool accepted;
    } cases[] = {
        {home.Path() + "/Ann/Alpha.dbx", true},
        {home.Path() + "/Ann/Folders.dbx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        chosenFile = c.file;
        vlm::testing::MessageBoxRecorder boxes;
        CKVBOEFoldersConfig dialog;
        Run(dialog, [](QDialog& window, QTreeWidget&) {
            EXPECT_TRUE(Click(&window, IDC_KVB_OE_CHECK_FILE));
            EXPECT_TRUE(Click(&window, IDC_KVB_OE_BROWSE_FILE));
        });
        EXPECT_EQ(dialog.customFile, c.accepted ? c.file : "");
        EXPECT_EQ(boxes.Boxes().size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(boxes.Boxes()[0].text, "Invalid Outlook Express Folder file!");
        }
    }
}

// The sheet: the dialog's choice checked and named from the folder file's own block.
TEST_F(OEFolders, TheSheetStoresTheFolderNamedByItsFileAndRefusesAnotherKindOfFile) {
    // The same account goes through the sheet twice, so the second run starts from the choice that
    // the first one stored.
    ComPtr<IKVBUser> account = Make<CKVBOE56Account>();
    account->put_Flags(0x2 | 0x4 | 0x20);
    const auto drive = [&](const char* item) {
        // item is captured by value, because the returned lambda outlives the call to drive whose
        // parameter it is. The lambda serves both windows, the sheet and the folder dialog that
        // its select button opens.
        return [&, item](QDialog& window) {
            if (window.windowTitle() == "Select Outlook Express Folder") {
                auto* tree = qobject_cast<QTreeWidget*>(vlm::ui::FindControl(&window, IDC_KVB_OE_TREE));
                tree->setCurrentItem(ItemNamed(*tree, item));
                EXPECT_TRUE(Click(&window, IDOK));
                return;
            }
            window.findChild<QTabWidget*>()->setCurrentIndex(2);
            EXPECT_TRUE(Click(&window, IDC_KVB_OE_FILES_SELECT));
            // Toggles the box, so the first run stores CheckSubFolders as 1 and the second turns
            // it back to 0.
            EXPECT_TRUE(Click(&window, IDC_KVB_OE_FILES_SUBFOLDERS));
            EXPECT_TRUE(Click(&window, IDOK));
        };
    };
    EXPECT_EQ(Configure(account.Get(), drive("Orphan")), 1);
    EXPECT_EQ(Number(account.Get(), &IKVBUser::get_Flags), 0x2 | 0x4 | 0x20);
    EXPECT_EQ(Setting(account.Get(), "Folder"), "Orphan");
    EXPECT_EQ(Setting(account.Get(), "FolderFile"), "Orphan.dbx");
    EXPECT_EQ(Setting(account.Get(), "FolderDir"), "%VLM_OE_HOME%/Bob/");
    EXPECT_EQ(Setting(account.Get(), "Identity"), "{B}");
    EXPECT_EQ(Setting(account.Get(), "CheckSubFolders"), "1");
    EXPECT_EQ(Setting(account.Get(), "CheckCustomFile"), "0");

    // A folder file that is no message folder keeps the earlier choice.
    Write(home.Path() + "/Bob/Sent Items.dbx", FolderList(kStore));
    vlm::testing::MessageBoxRecorder boxes;
    // The sheet still counts as applied: the refused file leaves FolderFile at Orphan.dbx, while
    // the toggled box is stored.
    EXPECT_EQ(Configure(account.Get(), drive("Sent Items")), 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Invalid Outlook Express message file: %VLM_OE_HOME%/Bob/Sent Items.dbx");
    EXPECT_EQ(boxes.Boxes()[0].caption, "VLM Error");
    EXPECT_EQ(Setting(account.Get(), "FolderFile"), "Orphan.dbx");
    EXPECT_EQ(Setting(account.Get(), "CheckSubFolders"), "0");
}

} // namespace

} // namespace oe_folders_test
