// The MAPI kind's "Folder" page (dialog 1079): "Messages Folder:" shows the folder the account reads
// (MAPIFolder) in a read-only edit; "Select..." runs the MAPI folder dialog with the mail client
// library, profile name, password and domain of the sheet's "MAPI" page (each passed as its box
// there says; the client as that page last took it) and the page's store and folder, store choice
// allowed. OK there takes back the store's and the folder's names and identifiers; Cancel changes
// nothing.
#pragma once

#include "framework/ui/PropertyPage.h"

#include <string>

inline constexpr int IDD_KVB_MAPI_FILES = 1079;
inline constexpr int IDC_KVB_MAPI_FILES_LABEL = 847;
inline constexpr int IDC_KVB_MAPI_FILES_FOLDER = 848;
inline constexpr int IDC_KVB_MAPI_FILES_SELECT = 849;

class CKVBMAPIClientPage;

class CKVBMAPIFilesConfig : public CKVBPropertyPage {
public:
    // client: the sheet's "MAPI" page, which gives the client and the profile.
    explicit CKVBMAPIFilesConfig(const CKVBMAPIClientPage& client);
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

    const CKVBMAPIClientPage& client_;
};
