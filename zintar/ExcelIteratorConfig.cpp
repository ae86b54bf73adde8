/*
 * Builds the iterator's settings page from Qt widgets and keeps it in step with the stored flags.
 * CreateControls makes the widgets and gives them ids, by which the other methods reach them.
 * InitControls splits flags into members, DoDataExchange moves values between members and
 * controls, and UpdateControls enables what the current choices allow. OnDestroy packs the members
 * back into flags, so a new option has to be handled in each of these places.
 */
#include "zintar/ExcelIteratorConfig.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/GridCtrl.h"
#include "zintar/ExcelIterator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

// The ids are matched by position, so their order has to stay that of the base class's list.
CKVBExcelIteratorConfig::CKVBExcelIteratorConfig()
    : CKVBExcelWorkbookPage({IDC_KVB_XLITER_PATH, IDC_KVB_XLITER_BROWSE, IDC_KVB_XLITER_SHEET,
                             IDC_KVB_XLITER_COLUMN, IDC_KVB_XLITER_VARIABLES, IDC_KVB_XLITER_RANGE},
                            "Excel Iterator Config::UpdateSheet") {}

// The map is a flat list of pairs, control id then help id, ended by a pair of zeros; a new pair
// belongs before that end. Being static, the array outlives the call that returns its address.
const DWORD* CKVBExcelIteratorConfig::GetHelpIdMap() {
    static constexpr DWORD map[] = {
        IDC_KVB_XLITER_BOOK_LABEL,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_BOOK_LABEL),
        IDC_KVB_XLITER_PATH,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_PATH),
        IDC_KVB_XLITER_BROWSE,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_BROWSE),
        IDC_KVB_XLITER_SHEET_LABEL,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_SHEET_LABEL),
        IDC_KVB_XLITER_SHEET,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_SHEET),
        IDC_KVB_XLITER_WHERE,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_WHERE),
        IDC_KVB_XLITER_COLUMN,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_COLUMN),
        IDC_KVB_XLITER_CONDITION,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_CONDITION),
        IDC_KVB_XLITER_EQUAL,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_EQUAL),
        IDC_KVB_XLITER_RANGE_ON,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_RANGE_ON),
        IDC_KVB_XLITER_CONDITION_GROUP,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_CONDITION_GROUP),
        IDC_KVB_XLITER_RANGE,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_RANGE),
        IDC_KVB_XLITER_VARIABLES,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_VARIABLES),
        IDC_KVB_XLITER_NUMBER_LABEL,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_NUMBER_LABEL),
        IDC_KVB_XLITER_NUMBER,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_NUMBER),
        IDC_KVB_XLITER_CONDITION_LABEL,
        HelpId(IDD_KVB_EXCEL_ITERATOR, IDC_KVB_XLITER_CONDITION_LABEL),
        0,
        0,
    };
    return map;
}

void CKVBExcelIteratorConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Places a control one row high and gives it its id in the same step; a control without the id
    // could not be found by the exchange or by EnableControl.
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    layout->addWidget(NewIcon(window, IDI_KVB_EXCEL_ITERATOR), 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Select Workbook", window), IDC_KVB_XLITER_BOOK_LABEL, 0, 1, 3);
    auto* path = new QLineEdit(window);
    path->setReadOnly(true);
    add(path, IDC_KVB_XLITER_PATH, 1, 1, 2);
    add(new QPushButton("Browse...", window), IDC_KVB_XLITER_BROWSE, 1, 3);
    add(new QLabel("Worksheet:", window), IDC_KVB_XLITER_SHEET_LABEL, 2, 1);
    add(new QComboBox(window), IDC_KVB_XLITER_SHEET, 2, 2, 2);

    auto* condition = new QGroupBox("Data Condition", window);
    vlm::ui::SetControlId(condition, IDC_KVB_XLITER_CONDITION_GROUP);
    // The group box has a grid of its own, so its rows and columns start again at 0 and do not
    // shift those of the page.
    auto* inner = new QGridLayout(condition);
    const auto addInner = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        inner->addWidget(control, row, column, 1, columnSpan);
    };
    addInner(new QCheckBox("Where:", condition), IDC_KVB_XLITER_WHERE, 0, 0);
    addInner(new QComboBox(condition), IDC_KVB_XLITER_COLUMN, 0, 1);
    addInner(new QLabel("Condition:", condition), IDC_KVB_XLITER_CONDITION_LABEL, 1, 0);
    // The index chosen in this list is stored as the condition in bits 0-3 of flags, so the order
    // of its entries is part of the saved settings: reordering them would change the meaning of
    // existing ones.
    addInner(NewConditionList(condition), IDC_KVB_XLITER_CONDITION, 1, 1);
    addInner(NewOneLineEdit(condition), IDC_KVB_XLITER_EQUAL, 2, 0, 2);
    inner->setColumnStretch(1, 1);
    layout->addWidget(condition, 3, 1, 1, 3);

    add(new QCheckBox("Range:", window), IDC_KVB_XLITER_RANGE_ON, 4, 1);
    add(NewOneLineEdit(window), IDC_KVB_XLITER_RANGE, 4, 2, 2);
    add(new vlm::ui::GridWindow(window), IDC_KVB_XLITER_VARIABLES, 5, 1, 3);
    add(new QLabel("Iteration Variable:", window), IDC_KVB_XLITER_NUMBER_LABEL, 6, 1);
    add(new QLineEdit(window), IDC_KVB_XLITER_NUMBER, 6, 2);
    auto* group = new QPushButton(window);
    group->setToolTip("Group");
    // Width and height both take the hinted height, which makes the button, which has no caption,
    // a square.
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_XLITER_GROUP, 6, 3);
    layout->setColumnStretch(2, 1);
    // Row 5, the variables grid, takes the extra height when the page grows, and column 2 the
    // extra width.
    layout->setRowStretch(5, 1);
}

void CKVBExcelIteratorConfig::InitControls() {
    // Flags 0x22, for example, gives condition 2 (equal) with "Where:" checked and "Range:"
    // unchecked.
    range_ = flags & KVBExcelIteratorFlags::kRange ? TRUE : FALSE;
    where_ = flags & KVBExcelIteratorFlags::kWhere ? TRUE : FALSE;
    condition_ = static_cast<int>(flags & KVBExcelIteratorFlags::kConditionMask);
    // The wrappers attach to existing widgets by id, so CreateControls must have run before this.
    equalEdit_.SubclassDlgItem(IDC_KVB_XLITER_EQUAL, this);
    rangeEdit_.SubclassDlgItem(IDC_KVB_XLITER_RANGE, this);
    numberEdit_.SubclassDlgItem(IDC_KVB_XLITER_NUMBER, this);
    groupButton_.SubclassDlgItem(IDC_KVB_XLITER_GROUP, this);
    FollowChoice(IDC_KVB_XLITER_CONDITION);
}

void CKVBExcelIteratorConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    // The base class exchanges the controls it was given in the constructor; the lines below add
    // those that only this page has.
    CKVBExcelWorkbookPage::DoDataExchange(dx);
    vlm::ui::DDX_Check(dx, IDC_KVB_XLITER_WHERE, where_);
    vlm::ui::DDX_Check(dx, IDC_KVB_XLITER_RANGE_ON, range_);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_XLITER_CONDITION, condition_);
    vlm::ui::DDX_Text(dx, IDC_KVB_XLITER_EQUAL, equal);
    vlm::ui::DDX_Text(dx, IDC_KVB_XLITER_RANGE, range);
    vlm::ui::DDX_Text(dx, IDC_KVB_XLITER_NUMBER, number);
}

BOOL CKVBExcelIteratorConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        if (id == IDC_KVB_XLITER_RANGE_ON || id == IDC_KVB_XLITER_WHERE) {
            // Either check box only changes which controls are usable, so refreshing them is all
            // there is to do.
            UpdateControls();
            return TRUE;
        }
        if (id == IDC_KVB_XLITER_GROUP) {
            // Pulls the name just typed into number first; otherwise the menu would work with the
            // value from the last exchange.
            UpdateData(TRUE);
            ShowVariableGroupMenu(IDC_KVB_XLITER_NUMBER, IDC_KVB_XLITER_GROUP, number);
            return TRUE;
        }
    }
    return CKVBExcelWorkbookPage::OnCmdMsg(id, code, state);
}

// The "Group" button keeps its state: a name can be filed before a workbook is chosen.
void CKVBExcelIteratorConfig::UpdateControls() {
    // The members read below decide what is enabled, so they have to be refreshed from the
    // controls first.
    UpdateData(TRUE);
    const bool book = HasPath();
    // The column and condition lists need both a condition that can be set and the check mark,
    // while "Where:" itself needs only the former, or it could not be checked in the first place.
    const bool condition = ConditionAvailable() && where_;
    EnableControl(IDC_KVB_XLITER_RANGE_ON, book);
    EnableControl(IDC_KVB_XLITER_RANGE, book && range_);
    EnableControl(IDC_KVB_XLITER_WHERE, ConditionAvailable());
    EnableControl(IDC_KVB_XLITER_COLUMN, condition);
    EnableControl(IDC_KVB_XLITER_CONDITION, condition);
    // The comparison text is disabled for index 0 (empty) and for -1 (nothing selected); 1 to 3
    // enable it.
    EnableControl(IDC_KVB_XLITER_EQUAL, condition && condition_ > 0);
    EnableControl(IDC_KVB_XLITER_SHEET, book);
    EnableControl(IDC_KVB_XLITER_NUMBER, book);
    EnableGrid(book);
}

void CKVBExcelIteratorConfig::OnDestroy() {
    CKVBExcelWorkbookPage::OnDestroy();
    // flags is built anew, so bits outside these three groups are not carried over. Condition 3
    // with both boxes checked gives 0x33. The mask matters for an index of -1, which would
    // otherwise set every bit, range and where included. A box that is checked but disabled still
    // sets its bit.
    flags = (static_cast<LONG>(condition_) & KVBExcelIteratorFlags::kConditionMask) |
            (range_ ? KVBExcelIteratorFlags::kRange : 0) | (where_ ? KVBExcelIteratorFlags::kWhere : 0);
}
