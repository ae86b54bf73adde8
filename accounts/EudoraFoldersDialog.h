// CKVBEudoraFoldersDialog ("Select Qualcomm Eudora Folder"): Eudora's mailboxes as a tree under the
// root "Eudora", read from the "descmap.pce" list of the mail folder and, for each folder entry, of
// that folder in turn. The mail folder is Eudora's own (its command line in the current user's
// registry) or a custom directory; a custom mailbox file may be chosen instead of the tree.
//
// A list line is "name,file,type[,...]" (empty fields skipped): type "S" a system mailbox ("In",
// "Out", "Trash" get their pictures), "M" a mailbox, "F" a folder of mailboxes read beneath its
// item. Only mailboxes carry a path and can be chosen (OK is enabled on one, and whenever the custom
// file is checked, which then is the choice whatever the tree shows); a line of any other type is shown as a
// mailbox that cannot be chosen. An entry's path is the folder path (ending with a separator), a
// "/" and the file name, so a stored path has two separators before the file name. The "In" mailbox
// is selected when none stored matches; the stored one is matched without regard to case.
//
// Damaged or hostile lists: a list that cannot be read adds nothing; a folder's list is read once (an
// entry naming a folder already read has nothing beneath it); folders nest at most kKVBEudoraMaxDepth
// deep, and a list line is cut at kKVBEudoraMaxLine bytes.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/TreeCtrl.h"

#include <QImage>

#include <set>
#include <string>
#include <vector>

inline constexpr int IDD_KVB_EUDORA_FOLDERS = 1094;
inline constexpr int IDC_KVB_EUDORA_TREE = 942;
inline constexpr int IDC_KVB_EUDORA_CHECK_DIR = 943;
inline constexpr int IDC_KVB_EUDORA_CUSTOM_DIR = 944;
inline constexpr int IDC_KVB_EUDORA_BROWSE_DIR = 886;
inline constexpr int IDC_KVB_EUDORA_CHECK_FILE = 945;
inline constexpr int IDC_KVB_EUDORA_CUSTOM_FILE = 946;
inline constexpr int IDC_KVB_EUDORA_BROWSE_FILE = 947;

// The tree's pictures.
inline constexpr int kKVBEudoraRootImage = 0;
inline constexpr int kKVBEudoraInImage = 1;
inline constexpr int kKVBEudoraOutImage = 2;
inline constexpr int kKVBEudoraTrashImage = 3;
inline constexpr int kKVBEudoraMailboxImage = 4;
inline constexpr int kKVBEudoraFolderImage = 5;

// Folders below this depth are not read: a deep chain of folders is not followed further.
inline constexpr int kKVBEudoraMaxDepth = 32;
// Longer list lines are cut: Eudora writes a name, a file name and a letter.
inline constexpr std::size_t kKVBEudoraMaxLine = 4095;

// Eudora's mail folder from its command line ("program folder settings"): the text between the
// first blank and the next, trimmed, ending with a separator; the whole text when it holds fewer
// than two blanks. Empty for an empty text.
std::string KVBEudoraFolderFromCommandLine(const std::string& commandLine);
// The same read from the current user's "Software\Qualcomm\Eudora\CommandLine" value "current".
std::string KVBEudoraMailFolder();

class CKVBEudoraFoldersDialog : public vlm::ui::Dialog {
public:
    CKVBEudoraFoldersDialog();

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    // In and out (out when the window closes): the mailbox chosen and its name ("Custom File" for
    // the custom file).
    std::string mailboxFile;
    std::string mailboxName;
    std::string customFile;
    std::string customDir;
    BOOL checkDir = FALSE;
    BOOL checkFile = FALSE;

    vlm::ui::TreeCtrl& Tree() { return tree_; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void BuildTree();
    void ReadFolder(const std::string& folder, vlm::ui::HTREEITEM parent, int depth);
    void EnableControls();
    void EnableOk();
    void BrowseDirectory();
    void BrowseFile();

    vlm::ui::TreeCtrl tree_;
    vlm::ui::ImageList images_;
    std::string eudoraFolder_;
    std::string shownFolder_;
    // The paths of the choosable items; an item's data is its index here plus 1, 0 for none.
    std::vector<std::string> paths_;
    // The folders whose lists were read, resolved.
    std::set<std::string> visited_;
};

// The six pictures of the tree, 16 by 16 each, left to right, on a white ground (the mask).
QImage KVBEudoraFolderImageStrip();
