// CKVBMAPIFolderDialog ("Select MAPI Storage Folder", dialog 1093): picks a folder of an Extended MAPI
// message store. When its window opens it loads the mail client's MAPI library into a new loader,
// initialises MAPI, logs on, lists the profile's stores and shows the folders of the selected one as
// a tree; the chosen store and folder come back as display names and entry identifiers in hex text.
//
// The tree leaves out search folders and the store's hidden folders (calendar, contacts, journal,
// notes, tasks, drafts, the views and the finder) with everything below them; the Inbox, Outbox,
// Sent Items and Deleted Items carry images 1 to 4, the store (the root item) image 0, any other
// folder image 6. Only an item that is a folder enables OK. Without a current folder the Inbox is
// selected; a current folder that is not found leaves no folder selected.
//
// Every failure is shown (the library, MAPIInitialize, MAPILogonEx, and "MAPI Error" with the text
// the failing object's GetLastError gives) and leaves the dialog open with what could be built; each
// step writes a line to the MAPI trace when "MAPIFile" is set.
//
// The loader lives from the window's opening until this object is destroyed, so the library, its
// session reference and MAPI's initialisation outlast the window and go only with the dialog object.
#pragma once

#include "framework/mapi/MAPIEntryID.h"
#include "framework/mapi/MAPILibrary.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/TreeCtrl.h"

#include <QImage>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

inline constexpr int IDD_KVB_MAPI_FOLDER_DIALOG = 1093;
inline constexpr int IDC_KVB_MAPI_STORAGE_LIST = 940;
inline constexpr int IDC_KVB_MAPI_FOLDER_TREE = 941;

// The images of the folder tree; 5, 7 and 8 are in the list but unused.
inline constexpr int kKVBMAPIStoreImage = 0;
inline constexpr int kKVBMAPIInboxImage = 1;
inline constexpr int kKVBMAPIOutboxImage = 2;
inline constexpr int kKVBMAPISentImage = 3;
inline constexpr int kKVBMAPIDeletedImage = 4;
inline constexpr int kKVBMAPIFolderImage = 6;

class CKVBMAPIFolderDialog : public vlm::ui::Dialog {
public:
    CKVBMAPIFolderDialog();
    ~CKVBMAPIFolderDialog() override;

    // In: the mail client's MAPI library, loaded by the system's library search.
    std::string clientLibrary;
    // In: passed to the logon only while their switch is on (the password in the clear; it is wiped
    // when the dialog goes). The domain is kept and not used.
    std::string profileName;
    std::string profilePassword;
    std::string profileDomain;
    bool useProfileName = false;
    bool useProfilePassword = false;
    bool useProfileDomain = false;
    // In: whether the user may pick another store.
    bool allowStorageChoice = true;
    // In: the store to select (display name, case ignored; the last of equal names). Out: the store
    // selected when the window closed, empty for none.
    std::string storageName;
    // Out: that store's own entry identifier as text, empty for none.
    std::string storageId;
    // In: the folder to select. Out: the chosen folder's; the input when no folder is chosen.
    std::string folderId;
    // Out: the chosen folder's display name; the input when no folder is chosen.
    std::string folderName;

    // The loader of this run; null until the window opened.
    const CKVBMAPILibrary* Library() const { return library_.get(); }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void OnDestroy() override;

private:
    void OpenMAPI();
    bool LoadStorages();
    void AddStorage(const SRow& row);
    void CreateFoldersTree(int index);
    void FillSystemEntries();
    void FillSystemFolders();
    HRESULT AddFolder(IUnknown* object, vlm::ui::HTREEITEM parent, int depth);
    // Inserts one row of a hierarchy table under parent; false when this level is to stop.
    bool AddFolderRow(IMAPIFolder* folder, const SRow& row, vlm::ui::HTREEITEM parent, int depth);
    bool IsHidden(const SBinary& id);
    int ImageOf(const SBinary& id);
    bool IsCurrentFolder(const SBinary& id, int image);
    void EnableFor(vlm::ui::HTREEITEM item);
    // Shows the failing object's last error in a "MAPI Error" box; answers hr.
    template <class Object> HRESULT ReportMAPIError(HRESULT hr, Object* object);

    vlm::ui::ComboBox storageList_;
    vlm::ui::TreeCtrl tree_;
    vlm::ui::ImageList images_;

    KVBMAPILibraryPtr library_;
    ComPtr<IMAPISession> session_;
    ComPtr<IMsgStore> store_;
    std::vector<CKVBMAPIEntryID> stores_;
    int storeIndex_ = 0;
    CKVBMAPIEntryID currentFolder_;
    std::vector<CKVBMAPIEntryID> hiddenFolders_;
    // Slot 0 stays empty; 1 the receive folder, 2 Outbox, 3 Sent Items, 4 Deleted Items.
    std::array<CKVBMAPIEntryID, 5> systemFolders_;
    // The records of the tree's folder items; an item's data is its index here, -1 for none.
    std::vector<CKVBMAPIEntryID> folderRecords_;
    // The entry identifiers (as bytes) of the folders the tree holds.
    std::set<std::string> addedFolders_;
};

// The nine images of the folder tree, 16 by 16 each, left to right, on a white ground (the mask).
QImage KVBMAPIFolderImageStrip();
