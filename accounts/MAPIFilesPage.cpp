#include "accounts/MAPIFilesPage.h"

#include "accounts/seal/PasswordSeal.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/ui/MAPIFolderDialog.h"
#include "platform/com/VariantHolder.h"
#include "platform/ui/ControlId.h"
#include "platform/win32/CodePage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_MAPI_FILES) << 16) | static_cast<DWORD>(control);
}

std::string Text(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant value(u"");
    if (properties)
        get_CustomProperty(properties, name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_BSTR)) ? KVBAnsiText(value.Get()->bstrVal) : std::string();
}

void PutText(IKVBPropertyArray* properties, const char* name, const std::string& text) {
    if (properties)
        put_CustomProperty(properties, name, vlm::Variant(std::u16string_view(vlm::AnsiToWide(text))).Get());
}

} // namespace

CKVBMAPIFilesConfig::CKVBMAPIFilesConfig() : CKVBPropertyPage("Folder") {}

const DWORD* CKVBMAPIFilesConfig::GetHelpIdMap() {
    static constexpr DWORD map[] = {
        IDC_KVB_MAPI_FILES_LABEL,
        HelpId(IDC_KVB_MAPI_FILES_LABEL),
        IDC_KVB_MAPI_FILES_FOLDER,
        HelpId(IDC_KVB_MAPI_FILES_FOLDER),
        IDC_KVB_MAPI_FILES_SELECT,
        HelpId(IDC_KVB_MAPI_FILES_SELECT),
        0,
        0,
    };
    return map;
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
    dialog.clientLibrary = clientLibrary;
    dialog.profileName = profileName;
    dialog.profileDomain = profileDomain;
    dialog.useProfileName = (flags & kKVBMAPIProfileNameBit) != 0;
    dialog.useProfilePassword = (flags & kKVBMAPIProfilePasswordBit) != 0;
    dialog.useProfileDomain = (flags & kKVBMAPIProfileDomainBit) != 0;
    if (dialog.useProfilePassword)
        vlm::accounts::OpenPasswordText(sealedPassword, dialog.profilePassword);
    dialog.storageName = storage;
    dialog.storageId = storageId;
    dialog.folderName = folder;
    dialog.folderId = folderId;
    if (dialog.DoModal() != IDOK)
        return;
    storage = dialog.storageName;
    storageId = dialog.storageId;
    folder = dialog.folderName;
    folderId = dialog.folderId;
    UpdateData(FALSE);
}

void KVBLoadMAPIFilesPage(CKVBMAPIFilesConfig& page, IKVBUser* account, IKVBPropertyArray* properties) {
    page.clientLibrary = Text(properties, "ClientDLL");
    page.profileName = Text(properties, "ProfileName");
    page.sealedPassword = Text(properties, "ProfilePassword");
    page.profileDomain = Text(properties, "ProfileDomain");
    account->get_Flags(&page.flags);
    page.storage = Text(properties, "MAPIStorage");
    page.storageId = Text(properties, "MAPIStorageID");
    page.folder = Text(properties, "MAPIFolder");
    page.folderId = Text(properties, "MAPIFolderID");
}

void KVBStoreMAPIFilesPage(const CKVBMAPIFilesConfig& page, IKVBPropertyArray* properties) {
    PutText(properties, "MAPIFolder", page.folder);
    PutText(properties, "MAPIFolderID", page.folderId);
    PutText(properties, "MAPIStorage", page.storage);
    PutText(properties, "MAPIStorageID", page.storageId);
}
