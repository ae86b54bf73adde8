/*
 * Shows the chosen Eudora mailbox and lets the user change it through the folder dialog. The page
 * holds six values, of which only the mailbox name has a control; the others travel between the
 * page and the dialog as plain members. They change together, after the dialog ends with OK.
 */
#include "accounts/EudoraFilesPage.h"

#include "accounts/AccountPageValues.h"
#include "accounts/EudoraFoldersDialog.h"
#include "platform/ui/ControlId.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CKVBAccountEudoraFiles::CKVBAccountEudoraFiles() : CKVBPropertyPage("Files") {}

const DWORD* CKVBAccountEudoraFiles::GetHelpIdMap() {
    // Static, so the returned pointer stays valid after the call.
    static constexpr auto map = KVBAccountHelpIdMap(
        IDD_KVB_EUDORA_FILES, std::array<int, 3>{IDC_KVB_EUDORA_FILES_LABEL, IDC_KVB_EUDORA_FILES_NAME,
                                                 IDC_KVB_EUDORA_FILES_SELECT});
    return map.data();
}

void CKVBAccountEudoraFiles::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* label = new QLabel("Messages Folder:", window);
    vlm::ui::SetControlId(label, IDC_KVB_EUDORA_FILES_LABEL);
    layout->addWidget(label, 0, 0, 1, 2);
    auto* name = new QLineEdit(window);
    name->setReadOnly(true);
    vlm::ui::SetControlId(name, IDC_KVB_EUDORA_FILES_NAME);
    layout->addWidget(name, 1, 0);
    auto* select = new QPushButton("Select...", window);
    vlm::ui::SetControlId(select, IDC_KVB_EUDORA_FILES_SELECT);
    layout->addWidget(select, 1, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(2, 1);
}

void CKVBAccountEudoraFiles::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_EUDORA_FILES_NAME, mailboxName);
}

BOOL CKVBAccountEudoraFiles::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id == IDC_KVB_EUDORA_FILES_SELECT && code == vlm::ui::CN_COMMAND) {
        OnSelect();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// Works on copies held by the dialog, so leaving it with anything but OK keeps all the page's
// values as they were.
void CKVBAccountEudoraFiles::OnSelect() {
    UpdateData(TRUE);
    CKVBEudoraFoldersDialog dialog;
    dialog.mailboxFile = mailboxFile;
    dialog.mailboxName = mailboxName;
    dialog.customFile = customFile;
    dialog.customDir = customDir;
    // The page holds LONG values, while the dialog compares checkFile with 1 when enabling
    // controls; any nonzero value is therefore brought to TRUE.
    dialog.checkDir = checkDir ? TRUE : FALSE;
    dialog.checkFile = checkFile ? TRUE : FALSE;
    if (dialog.DoModal() != IDOK)
        return;
    mailboxFile = dialog.mailboxFile;
    mailboxName = dialog.mailboxName;
    customFile = dialog.customFile;
    customDir = dialog.customDir;
    checkDir = dialog.checkDir ? 1 : 0;
    checkFile = dialog.checkFile ? 1 : 0;
    // Shows the new mailbox name; without it the edit would keep the old one, and the next
    // UpdateData(TRUE) would read that back.
    UpdateData(FALSE);
}
