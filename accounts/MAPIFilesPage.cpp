/*
 * Shows the chosen message folder and lets the user pick another through the MAPI folder dialog.
 * The client and profile are read from the other page at the moment of the click, so nothing here
 * has to be updated when they change. The page holds a store and a folder, each as a name and an
 * identifier, but only the folder's name is displayed.
 */
#include "accounts/MAPIFilesPage.h"

#include "accounts/AccountPageValues.h"
#include "accounts/MAPIClientPage.h"
#include "framework/ui/MAPIFolderDialog.h"
#include "platform/ui/ControlId.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Combines a high marker bit, the dialog id and the control id. For the label, 1079 is 0x437 and
// 847 is 0x34F, which gives 0x8437034F.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_MAPI_FILES) << 16) | static_cast<DWORD>(control);
}
} // namespace

CKVBMAPIFilesConfig::CKVBMAPIFilesConfig(const CKVBMAPIClientPage& client)
    : CKVBPropertyPage("Folder"), client_(client) {}

const DWORD* CKVBMAPIFilesConfig::GetHelpIdMap() {
    // Static storage keeps the returned pointer valid after the call.
    static constexpr auto map = KVBEndedHelpIdMap(std::array<DWORD, 8>{
        IDC_KVB_MAPI_FILES_LABEL,
        HelpId(IDC_KVB_MAPI_FILES_LABEL),
        IDC_KVB_MAPI_FILES_FOLDER,
        HelpId(IDC_KVB_MAPI_FILES_FOLDER),
        IDC_KVB_MAPI_FILES_SELECT,
        HelpId(IDC_KVB_MAPI_FILES_SELECT),
        0,
        0,
    });
    return map.data();
}

void CKVBMAPIFilesConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* label = new QLabel("Messages Folder:", window);
    vlm::ui::SetControlId(label, IDC_KVB_MAPI_FILES_LABEL);
    layout->addWidget(label, 0, 0, 1, 2);
    auto* edit = new QLineEdit(window);
    edit->setReadOnly(true);
    vlm::ui::SetControlId(edit, IDC_KVB_MAPI_FILES_FOLDER);
    layout->addWidget(edit, 1, 0);
    auto* select = new QPushButton("Select...", window);
    vlm::ui::SetControlId(select, IDC_KVB_MAPI_FILES_SELECT);
    layout->addWidget(select, 1, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(2, 1);
}

void CKVBMAPIFilesConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_MAPI_FILES_FOLDER, folder);
}

BOOL CKVBMAPIFilesConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id == IDC_KVB_MAPI_FILES_SELECT && code == vlm::ui::CN_COMMAND) {
        OnSelect();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBMAPIFilesConfig::OnSelect() {
    CKVBMAPIFolderDialog dialog;
    dialog.clientLibrary = client_.clientLibrary;
    dialog.profileName = client_.profileName;
    dialog.profileDomain = client_.domain;
    // These BOOL values count as on only when they equal 1.
    dialog.useProfileName = client_.useName == 1;
    dialog.useProfilePassword = client_.usePassword == 1;
    dialog.useProfileDomain = client_.useDomain == 1;
    // The password is handed over only while its box is checked, whereas the name and domain are
    // copied in either case with their flags beside them.
    if (dialog.useProfilePassword)
        dialog.profilePassword = client_.password;
    dialog.storageName = storage;
    dialog.storageId = storageId;
    dialog.folderName = folder;
    dialog.folderId = folderId;
    if (dialog.DoModal() != IDOK)
        return;
    // Names and identifiers are taken back together, and only after OK, so a name is not left
    // beside the identifier of another store or folder.
    storage = dialog.storageName;
    storageId = dialog.storageId;
    folder = dialog.folderName;
    folderId = dialog.folderId;
    UpdateData(FALSE);
}
