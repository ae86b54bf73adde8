/*
 * Builds the account page in Qt and fills its list from the host when the dialog starts.
 * CreateControls makes the widgets and gives them the control ids through which OnInitDialog
 * attaches list_, so it has to run first. The account member carries the choice both ways:
 * OnInitDialog reads it to preselect an entry, and OnDestroy overwrites it while the list still
 * exists.
 */
#include "filters/AccountFilterConfigDialog.h"

#include "filters/LineFilterConfigDialog.h"
#include "framework/holders/BSTRArrayInterface.h"
#include "framework/host/HostInterfaces.h"
#include "framework/host/HostServices.h"
#include "framework/ui/Resources.h"
#include "platform/com/Bstr.h"
#include "platform/ui/ControlId.h"
#include "platform/win32/CodePage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace {

// Entries shown at once when the list drops down.
constexpr int kVisibleEntries = 15;
// Characters of an account name the closed list has room for.
constexpr int kNameWidth = 28;

// Top bit set, dialog number from bit 16 up, control id in the low 16 bits: dialog 248 (0xF8) and
// control 273 (0x111) give 0x80F80111. A control id above 0xFFFF would run into the dialog number.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_ACCOUNT_FILTER) << 16) | static_cast<DWORD>(control);
}

std::string Ansi(const vlm::Bstr& text) {
    return vlm::WideToAnsi(text.View());
}

} // namespace

CKVBAccountFilterConfigDialog::CKVBAccountFilterConfigDialog() : CKVBPropertyPage("General") {}

const DWORD* CKVBAccountFilterConfigDialog::GetHelpIdMap() {
    // Pairs of control id and help id, ended by a pair of zeros. The table is static because the
    // caller gets a pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_ACCOUNT_FILTER_LABEL,
        HelpId(IDC_KVB_ACCOUNT_FILTER_LABEL),
        IDC_KVB_ACCOUNT_FILTER_LIST,
        HelpId(IDC_KVB_ACCOUNT_FILTER_LIST),
        0,
        0,
    };
    return map;
}

void CKVBAccountFilterConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_LINE_FILTER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    auto* label = new QLabel("Select Account:", window);
    vlm::ui::SetControlId(label, IDC_KVB_ACCOUNT_FILTER_LABEL);
    layout->addWidget(label, 0, 1);
    auto* list = new QComboBox(window);
    list->setMaxVisibleItems(kVisibleEntries);
    list->setMinimumContentsLength(kNameWidth);
    // Takes the width from kNameWidth instead of the longest entry, so a long account name does
    // not widen the page.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    vlm::ui::SetControlId(list, IDC_KVB_ACCOUNT_FILTER_LIST);
    layout->addWidget(list, 0, 2);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(1, 1);
}

BOOL CKVBAccountFilterConfigDialog::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    list_.SubclassDlgItem(IDC_KVB_ACCOUNT_FILTER_LIST, this);
    FillList();
    int selected = -1;
    for (int i = 0; i < list_.GetCount(); ++i)
        if (list_.GetLBText(i) == account)
            selected = i;
    // With an empty list selected is still -1 and is passed on as "no selection", since there is
    // no entry 0 to fall back to.
    list_.SetCurSel(selected < 0 && list_.GetCount() > 0 ? 0 : selected);
    return TRUE;
}

void CKVBAccountFilterConfigDialog::FillList() {
    const ComPtr<IKVBSystemObject> system = vlm::QueryHostService<IKVBSystemObject>();
    if (!system)
        return;
    ComPtr<IKVBBSTRArray> names;
    LONG count = 0;
    // A failure here does not end the filling: the extra name below is still asked for. A single
    // name that fails is skipped, so list positions need not equal the host's indexes and the
    // choice is compared by text.
    if (SUCCEEDED(system->get_AccountNames(names.ReleaseAndGetAddressOf())) && names &&
        SUCCEEDED(names->get_Size(&count)))
        for (LONG i = 0; i < count; ++i) {
            vlm::Bstr name;
            if (SUCCEEDED(names->get_Item(i, name.ReleaseAndGetAddressOf())))
                list_.AddString(Ansi(name));
        }
    vlm::Bstr extra;
    if (SUCCEEDED(system->GetValue(2, extra.ReleaseAndGetAddressOf())) && extra.Get())
        list_.AddString(Ansi(extra));
}

void CKVBAccountFilterConfigDialog::OnDestroy() {
    UpdateData(TRUE);
    account.clear();
    if (const int selected = list_.GetCurSel(); selected >= 0)
        account = list_.GetLBText(selected);
    CKVBPropertyPage::OnDestroy();
}
