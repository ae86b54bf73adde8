/*
 * Builds and runs one page for two kinds of local store, with a KVBLocalFilesIds table deciding
 * the control ids, the label, whether there is a mask and which browser opens. UpdateData carries
 * values between the controls and the public members. Handlers read the controls first, change a
 * member and then write back, and EnableEdits relies on the members being current.
 */
#include "accounts/LocalFilesPage.h"

#include "accounts/AccountPageValues.h"
#include "framework/ui/FileDialogs.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The name buffer of the file dialogs (MAX_PATH).
constexpr int kLocalFilesPathSize = 260;
constexpr const char* kMailboxFilter = "Mailbox Files (*.mbx)|*.mbx|All Files (*.*)|*.*||";
constexpr const char* kLockFilter = "Lock Files (*.lck)|*.lck|All Files (*.*)|*.*||";

// The folders the two file buttons last found a file in, kept for the process.
std::string& MailboxFolder() {
    static std::string folder;
    return folder;
}
std::string& LockFolder() {
    static std::string folder;
    return folder;
}

// Builds pairs of control id and help id, ended by two zeros. Controls with id 0 are left out, as
// a zero would look like the end. The Unix table has six controls, giving 12 values and the two
// zeros.
std::vector<DWORD> LocalFilesHelpIds(const KVBLocalFilesIds& ids) {
    std::vector<DWORD> map;
    for (int control : {ids.sourceLabel, ids.sourceEdit, ids.sourceBrowse, ids.maskCheck, ids.maskEdit,
                        ids.lockCheck, ids.lockEdit, ids.lockBrowse})
        if (control) {
            map.push_back(static_cast<DWORD>(control));
            map.push_back(KVBAccountHelpId(ids.dialog, control));
        }
    map.insert(map.end(), {0, 0});
    return map;
}
} // namespace

// ids is kept by reference and must outlive the page, as the constants in the header do. The help
// map is stored because GetHelpIdMap hands out a pointer into it.
CKVBLocalFilesPage::CKVBLocalFilesPage(const KVBLocalFilesIds& ids)
    : CKVBPropertyPage("Files"), ids_(ids), helpIds_(LocalFilesHelpIds(ids)) {}

void CKVBLocalFilesPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    // The row advances with the last control placed in it. With a mask the lock edit lands in row
    // 5 and the stretch in row 6; without one they are rows 3 and 4.
    int row = 0;
    add(new QLabel(ids_.sourceText, window), ids_.sourceLabel, row++, 0, 2);
    add(new QLineEdit(window), ids_.sourceEdit, row, 0);
    add(new QPushButton("Browse...", window), ids_.sourceBrowse, row++, 1);
    if (ids_.maskCheck) {
        add(new QCheckBox("Messages Mask:", window), ids_.maskCheck, row++, 0, 2);
        add(new QLineEdit(window), ids_.maskEdit, row++, 0);
    }
    add(new QCheckBox("Custom Lock File(s):", window), ids_.lockCheck, row++, 0, 2);
    add(new QLineEdit(window), ids_.lockEdit, row, 0);
    add(new QPushButton("Browse...", window), ids_.lockBrowse, row++, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(row, 1);
}

BOOL CKVBLocalFilesPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    UpdateData(TRUE);
    EnableEdits();
    return TRUE;
}

void CKVBLocalFilesPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, ids_.sourceEdit, source);
    // Without a mask these controls were never created, so there is nothing to exchange.
    if (ids_.maskCheck) {
        vlm::ui::DDX_Check(dx, ids_.maskCheck, maskChecked);
        vlm::ui::DDX_Text(dx, ids_.maskEdit, mask);
    }
    vlm::ui::DDX_Check(dx, ids_.lockCheck, lockChecked);
    vlm::ui::DDX_Text(dx, ids_.lockEdit, customLock);
}

BOOL CKVBLocalFilesPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code != vlm::ui::CN_COMMAND)
        return CKVBPropertyPage::OnCmdMsg(id, code, state);
    const int control = static_cast<int>(id);
    // The test of maskCheck keeps a command with id 0 from being taken for the missing mask box.
    if (control == ids_.lockCheck || (ids_.maskCheck && control == ids_.maskCheck)) {
        UpdateData(TRUE);
        EnableEdits();
        return TRUE;
    }
    if (control == ids_.sourceBrowse) {
        BrowseSource();
        return TRUE;
    }
    if (control == ids_.lockBrowse) {
        BrowseLock();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBLocalFilesPage::EnableEdits() {
    if (QWidget* edit = GetDlgItem(ids_.lockEdit))
        edit->setEnabled(lockChecked == 1);
    if (QWidget* edit = ids_.maskCheck ? GetDlgItem(ids_.maskEdit) : nullptr)
        edit->setEnabled(maskChecked == 1);
}

void CKVBLocalFilesPage::BrowseSource() {
    // Takes in what was typed so far; otherwise the UpdateData(FALSE) at the end would overwrite
    // the other edits with old values.
    UpdateData(TRUE);
    if (ids_.directory) {
        // The browser works on a copy, so an empty result leaves source untouched.
        std::string folder = source;
        KVBBrowseForFolder(folder, GetWidget(), nullptr);
        if (folder.empty())
            return;
        source = folder;
    } else {
        char name[kLocalFilesPathSize] = {};
        if (KVBBrowseForFile(name, sizeof name, "Choose Mailbox File...", MailboxFolder(), kMailboxFilter) ==
            0)
            return;
        source = name;
    }
    UpdateData(FALSE);
}

void CKVBLocalFilesPage::BrowseLock() {
    UpdateData(TRUE);
    char name[kLocalFilesPathSize] = {};
    if (KVBBrowseSaveFile(name, sizeof name, "Choose Lock Files...", LockFolder(), kLockFilter) == 0)
        return;
    // Only the path changes; lockChecked stays as it is, so picking a file does not switch the
    // custom lock on.
    customLock = name;
    UpdateData(FALSE);
}

void CKVBLocalFilesPage::OnDestroy() {
    // Reads the controls while they still exist, so the members hold the final values after the
    // window closes.
    UpdateData(TRUE);
    CKVBPropertyPage::OnDestroy();
}
