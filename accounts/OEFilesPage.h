// The Outlook Express kind's "Files" page: the chosen folder's name ("Messages Folder:", read-only),
// "Process Subfolders" and "Select...", which runs the folder dialog (OEFoldersDialog.h) and then
// checks the folder file its choice names: the path (OEFolders.h), environment references expanded,
// must be an Outlook Express message folder, whose own information block gives the folder's name.
// An empty path or an unreadable file clears the choice; a file of another kind keeps the earlier
// one. Each refusal is shown in a box captioned "VLM Error".
#pragma once

#include "framework/ui/PropertyPage.h"

#include <string>

inline constexpr int IDD_KVB_OE_FILES = 1060;
inline constexpr int IDC_KVB_OE_FILES_LABEL = 645;
inline constexpr int IDC_KVB_OE_FILES_NAME = 646;
inline constexpr int IDC_KVB_OE_FILES_SELECT = 647;
inline constexpr int IDC_KVB_OE_FILES_SUBFOLDERS = 652;

class CKVBOE56FilesConfig : public CKVBPropertyPage {
public:
    CKVBOE56FilesConfig();

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/OEAccountsFiles.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    // "Folder", "CheckSubFolders", "FolderFile", "FolderDir", "Identity", "CustomFile",
    // "CheckCustomFile", "CustomDir", "CheckCustomDir".
    std::string folder;
    LONG checkSubFolders = 0;
    std::string folderFile;
    std::string folderDir;
    std::string identity;
    std::string customFile;
    LONG checkCustomFile = 0;
    std::string customDir;
    LONG checkCustomDir = 0;

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void OnSelect();
    void ClearChoice();
};
