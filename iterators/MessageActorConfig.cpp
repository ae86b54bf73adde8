/*
 * Lets the user pick an account, an action and, for Move and Copy, a target folder. FillAccounts
 * loads the combo box and keeps the matching account objects in listed_, which SelectedAccount
 * later searches by name. The public members carry the settings in and out: DoDataExchange moves
 * them to and from the controls, except for the folder identifier, which only the folder dialog
 * changes. The enabling rule, the folder button and OnDestroy each read the controls first, so
 * that they work with what is on screen.
 */
#include "iterators/MessageActorConfig.h"

#include "accounts/AccountKinds.h"
#include "framework/holders/UserArray.h"
#include "framework/host/HostInterfaces.h"
#include "framework/host/HostServices.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/ui/MAPIFolderDialog.h"
#include "framework/ui/Resources.h"
#include "platform/com/Persist.h"
#include "platform/com/VariantHolder.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"
#include "platform/win32/AsciiCase.h"
#include "platform/win32/RegistryHive.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kActorIcon = 300;
// Actions 0 and 1, Move and Copy, open the folder controls. Delete, 2, leaves them disabled
// although its script fragment still carries the stored folder identifier.
constexpr LONG kMoveOrCopyBelow = 2;

// An entry's position is the number that is stored as the action and passed to DoVerb, so
// reordering the list would change the meaning of settings already saved.
constexpr const char* kActions[] = {
    "Move Message",     "Copy Message",        "Delete Message",        "Mark as Read",
    "Mark as Unread",   "Mark as Deleted",     "Unmark as Deleted",     "Mark as Hidden",
    "Unmark as Hidden", "Mark as Highlighted", "Unmark as Highlighted", "Mark as Tagged",
    "Unmark as Tagged",
};

// Packs the dialog id into the high word and the control id into the low word, under the top bit.
// For dialog 1112 (0x458) and control 1043 (0x413) the result is 0x84580413.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_MESSAGE_ACTOR) << 16) | static_cast<DWORD>(control);
}

// The fallback is this function's own copy and doubles as the buffer for the stored value; with no
// property array it comes back unchanged.
vlm::Variant Setting(IKVBPropertyArray* properties, const char* name, vlm::Variant fallback) {
    if (properties)
        get_CustomProperty(properties, name, fallback.Get());
    return fallback;
}

std::string Text(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant value = Setting(properties, name, vlm::Variant(u""));
    return SUCCEEDED(value.ChangeType(VT_BSTR)) ? KVBAnsiText(value.Get()->bstrVal) : std::string();
}

// A null user gives a null array, which Setting accepts and answers with its fallback.
ComPtr<IKVBPropertyArray> PropertiesOf(IKVBUser* user) {
    ComPtr<IKVBPropertyArray> properties;
    if (user)
        user->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return properties;
}

// Recognises the account's kind by the class identifier it reports for persistence. A null user,
// or one without that interface, counts as another kind.
bool IsMAPIAccount(IKVBUser* user) {
    ComPtr<IPersistStreamInit> persist;
    CLSID kind{};
    return user && SUCCEEDED(QueryInterfaceTo(user, persist)) && SUCCEEDED(persist->GetClassID(&kind)) &&
           kind == CLSID_KVBMAPIAccount;
}

std::string NameOf(IKVBUser* user) {
    vlm::Bstr name;
    user->get_Name(name.ReleaseAndGetAddressOf());
    return KVBAnsiText(name.Get());
}

} // namespace

CKVBMessageActorConfig::CKVBMessageActorConfig() : CKVBPropertyPage("General") {}

const DWORD* CKVBMessageActorConfig::GetHelpIdMap() {
    // Pairs of control id and help id, closed by a pair of zeros.
    static constexpr DWORD map[] = {
        IDC_KVB_MESSAGE_ACTOR_ACCOUNT_LABEL,
        HelpId(IDC_KVB_MESSAGE_ACTOR_ACCOUNT_LABEL),
        IDC_KVB_MESSAGE_ACTOR_ACCOUNT,
        HelpId(IDC_KVB_MESSAGE_ACTOR_ACCOUNT),
        IDC_KVB_MESSAGE_ACTOR_ACTION_LABEL,
        HelpId(IDC_KVB_MESSAGE_ACTOR_ACTION_LABEL),
        IDC_KVB_MESSAGE_ACTOR_ACTION,
        HelpId(IDC_KVB_MESSAGE_ACTOR_ACTION),
        IDC_KVB_MESSAGE_ACTOR_FOLDER_LABEL,
        HelpId(IDC_KVB_MESSAGE_ACTOR_FOLDER_LABEL),
        IDC_KVB_MESSAGE_ACTOR_FOLDER,
        HelpId(IDC_KVB_MESSAGE_ACTOR_FOLDER),
        IDC_KVB_MESSAGE_ACTOR_SELECT,
        HelpId(IDC_KVB_MESSAGE_ACTOR_SELECT),
        0,
        0,
    };
    return map;
}

void CKVBMessageActorConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Every control added here gets its id as well as its grid cell, because the rest of the page
    // finds controls by id and not by pointer.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(kActorIcon).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    add(new QLabel("Select Account:", window), IDC_KVB_MESSAGE_ACTOR_ACCOUNT_LABEL, 0, 1, 2);
    auto* accounts = new QComboBox(window);
    // Sorting means that a position in this box need not match a position in listed_, so the two
    // are linked by account name only.
    vlm::ui::SetComboStyle(accounts, vlm::ui::CBS_SORT);
    add(accounts, IDC_KVB_MESSAGE_ACTOR_ACCOUNT, 1, 1, 2);
    add(new QLabel("Actions:", window), IDC_KVB_MESSAGE_ACTOR_ACTION_LABEL, 2, 1, 2);
    auto* actions = new QComboBox(window);
    for (const char* entry : kActions)
        actions->addItem(entry);
    add(actions, IDC_KVB_MESSAGE_ACTOR_ACTION, 3, 1, 2);
    add(new QLabel("Select Folder:", window), IDC_KVB_MESSAGE_ACTOR_FOLDER_LABEL, 4, 1, 2);
    auto* folder = new QLineEdit(window);
    folder->setReadOnly(true);
    add(folder, IDC_KVB_MESSAGE_ACTOR_FOLDER, 5, 1);
    add(new QPushButton("Select...", window), IDC_KVB_MESSAGE_ACTOR_SELECT, 5, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(6, 1);
}

BOOL CKVBMessageActorConfig::OnInitDialog() {
    accounts_.SubclassDlgItem(IDC_KVB_MESSAGE_ACTOR_ACCOUNT, this);
    // The list is filled before the base class initialises the page, so that the stored account
    // name has entries to be matched against when the data is loaded.
    FillAccounts();
    CKVBPropertyPage::OnInitDialog();
    if (auto* actions = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_MESSAGE_ACTOR_ACTION)))
        QObject::connect(actions, &QComboBox::currentIndexChanged, ConnectionContext(),
                         [this](int) { ApplyEnablingRule(); });
    ApplyEnablingRule();
    // Reached with no selection when the stored name matched no entry. The selection made here
    // gets into the account member at the next read of the controls, at the latest in OnDestroy.
    if (accounts_.GetCount() > 0 && accounts_.GetCurSel() < 0)
        accounts_.SetCurSel(0);
    return TRUE;
}

// Any failure to reach the host's accounts leaves the list empty, and the enabling rule then
// disables the account, action and folder controls.
void CKVBMessageActorConfig::FillAccounts() {
    const ComPtr<IKVBSystemObject> system = vlm::QueryHostService<IKVBSystemObject>();
    if (!system)
        return;
    ComPtr<IUnknown> collection;
    ComPtr<IKVBUserArray> users;
    if (FAILED(system->GetValue(3, collection.ReleaseAndGetAddressOf())) || !collection ||
        FAILED(collection.As(users)))
        return;
    LONG size = 0;
    users->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBUser> user;
        if (FAILED(users->get_Item(i, user.ReleaseAndGetAddressOf())) || !user)
            continue;
        // An account without the setting, or with one that is not a number, is passed over just
        // like one whose value is 0.
        vlm::Variant flags =
            Setting(PropertiesOf(user.Get()).Get(), "MessageActorFlags", vlm::Variant(int32_t{0}));
        if (FAILED(flags.ChangeType(VT_I4)) || flags.Get()->lVal == 0)
            continue;
        accounts_.AddString(NameOf(user.Get()));
        // Keeps a reference to the account until OnDestroy, so that its properties can be read
        // when the folder dialog is opened.
        listed_.push_back(std::move(user));
    }
}

// The account is exchanged by hand because it is stored by name, not by position. Saving with
// nothing selected clears the name; loading a name that matches no entry clears the selection.
void CKVBMessageActorConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    if (dx.Saving()) {
        const int selected = accounts_.GetCurSel();
        account = selected >= 0 ? accounts_.GetLBText(selected) : std::string();
    } else {
        int found = -1;
        for (int i = 0; i < accounts_.GetCount() && found < 0; ++i)
            if (vlm::StartsWithNoCase(accounts_.GetLBText(i), account))
                found = i;
        accounts_.SetCurSel(found);
    }
    // The exchange works on an int, so the LONG member passes through a local that is copied back
    // in both directions.
    int index = static_cast<int>(action);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_MESSAGE_ACTOR_ACTION, index);
    action = index;
    vlm::ui::DDX_Text(dx, IDC_KVB_MESSAGE_ACTOR_FOLDER, folderName);
}

void CKVBMessageActorConfig::ApplyEnablingRule() {
    // Brings the action member up to date first; otherwise the folder controls would follow the
    // previous choice when the action box changes.
    UpdateData(TRUE);
    const bool listed = accounts_.GetCount() > 0;
    GetDlgItem(IDC_KVB_MESSAGE_ACTOR_ACCOUNT)->setEnabled(listed);
    GetDlgItem(IDC_KVB_MESSAGE_ACTOR_ACTION)->setEnabled(listed);
    const bool folder = listed && action < kMoveOrCopyBelow;
    GetDlgItem(IDC_KVB_MESSAGE_ACTOR_FOLDER)->setEnabled(folder);
    GetDlgItem(IDC_KVB_MESSAGE_ACTOR_SELECT)->setEnabled(folder);
}

BOOL CKVBMessageActorConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id == IDC_KVB_MESSAGE_ACTOR_SELECT && code == vlm::ui::CN_COMMAND) {
        OnSelectFolder();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// Compares the whole name, case included, unlike the looser match used when loading. Among
// accounts of the same name the first in the host's order is returned, and null when none matches.
ComPtr<IKVBUser> CKVBMessageActorConfig::SelectedAccount() const {
    for (const ComPtr<IKVBUser>& user : listed_)
        if (NameOf(user.Get()) == account)
            return user;
    return nullptr;
}

// Reads the controls first, so the account looked up is the one now selected. With no selection,
// or an account of another kind, the button does nothing.
void CKVBMessageActorConfig::OnSelectFolder() {
    UpdateData(TRUE);
    if (accounts_.GetCurSel() < 0)
        return;
    const ComPtr<IKVBUser> user = SelectedAccount();
    if (!IsMAPIAccount(user.Get()))
        return;
    const ComPtr<IKVBPropertyArray> properties = PropertiesOf(user.Get());
    LONG flags = 0;
    user->get_Flags(&flags);
    CKVBMAPIFolderDialog dialog;
    dialog.storageName = Text(properties.Get(), "MAPIStorage");
    dialog.storageId = Text(properties.Get(), "MAPIStorageID");
    dialog.clientLibrary = Text(properties.Get(), "ClientDLL");
    dialog.profileName = Text(properties.Get(), "ProfileName");
    dialog.useProfileName = (flags & kKVBMAPIUseProfileName) != 0;
    dialog.useProfilePassword = (flags & kKVBMAPIUseProfilePassword) != 0;
    // Sealed in the account; one that does not open goes as no password, and the logon says so.
    if (dialog.useProfilePassword)
        vlm::accounts::OpenPasswordText(Text(properties.Get(), "ProfilePassword"), dialog.profilePassword);
    // The current folder goes in as the starting value. Leaving the dialog other than by OK
    // returns before the members are touched, so the earlier folder stays.
    dialog.folderName = folderName;
    dialog.folderId = folderId;
    dialog.allowStorageChoice = false;
    if (dialog.DoModal() != IDOK)
        return;
    folderName = dialog.folderName;
    folderId = dialog.folderId;
    // Shows the new folder name; the identifier has no control and is held only in the member.
    UpdateData(FALSE);
}

// The members must be read while the controls still exist, since the caller stores them after the
// sheet has closed.
void CKVBMessageActorConfig::OnDestroy() {
    UpdateData(TRUE);
    listed_.clear();
    CKVBPropertyPage::OnDestroy();
}
