/*
 * Edits the choice of folder and its two check boxes, and lets the user pick the folder from the
 * server's list. The check boxes travel through UpdateData, while the folder stays outside that
 * exchange: SelectFolder sets the raw name and ShowFolder writes its decoded form to the edit.
 * EnableFolderControls works from the member checkFolder, not from the box, so UpdateData(TRUE)
 * has to come before it.
 */
#include "accounts/ImapFoldersPage.h"

#include "accounts/AccountPageValues.h"
#include "accounts/ImapFolderDialog.h"
#include "framework/text/ImapFolderName.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr auto kHelpIds =
    KVBAccountHelpIdMap(1098, std::array<int, 4>{kKVBImapSelectFolder, kKVBImapCheckFolder,
                                                 kKVBImapSubFolders, kKVBImapFolderEdit});
} // namespace

// Only a reference to the server page is kept, so that page must outlive this one.
CKVBIMAPFoldersPage::CKVBIMAPFoldersPage(CKVBMailServerPage& server)
    : CKVBPropertyPage("Folders"), server_(server) {}

const DWORD* CKVBIMAPFoldersPage::GetHelpIdMap() {
    return kHelpIds.data();
}

void CKVBIMAPFoldersPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QCheckBox("Messages Folder:", window), kKVBImapCheckFolder, 0, 0, 2);
    auto* edit = new QLineEdit(window);
    // The edit holds the decoded name, which is never read back into folder, so typing here would
    // have no effect.
    edit->setReadOnly(true);
    add(edit, kKVBImapFolderEdit, 1, 0);
    add(new QPushButton("Select...", window), kKVBImapSelectFolder, 1, 1);
    add(new QCheckBox("Process Subfolders", window), kKVBImapSubFolders, 2, 0, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(3, 1);
}

BOOL CKVBIMAPFoldersPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    ShowFolder();
    UpdateData(TRUE);
    EnableFolderControls();
    return TRUE;
}

void CKVBIMAPFoldersPage::ShowFolder() {
    CKVBTextBuffer<256> decoded;
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kKVBImapFolderEdit)))
        edit->setText(vlm::ui::ToQString(KVBDecodeImapFolderName(folder.c_str(), decoded)));
}

// The folder is left out on purpose of this exchange: reading the edit back would replace the
// server's spelling with the decoded text.
void CKVBIMAPFoldersPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, kKVBImapCheckFolder, checkFolder);
    vlm::ui::DDX_Check(dx, kKVBImapSubFolders, checkSubFolders);
}

BOOL CKVBIMAPFoldersPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && static_cast<int>(id) == kKVBImapCheckFolder) {
        UpdateData(TRUE);
        EnableFolderControls();
        return TRUE;
    }
    if (code == vlm::ui::CN_COMMAND && static_cast<int>(id) == kKVBImapSelectFolder) {
        SelectFolder();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBIMAPFoldersPage::EnableFolderControls() {
    for (int id : {kKVBImapFolderEdit, kKVBImapSelectFolder, kKVBImapSubFolders})
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(checkFolder == 1);
}

// The settings are taken from the server page at each click, so edits made there count before they
// are stored. If the list cannot be loaded, no dialog opens and folder stays as it is.
void CKVBIMAPFoldersPage::SelectFolder() {
    UpdateData(TRUE);
    CKVBIMAPFolderDialog dialog;
    if (KVBLoadImapFolders(server_.CurrentSettings(), dialog.delimiters, dialog.folders)) {
        dialog.folder = folder;
        if (dialog.DoModal() == IDOK) {
            // Copied only after OK, because the dialog changes its own folder on Cancel as well.
            folder = dialog.folder;
            ShowFolder();
            UpdateData(FALSE);
        }
        // Reached after OK and Cancel alike, but only when the list was loaded.
        KVBLogImapFoldersLoaded();
    }
    UpdateData(TRUE);
    EnableFolderControls();
}

// Last chance to take the check boxes into the members, which the page's owner reads after the
// window is gone.
void CKVBIMAPFoldersPage::OnDestroy() {
    UpdateData(TRUE);
    CKVBPropertyPage::OnDestroy();
}
