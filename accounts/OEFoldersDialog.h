// CKVBOEFoldersConfig ("Select Outlook Express Folder"): the local folders of an Outlook Express
// store as a tree under "Outlook Express", read from the store's "Folders.dbx" (OEFolders.h). The
// store is the selected identity's (the identities of the current user, the stored one or else the
// last user preselected, else the first), or a custom directory; a custom folder file may be chosen
// instead of the tree. Store directories are expanded before "Folders.dbx" is sought and kept as
// given.
//
// The tree: the root folder under the top item; a folder gets an item when it is the root folder or
// its file exists in the store, and the children of a folder without one land at the top level. The
// stored folder file is preselected, else the inbox (special index 1). OK is enabled on a folder
// below the root folder only.
#pragma once

#include "accounts/OEFolders.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/TreeCtrl.h"

#include <QImage>

#include <string>

inline constexpr int IDD_KVB_OE_FOLDERS = 289;
inline constexpr int IDC_KVB_OE_IDENTITY = 672;
inline constexpr int IDC_KVB_OE_TREE = 667;
inline constexpr int IDC_KVB_OE_CHECK_DIR = 668;
inline constexpr int IDC_KVB_OE_CUSTOM_DIR = 211;
inline constexpr int IDC_KVB_OE_BROWSE_DIR = 669;
inline constexpr int IDC_KVB_OE_CHECK_FILE = 670;
inline constexpr int IDC_KVB_OE_CUSTOM_FILE = 212;
inline constexpr int IDC_KVB_OE_BROWSE_FILE = 671;

// The tree's pictures: 0 a folder without parent, 6 an ordinary folder, 7 the top item; a special
// folder shows the picture of its special index.
inline constexpr int kKVBOERootFolderImage = 0;
inline constexpr int kKVBOEFolderImage = 6;
inline constexpr int kKVBOETopImage = 7;
inline constexpr int kKVBOEImageCount = 9;

class CKVBOEFoldersConfig : public vlm::ui::Dialog {
public:
    CKVBOEFoldersConfig();

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    // In and out (out when the window closes).
    std::string storeDir;
    std::string folderFile;
    std::string identity;
    std::string customFile;
    std::string customDir;
    BOOL checkFile = FALSE;
    BOOL checkDir = FALSE;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    bool LoadTree(const std::string& directory);
    void LoadSelectedIdentity();
    void EnableControls();
    void EnableOk();
    void OnIdentityChanged();
    void OnCheckDirectory();
    void BrowseDirectory();
    void BrowseFile();

    vlm::ui::TreeCtrl tree_;
    vlm::ui::ComboBox identities_;
    vlm::ui::ImageList images_;
    KVBOEIdentities found_;
    int identityIndex_ = 0;
    // The identity selected, and the one whose store the tree shows (-1: a custom directory or none).
    int selected_ = -1;
    int shown_ = -1;
    KVBOEFolderList list_;
    std::string loadedDir_;
    vlm::ui::HTREEITEM inbox_ = nullptr;
};

// The nine pictures of the tree, 16 by 16 each, left to right, on a white ground (the mask).
QImage KVBOEFolderImageStrip();
