/*
 * Runs the dialog that picks a MAPI store and folder against a provider library whose profiles,
 * stores and folders are described by text files. The fixture writes those files, a test may
 * change them, and RunDialog then opens the modal window, records its state and closes it. Results
 * are read in two places: the Seen record tells what the window showed, the dialog's public fields
 * tell what it returned. The later tests look at failures, the trace log, the lifetime of the
 * loaded library and a rendered picture.
 */
#include "framework/ui/MAPIFolderDialog.h"
#include "iterators/tests/ui/MAPIStoreFixture.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>
#include <QDialog>
#include <QTreeWidget>

#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

using vlm::test::EntryIdHex;
using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// The tree as lines: two blanks per level, the text and the image index; "*" marks the selection.
void Describe(const QTreeWidgetItem* item, const QTreeWidgetItem* current, std::vector<std::string>& lines,
              const std::string& indent) {
    // A parent comes before its children, and each level adds two blanks, so Q4 in Archive/2026 is
    // written as "      Q4 [6]". The selection is found by comparing pointers, not texts, so items
    // of equal name are told apart.
    lines.push_back(indent + item->text(0).toStdString() + " [" +
                    item->data(0, Qt::UserRole + 1).toString().toStdString() + "]" +
                    (item == current ? " *" : ""));
    for (int i = 0; i < item->childCount(); ++i)
        Describe(item->child(i), current, lines, indent + "  ");
}

// Plain copies of the window's state, since the tests compare them after the dialog has closed.
struct Seen {
    std::vector<std::string> tree;
    std::vector<std::string> stores;
    int storeIndex = -1;
    bool storesEnabled = false;
    bool treeEnabled = false;
    bool okEnabled = false;
};

// The cast gives null for a control of another type, and callers use the result unchecked, so the
// id must belong to a QTreeWidget.
QTreeWidget* TreeOf(QDialog& window) {
    return qobject_cast<QTreeWidget*>(vlm::ui::FindControl(&window, IDC_KVB_MAPI_FOLDER_TREE));
}

Seen Look(QDialog& window) {
    Seen seen;
    QTreeWidget* tree = TreeOf(window);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        Describe(tree->topLevelItem(i), tree->currentItem(), seen.tree, "");
    auto* stores = qobject_cast<QComboBox*>(vlm::ui::FindControl(&window, IDC_KVB_MAPI_STORAGE_LIST));
    for (int i = 0; i < stores->count(); ++i)
        seen.stores.push_back(stores->itemText(i).toStdString());
    seen.storeIndex = stores->currentIndex();
    seen.storesEnabled = stores->isEnabled();
    seen.treeEnabled = tree->isEnabled();
    seen.okEnabled = vlm::ui::FindControl(&window, IDOK)->isEnabled();
    return seen;
}

// The item at this path of child indexes below the first top-level item; the root for none.
QTreeWidgetItem* ItemAt(QTreeWidget& tree, const std::vector<int>& path) {
    QTreeWidgetItem* item = tree.topLevelItem(0);
    // Indexes count the children as displayed: in the personal tree {3} is Outbox, after Archive,
    // Deleted Items and Inbox. Each index must exist, because child() returns null beyond the end
    // and the next step would use it.
    for (const int index : path)
        item = item->child(index);
    return item;
}

// Runs the dialog; act (when given) works on it before OK is tried (Cancel when OK is off).
Seen RunDialog(CKVBMAPIFolderDialog& dialog, const std::function<void(QDialog&)>& act = {}) {
    Seen seen;
    // The driver has to be in place before DoModal, which does not return until the window is
    // closed from inside this callback.
    ScopedModalDriver user([&](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Select MAPI Storage Folder");
        seen = Look(window);
        if (act) {
            act(window);
            // Only the tree and the OK state are taken again after act. The store list, its index
            // and the other enabled states remain those of the opening, so a test that switches
            // stores must not expect the new index in storeIndex.
            const Seen after = Look(window);
            seen.tree = after.tree;
            seen.okEnabled = after.okEnabled;
        }
        // Click reports false when OK is disabled; without the Cancel that follows, the window
        // would stay open and DoModal would not return.
        if (!Click(&window, IDOK))
            Click(&window, IDCANCEL);
    });
    dialog.DoModal();
    return seen;
}

class MAPIFolderDialogTest : public ::testing::Test {
protected:
    // Each call replaces the previous dialog and destroys it, so a reference from an earlier call
    // must not be used afterwards.
    CKVBMAPIFolderDialog& Dialog() {
        dialog_ = std::make_unique<CKVBMAPIFolderDialog>();
        dialog_->clientLibrary = VLM_MAPI_PROVIDER_PATH;
        dialog_->storageName = "Personal Folders";
        return *dialog_;
    }

    // Declared before dialog_ and therefore destroyed after it: the store's files outlive the
    // dialog that works with them.
    vlm::test::MAPIStoreFixture store_;
    std::unique_ptr<CKVBMAPIFolderDialog> dialog_;
};

// The number is the image: 0 for the store, 1 to 4 for Inbox, Outbox, Sent Items and Deleted
// Items, 6 for an ordinary folder. The star on Inbox is the preselection when no folder id is
// given.
const std::vector<std::string> kPersonalTree = {
    "Personal Folders [0]", "  Archive [6]", "    2026 [6]", "      Q4 [6]",
    "  Deleted Items [4]",  "  Inbox [1] *", "  Outbox [2]", "  Sent Items [3]",
};

TEST_F(MAPIFolderDialogTest, ShowsTheStoresFoldersWithoutHiddenAndSearchFoldersAndPicksTheInbox) {
    CKVBMAPIFolderDialog& dialog = Dialog();
    // The store is found without regard to case, and OK then replaces this spelling with the
    // store's own, as the storageName check below shows.
    dialog.storageName = "personal FOLDERS";
    const Seen seen = RunDialog(dialog);
    EXPECT_EQ(seen.tree, kPersonalTree);
    EXPECT_EQ(seen.stores, (std::vector<std::string>{"Mail", "MAIL", "Personal Folders"}));
    EXPECT_EQ(seen.storeIndex, 2);
    EXPECT_TRUE(seen.storesEnabled);
    EXPECT_TRUE(seen.okEnabled);
    EXPECT_EQ(dialog.folderName, "Inbox");
    EXPECT_EQ(dialog.folderId, EntryIdHex("Personal/Inbox"));
    EXPECT_EQ(dialog.storageName, "Personal Folders");
    EXPECT_EQ(dialog.storageId, EntryIdHex("Personal"));
    EXPECT_TRUE(store_.boxes.empty());
}

TEST_F(MAPIFolderDialogTest, SelectionOfTheCurrentFolderAndWhatOkTakes) {
    // The table covers both ways to a selection, by the id given beforehand and by a pick in the
    // window. An id written in upper-case digits still finds its folder and comes back in the
    // spelling of EntryIdHex. An id that matches no folder selects nothing but leaves OK enabled,
    // and the name and id come back as they were given.
    const struct Case {
        const char* what;
        std::string current;
        // No value leaves the dialog's own selection alone; an empty path is a pick too, that of
        // the root.
        std::optional<std::vector<int>> pick;
        std::string selected; // the selected item's text, empty for none
        bool okEnabled;
        std::string folderName;
        std::string folderId;
    } cases[] = {
        {"three levels down, by id", EntryIdHex("Personal/Archive/2026/Q4"), std::nullopt, "Q4", true, "Q4",
         EntryIdHex("Personal/Archive/2026/Q4")},
        {"upper-case digits", "00000000" + std::string("506572736F6E616C2F4F7574626F78"), std::nullopt,
         "Outbox", true, "Outbox", EntryIdHex("Personal/Outbox")},
        {"an id of no folder keeps the inputs", EntryIdHex("Personal/Gone"), std::nullopt, "", true, "before",
         EntryIdHex("Personal/Gone")},
        {"the root disables OK", "", std::vector<int>{}, "Personal Folders", false, "before", ""},
        {"another folder chosen", "", std::vector<int>{3}, "Outbox", true, "Outbox",
         EntryIdHex("Personal/Outbox")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKVBMAPIFolderDialog& dialog = Dialog();
        dialog.folderId = c.current;
        // A marker text: finding it afterwards proves that the dialog did not take a name from the
        // tree.
        dialog.folderName = "before";
        std::string selected;
        RunDialog(dialog, [&](QDialog& window) {
            QTreeWidget* tree = TreeOf(window);
            if (c.pick)
                tree->setCurrentItem(ItemAt(*tree, *c.pick));
            selected = tree->currentItem() ? tree->currentItem()->text(0).toStdString() : "";
            // Checked inside the callback, after the pick, because RunDialog closes the window
            // right after it.
            EXPECT_EQ(vlm::ui::FindControl(&window, IDOK)->isEnabled(), c.okEnabled);
        });
        EXPECT_EQ(selected, c.selected);
        // Cancelled on the root: the outputs are filled all the same, from the inputs.
        EXPECT_EQ(dialog.folderName, c.folderName);
        EXPECT_EQ(dialog.folderId, c.folderId);
        EXPECT_EQ(dialog.storageName, "Personal Folders");
    }
}

TEST_F(MAPIFolderDialogTest, StoreChoiceByNameAndBySwitch) {
    {
        SCOPED_TRACE("two stores of that name: the later");
        CKVBMAPIFolderDialog& dialog = Dialog();
        // Matches both "Mail" at index 0 and "MAIL" at index 1. The tree with Orders and the id of
        // B-Mail confirm that the second one was really opened and not just selected in the list.
        dialog.storageName = "mail";
        const Seen seen = RunDialog(dialog);
        EXPECT_EQ(seen.storeIndex, 1);
        EXPECT_EQ(seen.tree, (std::vector<std::string>{"MAIL [0]", "  Inbox [1] *", "  Orders [6]"}));
        EXPECT_EQ(dialog.storageId, EntryIdHex("B-Mail"));
    }
    {
        SCOPED_TRACE("another store picked: the tree is rebuilt");
        CKVBMAPIFolderDialog& dialog = Dialog();
        const Seen seen = RunDialog(dialog, [](QDialog& window) {
            // The list opens at index 2, Personal Folders, so this is a real change and the dialog
            // reacts to it. Inbox is selected again in the new tree, which is why OK returns the
            // Inbox of A-Mail.
            qobject_cast<QComboBox*>(vlm::ui::FindControl(&window, IDC_KVB_MAPI_STORAGE_LIST))
                ->setCurrentIndex(0);
        });
        EXPECT_EQ(seen.tree, (std::vector<std::string>{"Mail [0]", "  Inbox [1] *"}));
        EXPECT_EQ(dialog.storageName, "Mail");
        EXPECT_EQ(dialog.folderId, EntryIdHex("A-Mail/Inbox"));
    }
    {
        SCOPED_TRACE("no store choice");
        CKVBMAPIFolderDialog& dialog = Dialog();
        // This only locks the list: the store is still looked up by name and its folders are shown
        // in full.
        dialog.allowStorageChoice = false;
        const Seen seen = RunDialog(dialog);
        EXPECT_FALSE(seen.storesEnabled);
        EXPECT_EQ(seen.tree, kPersonalTree);
    }
}

TEST_F(MAPIFolderDialogTest, EachFailureIsShownAndLeavesTheDialogDisabled) {
    const struct Case {
        const char* what;
        std::string library;
        // May be empty, as for the missing library, which needs no prepared files; the loop tests
        // it before the call.
        std::function<void(const vlm::test::MAPIStoreFixture&)> setUp;
        // Title and text of the expected message box, joined by a bar. Where the session has an
        // error text of its own, the text replaces the code and the title changes to "MAPI Error".
        std::string box;
        std::vector<std::string> stores;
    } cases[] = {
        {"no library", "/nonexistent/mapi32.dll", {}, "Error|Can't load MAPI library.", {}},
        {"initialisation",
         VLM_MAPI_PROVIDER_PATH,
         [](const auto& store) {
             store.Write("provider.txt", "DefaultProfile: Work\n!MAPIInitialize: 0x8004010E\n");
         },
         "Error|MAPIInitialize::Can't initialize MAPI system. Error code 0x8004010e",
         {}},
        {"logon",
         VLM_MAPI_PROVIDER_PATH,
         [](const auto& store) { store.Write("provider.txt", "DefaultProfile: Nobody\n"); },
         "Error|MAPILogonEx::Can't initialize MAPI system. Error code 0x80040111",
         {}},
        {"the stores table, with the session's error text",
         VLM_MAPI_PROVIDER_PATH,
         [](const auto& store) {
             store.Write("Work/profile.txt",
                         "!GetMsgStoresTable: 0x80004005\nLastError: The profile is damaged.\n");
         },
         "MAPI Error|The profile is damaged.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate fixture per case keeps one failure's files and recorded boxes out of the
        // next. It stands before the dialog so that it is destroyed after it.
        vlm::test::MAPIStoreFixture store;
        if (c.setUp)
            c.setUp(store);
        CKVBMAPIFolderDialog dialog;
        dialog.clientLibrary = c.library;
        dialog.folderId = "00";
        dialog.folderName = "kept";
        const Seen seen = RunDialog(dialog);
        // Comparing the whole list demands exactly one box: a failed step must not lead to further
        // messages from the steps behind it.
        EXPECT_EQ(store.boxes, std::vector<std::string>{c.box});
        EXPECT_EQ(seen.stores, c.stores);
        EXPECT_TRUE(seen.tree.empty());
        EXPECT_FALSE(seen.storesEnabled);
        EXPECT_FALSE(seen.treeEnabled);
        EXPECT_FALSE(seen.okEnabled);
        // OK is disabled here, so RunDialog cancels; the name comes back as given, and storageName
        // stays empty because no store was listed.
        EXPECT_EQ(dialog.folderName, "kept");
        EXPECT_EQ(dialog.storageName, "");
    }
}

TEST_F(MAPIFolderDialogTest, AStoreThatCannotBeReadIsLeftOutWithoutAMessage) {
    // The store keeps its name but fails when its properties are read. Its LastError text must not
    // appear in a box, unlike that of a failing stores table, and the other two stores are still
    // offered.
    store_.Write("Work/Personal/store.txt", "0x3001001E: Personal Folders\n!GetProps: 0x8004010F\n"
                                            "LastError: The store has no folders.\n");
    CKVBMAPIFolderDialog& dialog = Dialog();
    const Seen seen = RunDialog(dialog);
    EXPECT_EQ(seen.stores, (std::vector<std::string>{"Mail", "MAIL"}));
    EXPECT_EQ(seen.storeIndex, 0) << "no store of the name asked for: the first";
    EXPECT_TRUE(store_.boxes.empty());
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        // The file is read in binary mode and getline removes only the line feed, so the carriage
        // return is still there to be checked and cut off. A missing file gives an empty list,
        // which the caller's comparison then rejects.
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
        // pop_back must not be called on an empty string.
        if (!line.empty())
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST_F(MAPIFolderDialogTest, TraceNamesEveryStepAndResult) {
    // Without the usual stores the log stays short enough to list in full: one store with the
    // folders Calendar and Inbox, and Sub inside Inbox.
    vlm::test::MAPIStoreFixture store(vlm::test::MAPIStoreFixture::Stores::None);
    store.Write("provider.txt", "DefaultProfile: Work\nRejectFlags: 8\n");
    store.Write("Work/Personal/store.txt", "0x3001001E: Personal\n");
    // This property of the root folder holds the entry id of the calendar, by which the dialog
    // recognises the folder and leaves it out of the tree.
    store.Write("Work/Personal/folder.txt", "0x36D00102: " + EntryIdHex("Personal/Calendar") + "\n");
    store.Folder("Work/Personal/Inbox/Sub");
    store.Folder("Work/Personal/Calendar");
    const std::string trace = store.TraceTo("mapi.log");
    CKVBMAPIFolderDialog dialog;
    dialog.clientLibrary = VLM_MAPI_PROVIDER_PATH;
    RunDialog(dialog);
    const std::string ok = "0x00000000";
    std::vector<std::string> expected = {
        "Initialize...",
        "Context Attached...",
        "Context Initialized1...",
        "Context Initialized2...",
        "Initialization success.",
        "MAPILogonEx...",
        "Loading Storages...",
        "LoadStorages::GetMsgStoresTable " + ok,
        "LoadStorages::SetColumns " + ok,
        "LoadStorages::GetRowCount " + ok + " returned 1 rows",
        "LoadStorages::QueryRows " + ok + " returned 1 rows",
        "LoadStorages::Session::OpenEntry " + ok,
        "LoadStorages::Table::MAPIGetProp " + ok,
        "Loading Folders...",
        "CreateFoldersTree::Delete Content",
        "CreateFoldersTree 0",
        "CreateFoldersTree::Opening MsgStore...",
        "CreateFoldersTree::OpenMsgStore " + ok,
        "FillSystemEntries.",
        "FillSystemEntries::Storage::OpenEntry " + ok,
        "FillSystemEntries::GetFolderProp " + ok,
    };
    // Nine folder properties are read. Only the first, the calendar's, exists; the other eight
    // give 0x00040380, the MAPI warning that some properties could not be returned.
    for (int i = 1; i < 9; ++i)
        expected.push_back("FillSystemEntries::GetFolderProp 0x00040380");
    // The AddFolder steps appear twice, once for the top folder with 2 rows and once for Inbox
    // with 1. Calendar stops after its first id comparison, and Sub ends after the second because
    // it has no subfolders to descend into.
    for (const std::string& line : std::initializer_list<std::string>{
             "FillSystemFolders::Storage::OpenEntry " + ok,
             "FillSystemFolders::Storage::GetReceiveFolder " + ok,
             "FillSystemFolders::Storage::GetStorageProp 0x00040380",
             "FillSystemFolders::Storage::GetStorageProp 0x00040380",
             "FillSystemFolders::Storage::GetStorageProp 0x00040380",
             "CreateFoldersTree::GetStorageProp " + ok,
             "CreateFoldersTree::Storage::OpenEntry " + ok,
             "AddFolder.",
             "AddFolder::GetHierarchyTable " + ok,
             "AddFolder::SetColumns " + ok,
             "AddFolder::SortTable " + ok,
             "AddFolder::GetRowCount " + ok + " returned 2 rows",
             "AddFolder::QueryRows " + ok,
             "AddFolder::QueryRows " + ok + " returned 2 rows",
             // Calendar: hidden.
             "AddFolder::CompareEntryIDs1 " + ok,
             // Inbox.
             "AddFolder::CompareEntryIDs1 " + ok,
             "AddFolder::Folder::OpenEntry1 " + ok + " returned 3 object",
             "AddFolder::GetFolderProp " + ok,
             "AddFolder::CompareEntryIDs2 " + ok,
             "AddFolder::Folder::OpenEntry2 " + ok + " returned 3 object",
             "AddFolder.",
             "AddFolder::GetHierarchyTable " + ok,
             "AddFolder::SetColumns " + ok,
             "AddFolder::SortTable " + ok,
             "AddFolder::GetRowCount " + ok + " returned 1 rows",
             "AddFolder::QueryRows " + ok,
             "AddFolder::QueryRows " + ok + " returned 1 rows",
             "AddFolder::CompareEntryIDs1 " + ok,
             "AddFolder::Folder::OpenEntry1 " + ok + " returned 3 object",
             "AddFolder::GetFolderProp " + ok,
             "AddFolder::CompareEntryIDs2 " + ok,
             "Initialized.",
         })
        expected.push_back(line);
    // The order counts as well as the content, so a trace line that is added, dropped or moved in
    // the dialog has to be changed here too.
    EXPECT_EQ(Lines(trace), expected);
}

// The loader comes with the window and goes with the dialog object: closing the window keeps the
// library loaded and MAPI initialised; destroying the dialog balances its one successful
// initialisation (of two tries) and unloads the library. The test holds one initialisation of its own.
TEST_F(MAPIFolderDialogTest, TheLibraryGoesWithTheDialogObjectNotWithItsWindow) {
    store_.Write("provider.txt", "DefaultProfile: Work\nRejectFlags: 8\n");
    {
        CKVBMAPIFolderDialog never;
        never.clientLibrary = VLM_MAPI_PROVIDER_PATH;
        EXPECT_EQ(never.Library(), nullptr);
    }
    // RTLD_NOLOAD loads nothing and returns a handle only if the library is already in the
    // process, so null proves its absence.
    EXPECT_EQ(dlopen(VLM_MAPI_PROVIDER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "a dialog never opened loads nothing";

    // The test's own handle keeps the library in memory after the dialog has let go of it; the
    // function pointers fetched below are needed until the end.
    void* provider = dlopen(VLM_MAPI_PROVIDER_PATH, RTLD_NOW);
    ASSERT_TRUE(provider);
    auto initialize = reinterpret_cast<MAPIINITIALIZE_PROC>(dlsym(provider, "MAPIInitialize"));
    auto uninitialize = reinterpret_cast<MAPIUNINITIALIZE_PROC>(dlsym(provider, "MAPIUninitialize"));
    auto logon = reinterpret_cast<MAPILOGONEX_PROC>(dlsym(provider, "MAPILogonEx"));
    MAPIINIT_0 init{0, 0};
    ASSERT_EQ(initialize(&init), S_OK);
    {
        CKVBMAPIFolderDialog& dialog = Dialog();
        RunDialog(dialog);
        // An assertion, because the next lines use the pointer.
        ASSERT_NE(dialog.Library(), nullptr);
        EXPECT_TRUE(dialog.Library()->IsLoaded()) << "closed, not yet destroyed";
        EXPECT_EQ(dialog.Library()->InitializeCount(), 1u);
        EXPECT_NE(dialog.Library()->Session(), nullptr);
        // Destroys the dialog while the test's initialisation is still held. The count goes from 2
        // back to 1 here and to 0 with the call to uninitialize below.
        dialog_.reset();
    }
    ComPtr<IMAPISession> session;
    // A successful logon shows that the dialog did not undo more initialisations than it made.
    EXPECT_EQ(logon(0, nullptr, nullptr, MAPI_EXTENDED, session.ReleaseAndGetAddressOf()), S_OK)
        << "the test's own initialisation is still there";
    // The session's code lives in the provider, so it must be released before MAPI is shut down
    // and the library closed.
    session.Reset();
    uninitialize();
    // The counterpart: had the dialog left an initialisation behind, this logon would still
    // succeed.
    EXPECT_EQ(logon(0, nullptr, nullptr, MAPI_EXTENDED, session.ReleaseAndGetAddressOf()),
              MAPI_E_NOT_INITIALIZED);
    dlclose(provider);
    // With the test's handle closed, a library still found here would mean that the dialog had
    // kept its own.
    EXPECT_EQ(dlopen(VLM_MAPI_PROVIDER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_FALSE(std::filesystem::exists(store_.Home() + "/mapi/leaks.log"));
}

// A picture of the dialog for review: VELMORA_SNAPSHOT_DIR when set, else the test's home.
TEST_F(MAPIFolderDialogTest, RendersToPng) {
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : store_.Home() + "/snapshots";
    CKVBMAPIFolderDialog& dialog = Dialog();
    // A folder three levels down, so that the picture shows an opened branch with the selection in
    // it.
    dialog.folderId = EntryIdHex("Personal/Archive/2026/Q4");
    std::vector<std::string> files;
    {
        // No modal driver is used here: under the session DoModal returns by itself with IDCANCEL.
        vlm::ui::SnapshotSession snapshots(folder);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        files = snapshots.Files();
    }
    // The file name is the window title with underscores for blanks. This has to be an assertion,
    // since files[0] is read next.
    ASSERT_EQ(files, std::vector<std::string>{folder + "/Select_MAPI_Storage_Folder.png"});
    const QImage image(QString::fromStdString(files[0]));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 200);
    EXPECT_GT(image.height(), 200);
}

} // namespace
