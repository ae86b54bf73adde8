/*
 * Builds and runs the page on which the two size bounds are set. CreateControls lays out one row
 * per bound and gives the controls their ids; OnInitDialog finds them by these ids to tie each
 * up-down to its edit, and EnableBounds finds them again to follow the switches. DoDataExchange
 * links the controls with the four public members, which the caller fills before the sheet runs
 * and reads after it. Layout and logic meet only through the ids, so both must use the same ones.
 */
#include "filters/SizeFilterConfigDialog.h"

#include "filters/LineFilterConfigDialog.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

// Bit 31 is set, the dialog number starts at bit 16 and the control id fills the low 16 bits: 207
// is 0xCF and 1011 is 0x3F3, giving 0x80CF03F3. A control id above 0xFFFF would run into the
// dialog number.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_SIZE_FILTER) << 16) | static_cast<DWORD>(control);
}

// Typing puts only digits into the edit; what the page or a paste puts there is left to the
// integer check of the data exchange.
class DigitsOnly final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Keys without text, such as the arrows, and control characters, such as Backspace,
            // must pass, or the edit could not be navigated or corrected. A minus sign is
            // printable and no digit, so it is swallowed.
            if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

CKVBSizeFilterConfigDialog::CKVBSizeFilterConfigDialog() : CKVBPropertyPage("General") {}

const DWORD* CKVBSizeFilterConfigDialog::GetHelpIdMap() {
    // Pairs of control id and help id, ended by a pair of zeros. The array is static because the
    // caller receives only a pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_SIZE_LARGER,
        HelpId(IDC_KVB_SIZE_LARGER),
        IDC_KVB_SIZE_LARGER_SWITCH,
        HelpId(IDC_KVB_SIZE_LARGER_SWITCH),
        IDC_KVB_SIZE_SMALLER,
        HelpId(IDC_KVB_SIZE_SMALLER),
        IDC_KVB_SIZE_SMALLER_SWITCH,
        HelpId(IDC_KVB_SIZE_SMALLER_SWITCH),
        0,
        0,
    };
    return map;
}

void CKVBSizeFilterConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_LINE_FILTER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    const struct Row {
        const char* text;
        int switchId, editId, spinId;
    } rows[] = {
        {"Larger than:", IDC_KVB_SIZE_LARGER_SWITCH, IDC_KVB_SIZE_LARGER, IDC_KVB_SIZE_LARGER_SPIN},
        {"Smaller than:", IDC_KVB_SIZE_SMALLER_SWITCH, IDC_KVB_SIZE_SMALLER, IDC_KVB_SIZE_SMALLER_SPIN},
    };
    int row = 0;
    for (const Row& r : rows) {
        auto* check = new QCheckBox(r.text, window);
        vlm::ui::SetControlId(check, r.switchId);
        layout->addWidget(check, row, 1);
        auto* edit = new QLineEdit(window);
        edit->setAlignment(Qt::AlignRight);
        // Eleven characters are the length of the longest 32-bit value, "-2147483648".
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QString(11, '0')));
        // The edit is the filter's parent and deletes it.
        edit->installEventFilter(new DigitsOnly(edit));
        vlm::ui::SetControlId(edit, r.editId);
        layout->addWidget(edit, row, 2);
        QWidget* spin = vlm::ui::CreateSpinButtonControl(window);
        spin->setFixedHeight(edit->sizeHint().height());
        vlm::ui::SetControlId(spin, r.spinId);
        layout->addWidget(spin, row, 3);
        layout->addWidget(new QLabel("KB", window), row, 4);
        ++row;
    }
    layout->setHorizontalSpacing(4);
    layout->setColumnStretch(5, 1);
    // After the loop row is 2, the first empty row; it takes the spare height, as column 5 takes
    // the spare width, which keeps the controls together at the top left.
    layout->setRowStretch(row, 1);
}

BOOL CKVBSizeFilterConfigDialog::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    const struct {
        vlm::ui::SpinButtonCtrl& spin;
        int spinId, editId;
    } spins[] = {{largerSpin_, IDC_KVB_SIZE_LARGER_SPIN, IDC_KVB_SIZE_LARGER},
                 {smallerSpin_, IDC_KVB_SIZE_SMALLER_SPIN, IDC_KVB_SIZE_SMALLER}};
    for (const auto& s : spins) {
        // The table holds references, so the page's own largerSpin_ and smallerSpin_ are attached
        // here. Attaching comes before the buddy and the range, which are set on the attached
        // control.
        s.spin.SubclassDlgItem(s.spinId, this);
        s.spin.SetBuddy(qobject_cast<QLineEdit*>(GetDlgItem(s.editId)));
        s.spin.SetRange(0, kSpinMaximum);
    }
    UpdateData(TRUE);
    EnableBounds();
    return TRUE;
}

void CKVBSizeFilterConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_SIZE_LARGER, larger);
    vlm::ui::DDX_Text(dx, IDC_KVB_SIZE_SMALLER, smaller);
    vlm::ui::DDX_Check(dx, IDC_KVB_SIZE_LARGER_SWITCH, isLarger);
    vlm::ui::DDX_Check(dx, IDC_KVB_SIZE_SMALLER_SWITCH, isSmaller);
}

BOOL CKVBSizeFilterConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND &&
        (id == IDC_KVB_SIZE_LARGER_SWITCH || id == IDC_KVB_SIZE_SMALLER_SWITCH)) {
        EnableBounds();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// Follows the switches as they stand on the page, so a bound being typed is not read (nor refused)
// before the page is left.
void CKVBSizeFilterConfigDialog::EnableBounds() {
    const struct {
        int switchId, editId, spinId;
    } rows[] = {{IDC_KVB_SIZE_LARGER_SWITCH, IDC_KVB_SIZE_LARGER, IDC_KVB_SIZE_LARGER_SPIN},
                {IDC_KVB_SIZE_SMALLER_SWITCH, IDC_KVB_SIZE_SMALLER, IDC_KVB_SIZE_SMALLER_SPIN}};
    for (const auto& r : rows) {
        const auto* check = qobject_cast<QCheckBox*>(GetDlgItem(r.switchId));
        // A switch that is not found counts as off, leaving its edit and up-down disabled.
        const bool on = check && check->isChecked();
        for (const int id : {r.editId, r.spinId})
            if (QWidget* control = GetDlgItem(id))
                control->setEnabled(on);
    }
}
