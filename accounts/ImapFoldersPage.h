// The IMAP kind's "Folders" page: "Messages Folder:" (CheckFolder) with the folder to process shown
// decoded in a read-only edit, "Select..." (lists the server's folders with the Server and Advanced
// pages' settings and runs the folder dialog) and "Process Subfolders" (CheckSubFolders). The edit,
// the button and the second box are enabled exactly while "Messages Folder:" is checked. The folder
// is kept as the server spells it (IMAPFolder).
#pragma once

#include "accounts/MailServerPage.h"

#include <string>

inline constexpr int kKVBImapCheckFolder = 967;
inline constexpr int kKVBImapFolderEdit = 968;
inline constexpr int kKVBImapSelectFolder = 969;
inline constexpr int kKVBImapSubFolders = 978;

class CKVBIMAPFoldersPage : public CKVBPropertyPage {
public:
    explicit CKVBIMAPFoldersPage(CKVBMailServerPage& server);

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/IMAPAccountsFolders.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    BOOL checkFolder = FALSE;
    BOOL checkSubFolders = FALSE;
    // As the server lists it.
    std::string folder;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void EnableFolderControls();
    void SelectFolder();
    void ShowFolder();

    CKVBMailServerPage& server_;
};
