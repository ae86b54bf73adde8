#include "accounts/ImapFolderDialog.h"
#include "platform/ui/testing/UiDriving.h"

#include <QDialog>
#include <QTreeWidget>

#include <functional>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// The tree as lines: two blanks per level, the text, the image index and the item data.
void Describe(const QTreeWidgetItem* item, std::vector<std::string>& lines, const std::string& indent) {
    lines.push_back(indent + item->text(0).toStdString() + " [" +
                    item->data(0, Qt::UserRole + 1).toString().toStdString() + "] " +
                    item->data(0, Qt::UserRole).toString().toStdString());
    for (int i = 0; i < item->childCount(); ++i)
        Describe(item->child(i), lines, indent + "  ");
}

struct DialogRun {
    std::vector<std::string> tree;
    std::string selected;
    bool okEnabled = false;
    INT_PTR result = IDCANCEL;
    std::string folder;
};

// Runs the dialog over the lists; act (when given) works on the tree before OK is pressed.
DialogRun RunDialog(const std::string& folders, const std::string& delimiters, const std::string& current,
                    const std::function<void(QTreeWidget&)>& act = {}) {
    CKVBIMAPFolderDialog dialog;
    dialog.folders = folders;
    dialog.delimiters = delimiters;
    dialog.folder = current;
    DialogRun run;
    ScopedModalDriver user([&](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Select IMAP Folder");
        auto* tree = qobject_cast<QTreeWidget*>(vlm::ui::FindControl(&window, kKVBImapFolderTree));
        ASSERT_NE(tree, nullptr);
        Describe(tree->topLevelItem(0), run.tree, "");
        if (tree->currentItem())
            run.selected = tree->currentItem()->text(0).toStdString();
        if (act)
            act(*tree);
        run.okEnabled = vlm::ui::FindControl(&window, IDOK)->isEnabled();
        if (!Click(&window, IDOK))
            Click(&window, IDCANCEL);
    });
    run.result = dialog.DoModal();
    run.folder = dialog.folder;
    return run;
}

TEST(ImapFolderDialog, BuildsTheTreeWithTheImagesOfEachKind) {
    const DialogRun run =
        RunDialog("INBOX\nINBOX.Drafts\nSent\nDrafts\nArchive.Sent\n&AMQ-pfel\n", ".\n.\n.\n.\n.\n.\n", "");
    const std::vector<std::string> expected = {
        "IMAP Folders [0] -2", "  INBOX [1] 0",    "    Drafts [2] 1", "  Sent [3] 2",
        "  Drafts [4] 3",      "  Archive [2] -1", "    Sent [2] 4",   "  Äpfel [2] 5",
    };
    EXPECT_EQ(run.tree, expected);
    EXPECT_EQ(run.selected, "INBOX") << "no current folder: the Inbox";
    EXPECT_EQ(run.folder, "INBOX");
}

TEST(ImapFolderDialog, OnlyInboxMatchesWithoutCase) {
    // "inbox" joins INBOX's item; "Work" and "work" are two folders; a deeper "inbox" is a folder.
    const DialogRun run =
        RunDialog("INBOX\ninbox/Lists\nWork\nwork\nWork/inbox\nWork/INBOX\n", "/\n/\n/\n/\n/\n/\n", "");
    const std::vector<std::string> expected = {
        "IMAP Folders [0] -2", "  INBOX [1] 0",   "    Lists [2] 1", "  Work [2] 2",
        "    inbox [2] 4",     "    INBOX [2] 5", "  work [2] 3",
    };
    EXPECT_EQ(run.tree, expected);
}

TEST(ImapFolderDialog, TheClientsLinesAndAFlatNameAreRead) {
    // As the client gives them: CR LF ends a line, NIL stands for no delimiter.
    const DialogRun run = RunDialog("INBOX\r\nLINKS.IN\r\n", "NIL\r\nNIL\r\n", "LINKS.IN");
    const std::vector<std::string> expected = {"IMAP Folders [0] -2", "  INBOX [1] 0", "  LINKS.IN [2] 1"};
    EXPECT_EQ(run.tree, expected);
    EXPECT_EQ(run.folder, "LINKS.IN");
}

TEST(ImapFolderDialog, SelectionAndTheChosenRawName) {
    struct Case {
        const char* name;
        std::string current;
        // Selects the item at this path of top-level indexes below the root; empty: leave it.
        std::vector<int> pick;
        std::string selected;
        bool okEnabled;
        std::string folder;
    };
    const std::string folders = "Sent\n&AMQ-pfel\nINBOX\nA/B\n";
    const std::string delimiters = "/\n/\n/\n/\n";
    const Case cases[] = {
        {"current folder kept", "&AMQ-pfel", {}, "Äpfel", true, "&AMQ-pfel"},
        {"unknown current: Inbox", "Gone", {}, "INBOX", true, "INBOX"},
        {"another folder chosen", "Sent", {2}, "Sent", true, "INBOX"},
        {"bare path part", "", {3}, "INBOX", false, "Sent"},
        {"the root", "", {-1}, "INBOX", false, "Sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogRun run = RunDialog(folders, delimiters, c.current, [&](QTreeWidget& tree) {
            if (c.pick.empty())
                return;
            QTreeWidgetItem* root = tree.topLevelItem(0);
            tree.setCurrentItem(c.pick[0] < 0 ? root : root->child(c.pick[0]));
        });
        EXPECT_EQ(run.selected, c.selected);
        EXPECT_EQ(run.okEnabled, c.okEnabled);
        EXPECT_EQ(run.result, c.okEnabled ? IDOK : IDCANCEL);
        // Cancelled on a part or the root: a negative number reads as the first folder.
        EXPECT_EQ(run.folder, c.folder);
    }
}

TEST(ImapFolderDialog, NoFoldersLeaveOnlyTheRootThatCannotBeChosen) {
    const DialogRun run = RunDialog("", "", "INBOX");
    EXPECT_EQ(run.tree, std::vector<std::string>{"IMAP Folders [0] -2"});
    EXPECT_EQ(run.selected, "");
    EXPECT_FALSE(run.okEnabled);
    EXPECT_EQ(run.folder, "");
}

} // namespace
