// The MAPI kind's "Folder" page (dialog 1079): "Messages Folder:" shows the folder the account reads
// (MAPIFolder) in a read-only edit; "Select..." runs the MAPI folder dialog with the account's mail
// client library, profile name and password (passed to the logon as Flags 0x4000 and 0x2000 say),
// its domain and its store and folder, and store choice allowed. OK there takes back the store's and
// the folder's names and identifiers; Cancel changes nothing.
//
// The client and the profile come from the account as stored: the profile password stays sealed in
// the page and is opened only for the dialog's run.
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/ui/PropertyPage.h"

#include <string>

inline constexpr int IDD_KVB_MAPI_FILES = 1079;
inline constexpr int IDC_KVB_MAPI_FILES_LABEL = 847;
inline constexpr int IDC_KVB_MAPI_FILES_FOLDER = 848;
inline constexpr int IDC_KVB_MAPI_FILES_SELECT = 849;

// The Flags bits that pass the profile's name, password and domain.
inline constexpr LONG kKVBMAPIProfileNameBit = 0x4000;
inline constexpr LONG kKVBMAPIProfilePasswordBit = 0x2000;
inline constexpr LONG kKVBMAPIProfileDomainBit = 0x80000;

class CKVBMAPIFilesConfig : public CKVBPropertyPage {
public:
    CKVBMAPIFilesConfig();

    // The client and the profile the folder dialog logs on with.
    std::string clientLibrary;
    std::string profileName;
    std::string sealedPassword;
    std::string profileDomain;
    LONG flags = 0;
    // What the page keeps: MAPIStorage, MAPIStorageID, MAPIFolder, MAPIFolderID.
    std::string storage;
    std::string storageId;
    std::string folder;
    std::string folderId;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/MAPIAccountsFiles.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void OnSelect();
};

// The page's values from the account's custom properties and Flags (each missing text is created empty).
void KVBLoadMAPIFilesPage(CKVBMAPIFilesConfig& page, IKVBUser* account, IKVBPropertyArray* properties);
// MAPIFolder, MAPIFolderID, MAPIStorage and MAPIStorageID back into the custom properties.
void KVBStoreMAPIFilesPage(const CKVBMAPIFilesConfig& page, IKVBPropertyArray* properties);
