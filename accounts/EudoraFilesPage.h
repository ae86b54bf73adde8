// The Eudora kind's "Files" page: the name of the chosen mailbox ("Messages Folder:", read-only) and
// "Select...", which runs the folder dialog (EudoraFoldersDialog.h) over the page's values and takes
// them back after OK.
#pragma once

#include "framework/ui/PropertyPage.h"

#include <string>

inline constexpr int IDD_KVB_EUDORA_FILES = 1085;
inline constexpr int IDC_KVB_EUDORA_FILES_LABEL = 884;
inline constexpr int IDC_KVB_EUDORA_FILES_NAME = 885;
inline constexpr int IDC_KVB_EUDORA_FILES_SELECT = 886;

class CKVBAccountEudoraFiles : public CKVBPropertyPage {
public:
    CKVBAccountEudoraFiles();

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/EudoraAccountsFiles.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    // "MailboxFile", "MailboxName", "CheckFile", "CustomFile", "CheckDir", "CustomDir".
    std::string mailboxFile;
    std::string mailboxName;
    LONG checkFile = 0;
    std::string customFile;
    LONG checkDir = 0;
    std::string customDir;

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void OnSelect();
};
