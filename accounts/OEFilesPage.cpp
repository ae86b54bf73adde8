/*
 * Lets the user pick the message folder of an Outlook Express account and keeps the choice in the
 * page's members. OnSelect copies the members into the folder dialog and, after OK, builds the
 * path, opens the file and reads its header and information block. The choice is copied back only
 * when that reading succeeds, so a refused file never ends up in the members.
 */
#include "accounts/OEFilesPage.h"

#include "accounts/AccountPageValues.h"
#include "accounts/OEFolders.h"
#include "accounts/OEFoldersDialog.h"
#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/dbx/DbxInfoBlock.h"
#include "platform/ui/ControlId.h"
#include "platform/win32/Environment.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

namespace {
// The path is expanded into a buffer of this many bytes.
constexpr DWORD kOEFilesExpandedMax = 520;
constexpr const char* kVlmError = "VLM Error";
} // namespace

CKVBOE56FilesConfig::CKVBOE56FilesConfig() : CKVBPropertyPage("Files") {}

const DWORD* CKVBOE56FilesConfig::GetHelpIdMap() {
    // Static, because the caller gets a bare pointer into the map that has to stay valid after the
    // return.
    static constexpr auto map = KVBAccountHelpIdMap(
        IDD_KVB_OE_FILES,
        std::array<int, 3>{IDC_KVB_OE_FILES_LABEL, IDC_KVB_OE_FILES_NAME, IDC_KVB_OE_FILES_SELECT});
    return map.data();
}

void CKVBOE56FilesConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("Messages Folder:", window), IDC_KVB_OE_FILES_LABEL, 0, 0, 2);
    auto* name = new QLineEdit(window);
    name->setReadOnly(true);
    add(name, IDC_KVB_OE_FILES_NAME, 1, 0);
    add(new QPushButton("Select...", window), IDC_KVB_OE_FILES_SELECT, 1, 1);
    add(new QCheckBox("Process Subfolders", window), IDC_KVB_OE_FILES_SUBFOLDERS, 2, 0, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(3, 1);
}

// Only the folder name and the subfolder box have controls here; the other members change in
// OnSelect and ClearChoice. DDX_Check gets a BOOL, so the LONG member goes through a local and
// comes back as 0 or 1.
void CKVBOE56FilesConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_OE_FILES_NAME, folder);
    BOOL subfolders = checkSubFolders ? TRUE : FALSE;
    vlm::ui::DDX_Check(dx, IDC_KVB_OE_FILES_SUBFOLDERS, subfolders);
    checkSubFolders = subfolders ? 1 : 0;
}

BOOL CKVBOE56FilesConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id == IDC_KVB_OE_FILES_SELECT && code == vlm::ui::CN_COMMAND) {
        OnSelect();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// The subfolder box is not part of the choice and keeps its state. UpdateData(FALSE) then empties
// the name on the page.
void CKVBOE56FilesConfig::ClearChoice() {
    folder.clear();
    folderFile.clear();
    folderDir.clear();
    identity.clear();
    customFile.clear();
    customDir.clear();
    checkCustomFile = checkCustomDir = 0;
    UpdateData(FALSE);
}

void CKVBOE56FilesConfig::OnSelect() {
    // Takes over the present state of the subfolder box; without this the UpdateData(FALSE)
    // further down would put back an older one.
    UpdateData(TRUE);
    // The dialog works on copies, so leaving it without OK changes nothing on this page.
    CKVBOEFoldersConfig dialog;
    dialog.folderFile = folderFile;
    dialog.storeDir = folderDir;
    dialog.identity = identity;
    dialog.customFile = customFile;
    dialog.checkFile = checkCustomFile ? TRUE : FALSE;
    dialog.customDir = customDir;
    dialog.checkDir = checkCustomDir ? TRUE : FALSE;
    if (dialog.DoModal() != IDOK)
        return;
    const std::string path = KVBOEFolderPath(dialog.storeDir, dialog.folderFile, dialog.customFile,
                                             dialog.checkFile, dialog.customDir, dialog.checkDir);
    if (path.empty()) {
        ClearChoice();
        MessageBoxA(nullptr, "Invalid folder name, make sure file valid and exist!", kVlmError,
                    MB_OK | MB_ICONERROR);
        return;
    }
    // Only the file access uses the expanded path. The messages show the path as chosen, and the
    // members keep their environment references.
    const std::string expanded = ExpandedPath(path, kOEFilesExpandedMax);
    std::ifstream in(expanded, std::ios::binary);
    try {
        const DbxHeader header(in);
        if (header.GetLong(DbxHeader::kFileKindOffset) != DbxHeader::kMessageFileKind) {
            const std::string text = "Invalid Outlook Express message file: " + path;
            MessageBoxA(nullptr, text.c_str(), kVlmError, MB_OK | MB_ICONERROR);
            // Nothing has been assigned yet at this point, so the earlier choice stays whole.
            return;
        }
        // The information block starts right behind the header, at offset kSize, and the header
        // tells its length.
        const DbxInfoBlock info(in, DbxHeader::kSize, header.GetLong(DbxHeader::kInfoLengthOffset));
        const char* name = info.GetFolderName();
        // A block without a name gives an empty text, and the file is still accepted.
        folder = name ? name : "";
    } catch (const DbxException& problem) {
        ClearChoice();
        const std::string text = std::string(problem.what()) + ": " + path;
        MessageBoxA(nullptr, text.c_str(), kVlmError, MB_OK | MB_ICONERROR);
        return;
    }
    // Copied only after the file has passed its checks, so that name, path parts and flags belong
    // to the same file.
    folderFile = dialog.folderFile;
    folderDir = dialog.storeDir;
    identity = dialog.identity;
    customFile = dialog.customFile;
    checkCustomFile = dialog.checkFile ? 1 : 0;
    customDir = dialog.customDir;
    checkCustomDir = dialog.checkDir ? 1 : 0;
    UpdateData(FALSE);
}

void CKVBOE56FilesConfig::OnDestroy() {
    UpdateData(TRUE);
    CKVBPropertyPage::OnDestroy();
}
