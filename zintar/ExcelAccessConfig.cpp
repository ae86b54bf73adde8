/*
 * Builds one page of the dialog, keeps its controls consistent with each other and packs the
 * user's choices into a single flags word. InitControls unpacks flags into members, and
 * DoDataExchange moves those members and the two text fields to or from the controls, which it
 * finds by id. UpdateControls reads the controls back before it decides which are enabled, so
 * CreateControls must have run by then. OnDestroy packs the members into flags again with the
 * layout InitControls expects, so the two must change together.
 */
#include "zintar/ExcelAccessConfig.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/GridCtrl.h"
#include "zintar/ExcelAccess.h"
#include "zintar/ExcelSheetAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace excel_access_config {

// An entry's position is the action number stored in flags and compared with KVBExcelAction, so
// the order here has to match that enum.
constexpr const char* kActions[] = {"Read Data Cells", "Append Data Cell", "Replace Data Cells",
                                    "Replace or Append Data Cells"};
// A field of the flags word with nothing selected.
constexpr LONG kNoChoice = 0xF;

} // namespace excel_access_config

// The ids are told apart by position alone, so their order matters. The action, condition and
// check box ids are not handed over, because this class handles them itself.
CKVBExcelAccessConfig::CKVBExcelAccessConfig()
    : CKVBExcelWorkbookPage({IDC_KVB_XLACCESS_PATH, IDC_KVB_XLACCESS_BROWSE, IDC_KVB_XLACCESS_SHEET,
                             IDC_KVB_XLACCESS_COLUMN, IDC_KVB_XLACCESS_VARIABLES, IDC_KVB_XLACCESS_RANGE},
                            "Excel Access Config::UpdateSheet") {}

// The table is a flat run of pairs, control id then help id, ended by a pair of zeros. A new
// control's pair has to go before the zeros. Being static, the array outlives the call that
// returns its address.
const DWORD* CKVBExcelAccessConfig::GetHelpIdMap() {
    static constexpr DWORD map[] = {
        IDC_KVB_XLACCESS_BOOK_LABEL,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_BOOK_LABEL),
        IDC_KVB_XLACCESS_PATH,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_PATH),
        IDC_KVB_XLACCESS_BROWSE,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_BROWSE),
        IDC_KVB_XLACCESS_SHEET_LABEL,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_SHEET_LABEL),
        IDC_KVB_XLACCESS_SHEET,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_SHEET),
        IDC_KVB_XLACCESS_ACTION_LABEL,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_ACTION_LABEL),
        IDC_KVB_XLACCESS_ACTION,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_ACTION),
        IDC_KVB_XLACCESS_WHERE,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_WHERE),
        IDC_KVB_XLACCESS_COLUMN,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_COLUMN),
        IDC_KVB_XLACCESS_CONDITION_LABEL,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_CONDITION_LABEL),
        IDC_KVB_XLACCESS_CONDITION,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_CONDITION),
        IDC_KVB_XLACCESS_EQUAL,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_EQUAL),
        IDC_KVB_XLACCESS_CONDITION_GROUP,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_CONDITION_GROUP),
        IDC_KVB_XLACCESS_RANGE_ON,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_RANGE_ON),
        IDC_KVB_XLACCESS_RANGE,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_RANGE),
        IDC_KVB_XLACCESS_VARIABLES,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_VARIABLES),
        IDC_KVB_XLACCESS_COMBINE,
        HelpId(IDD_KVB_EXCEL_ACCESS, IDC_KVB_XLACCESS_COMBINE),
        0,
        0,
    };
    return map;
}

// Column 0 holds only the icon, and the other controls share columns 1 to 3. Each widget gets a
// parent here, so Qt deletes it with the window and no pointer is kept.
void CKVBExcelAccessConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Sets the id together with the placement, because the rest of the class reaches controls by
    // id and never by pointer.
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    layout->addWidget(NewIcon(window, IDI_KVB_EXCEL_ACCESS), 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Select Workbook", window), IDC_KVB_XLACCESS_BOOK_LABEL, 0, 1, 3);
    auto* path = new QLineEdit(window);
    // Typing is blocked, so the user picks a workbook with the Browse button beside it.
    path->setReadOnly(true);
    add(path, IDC_KVB_XLACCESS_PATH, 1, 1, 2);
    add(new QPushButton("Browse...", window), IDC_KVB_XLACCESS_BROWSE, 1, 3);
    add(new QLabel("Worksheet:", window), IDC_KVB_XLACCESS_SHEET_LABEL, 2, 1);
    add(new QComboBox(window), IDC_KVB_XLACCESS_SHEET, 2, 2, 2);
    add(new QLabel("Action:", window), IDC_KVB_XLACCESS_ACTION_LABEL, 3, 1);
    auto* actions = new QComboBox(window);
    // Added in array order and not sorted, which keeps the combo index equal to the action number.
    for (const char* action : excel_access_config::kActions)
        actions->addItem(action);
    add(actions, IDC_KVB_XLACCESS_ACTION, 3, 2, 2);

    auto* condition = new QGroupBox("Data Condition", window);
    vlm::ui::SetControlId(condition, IDC_KVB_XLACCESS_CONDITION_GROUP);
    auto* inner = new QGridLayout(condition);
    // Same as add, but for the group box's own grid: rows and columns start again from 0 inside
    // it.
    const auto addInner = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        inner->addWidget(control, row, column, 1, columnSpan);
    };
    addInner(new QCheckBox("Where:", condition), IDC_KVB_XLACCESS_WHERE, 0, 0);
    addInner(new QComboBox(condition), IDC_KVB_XLACCESS_COLUMN, 0, 1);
    addInner(new QLabel("Condition:", condition), IDC_KVB_XLACCESS_CONDITION_LABEL, 1, 0);
    addInner(NewConditionList(condition), IDC_KVB_XLACCESS_CONDITION, 1, 1);
    addInner(NewOneLineEdit(condition), IDC_KVB_XLACCESS_EQUAL, 2, 0, 2);
    inner->setColumnStretch(1, 1);
    layout->addWidget(condition, 4, 1, 1, 3);

    add(new QCheckBox("Range:", window), IDC_KVB_XLACCESS_RANGE_ON, 5, 1);
    add(NewOneLineEdit(window), IDC_KVB_XLACCESS_RANGE, 5, 2, 2);
    add(new vlm::ui::GridWindow(window), IDC_KVB_XLACCESS_VARIABLES, 6, 1, 3);
    add(new QCheckBox("Combine Multiply Results", window), IDC_KVB_XLACCESS_COMBINE, 7, 1, 3);
    layout->setColumnStretch(2, 1);
    // Spare height goes to row 6, the variables grid, while the other rows keep their natural
    // height.
    layout->setRowStretch(6, 1);
}

// Decodes flags, the reverse of OnDestroy. For example, 0x30042 gives action 2, condition 3 and
// where_ TRUE, with range_ and combine_ FALSE.
void CKVBExcelAccessConfig::InitControls() {
    combine_ = flags & KVBExcelAccessFlags::kCombine ? TRUE : FALSE;
    range_ = flags & KVBExcelAccessFlags::kRange ? TRUE : FALSE;
    where_ = flags & KVBExcelAccessFlags::kWhere ? TRUE : FALSE;
    action_ = static_cast<int>(flags & KVBExcelAccessFlags::kActionMask);
    // Shifted down before masking, so the bits above and below the field drop out and the result
    // lies between 0 and 15.
    condition_ = static_cast<int>((flags >> KVBExcelAccessFlags::kConditionShift) & 0xF);
    // Both edits are looked up by id, so CreateControls must already have made them.
    equalEdit_.SubclassDlgItem(IDC_KVB_XLACCESS_EQUAL, this);
    rangeEdit_.SubclassDlgItem(IDC_KVB_XLACCESS_RANGE, this);
    FollowChoice(IDC_KVB_XLACCESS_ACTION);
    FollowChoice(IDC_KVB_XLACCESS_CONDITION);
}

// Serves both directions, with dx deciding which way values move. A control missing from this list
// and from the base's would never reach its member.
void CKVBExcelAccessConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    CKVBExcelWorkbookPage::DoDataExchange(dx);
    vlm::ui::DDX_Check(dx, IDC_KVB_XLACCESS_COMBINE, combine_);
    vlm::ui::DDX_Check(dx, IDC_KVB_XLACCESS_RANGE_ON, range_);
    vlm::ui::DDX_Check(dx, IDC_KVB_XLACCESS_WHERE, where_);
    // An index of -1 means nothing is selected, and OnDestroy masks it to 15.
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_XLACCESS_CONDITION, condition_);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_XLACCESS_ACTION, action_);
    vlm::ui::DDX_Text(dx, IDC_KVB_XLACCESS_EQUAL, equal);
    vlm::ui::DDX_Text(dx, IDC_KVB_XLACCESS_RANGE, range);
}

// A click on one of these three boxes can change what else is enabled, so it refreshes the page
// and returns TRUE to end the routing. Other commands go on to the base, including Browse.
BOOL CKVBExcelAccessConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND &&
        (id == IDC_KVB_XLACCESS_COMBINE || id == IDC_KVB_XLACCESS_RANGE_ON || id == IDC_KVB_XLACCESS_WHERE)) {
        UpdateControls();
        return TRUE;
    }
    return CKVBExcelWorkbookPage::OnCmdMsg(id, code, state);
}

// Works out each control's enabled state afresh from the current choices, so it can be called
// after a change of any kind. It resets no member, so a choice whose control is disabled still
// goes into flags.
void CKVBExcelAccessConfig::UpdateControls() {
    // Must come first: the tests below use action_, where_, range_ and condition_, which would
    // otherwise still hold the values from before the click.
    UpdateData(TRUE);
    const bool book = HasPath();
    const bool notAppend = action_ != static_cast<int>(KVBExcelAction::Append);
    // The column and condition lists need a condition to be available, an action other than
    // Append, and the Where box ticked.
    const bool condition = ConditionAvailable() && notAppend && where_;
    EnableControl(IDC_KVB_XLACCESS_RANGE_ON, book && notAppend);
    EnableControl(IDC_KVB_XLACCESS_RANGE, book && notAppend && range_);
    EnableControl(IDC_KVB_XLACCESS_WHERE, ConditionAvailable() && notAppend);
    EnableControl(IDC_KVB_XLACCESS_COLUMN, condition);
    EnableControl(IDC_KVB_XLACCESS_CONDITION, condition);
    // The first condition, index 0, takes no comparison text, and neither does -1 for no
    // selection. With index 2 and the lists enabled, the text can be edited.
    EnableControl(IDC_KVB_XLACCESS_EQUAL, condition && condition_ > 0);
    EnableControl(IDC_KVB_XLACCESS_SHEET, book);
    EnableControl(IDC_KVB_XLACCESS_ACTION, book);
    EnableControl(IDC_KVB_XLACCESS_COMBINE, book && action_ == static_cast<int>(KVBExcelAction::Read));
    EnableGrid(book);
}

// Rebuilds flags from nothing, so bits outside these five fields are dropped.
void CKVBExcelAccessConfig::OnDestroy() {
    using excel_access_config::kNoChoice;
    CKVBExcelWorkbookPage::OnDestroy();
    // The mask turns -1 into 15 and keeps a negative index from spilling its sign bits over the
    // other fields. Condition 3, action 2 and Where ticked give 0x30000 + 0x2 + 0x40 = 0x30042.
    flags = ((static_cast<LONG>(condition_) & kNoChoice) << KVBExcelAccessFlags::kConditionShift) |
            (static_cast<LONG>(action_) & KVBExcelAccessFlags::kActionMask) |
            (combine_ ? KVBExcelAccessFlags::kCombine : 0) | (range_ ? KVBExcelAccessFlags::kRange : 0) |
            (where_ ? KVBExcelAccessFlags::kWhere : 0);
}
