/*
 * Builds the settings page for a library call and moves its values between the controls and the
 * public members. CreateControls gives each control the ID by which OnInitDialog, DoDataExchange
 * and OnCmdMsg later address it. The text boxes and the check box travel through UpdateData, while
 * the parameter grid is filled by hand in OnInitDialog and read back in OnDestroy.
 */
#include "programs/RunDynamicLibraryConfig.h"

#include "framework/ui/FileDialogs.h"
#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/GridCtrl.h"
#include "programs/RunDynamicLibrary.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace run_dynamic_library_config {

// Sets the top bit, puts the dialog number above the low 16 bits and the control number in them:
// dialog 260 (0x104) and control 403 (0x193) give 0x81040193. Control numbers must stay below
// 0x10000 or they would run into the dialog's bits.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_RUN_DYNAMIC_LIBRARY) << 16) |
           static_cast<DWORD>(control);
}

QTextEdit* OneLineEdit(QWidget* window) {
    auto* edit = new QTextEdit(window);
    edit->setFixedHeight(edit->fontMetrics().height() * 2);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return edit;
}

} // namespace run_dynamic_library_config

const DWORD* CKVBDLLProcessorConfigDialog::GetHelpIdMap() {
    using run_dynamic_library_config::HelpId;
    // Pairs of control ID and help ID, closed by a pair of zeros. The table is static because the
    // caller receives a bare pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_RUN_DLL_NAME_LABEL,
        HelpId(IDC_KVB_RUN_DLL_NAME_LABEL),
        IDC_KVB_RUN_DLL_NAME,
        HelpId(IDC_KVB_RUN_DLL_NAME),
        IDC_KVB_RUN_DLL_BROWSE,
        HelpId(IDC_KVB_RUN_DLL_BROWSE),
        IDC_KVB_RUN_DLL_FUNCTION_LABEL,
        HelpId(IDC_KVB_RUN_DLL_FUNCTION_LABEL),
        IDC_KVB_RUN_DLL_FUNCTION,
        HelpId(IDC_KVB_RUN_DLL_FUNCTION),
        IDC_KVB_RUN_DLL_PARAMETERS,
        HelpId(IDC_KVB_RUN_DLL_PARAMETERS),
        IDC_KVB_RUN_DLL_STATUS_LABEL,
        HelpId(IDC_KVB_RUN_DLL_STATUS_LABEL),
        IDC_KVB_RUN_DLL_STATUS,
        HelpId(IDC_KVB_RUN_DLL_STATUS),
        IDC_KVB_RUN_DLL_CHANGE_DIRECTORY,
        HelpId(IDC_KVB_RUN_DLL_CHANGE_DIRECTORY),
        0,
        0,
    };
    return map;
}

void CKVBDLLProcessorConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Sets the ID along with the position, so a control added without this helper, like the icon,
    // cannot be found by number.
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_RUN_DYNAMIC_LIBRARY).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("DLL filename", window), IDC_KVB_RUN_DLL_NAME_LABEL, 0, 1, 3);
    add(run_dynamic_library_config::OneLineEdit(window), IDC_KVB_RUN_DLL_NAME, 1, 1, 2);
    add(new QPushButton("Browse...", window), IDC_KVB_RUN_DLL_BROWSE, 1, 3);
    add(new QLabel("Function name", window), IDC_KVB_RUN_DLL_FUNCTION_LABEL, 2, 1, 3);
    add(run_dynamic_library_config::OneLineEdit(window), IDC_KVB_RUN_DLL_FUNCTION, 3, 1, 3);
    add(new vlm::ui::GridWindow(window), IDC_KVB_RUN_DLL_PARAMETERS, 4, 1, 3);
    add(new QCheckBox("Change directory to DLL location", window), IDC_KVB_RUN_DLL_CHANGE_DIRECTORY, 5, 1, 3);
    add(new QLabel("Result Variable:", window), IDC_KVB_RUN_DLL_STATUS_LABEL, 6, 1);
    add(run_dynamic_library_config::OneLineEdit(window), IDC_KVB_RUN_DLL_STATUS, 6, 2);
    auto* group = new QPushButton(window);
    group->setToolTip("Group");
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_RUN_DLL_STATUS_GROUP, 6, 3);
    // Spare width goes to the column of the edit boxes and spare height to the parameter grid's
    // row.
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(4, 1);
}

BOOL CKVBDLLProcessorConfigDialog::OnInitDialog() {
    // The bit is reduced to TRUE or FALSE because the check box exchange works on
    // changeDirectory_, not on flags.
    changeDirectory_ = flags & kKVBChangeToLibraryFolder ? TRUE : FALSE;
    CKVBPropertyPageWithToolbar::OnInitDialog();
    nameEdit_.SubclassDlgItem(IDC_KVB_RUN_DLL_NAME, this);
    functionEdit_.SubclassDlgItem(IDC_KVB_RUN_DLL_FUNCTION, this);
    statusEdit_.SubclassDlgItem(IDC_KVB_RUN_DLL_STATUS, this);
    statusGroup_.SubclassDlgItem(IDC_KVB_RUN_DLL_STATUS_GROUP, this);

    InitGridControl("Function Parameters", IDC_KVB_RUN_DLL_PARAMETERS);
    CKVBGridPage& grid = GetGrid();
    // Rows are added in argument order, so a row's position decides which argument its text
    // becomes.
    for (const std::string& parameter : parameters) {
        const int row = grid.InsertRow(parameter.c_str());
        grid.SetCellType(row, 0, CKVBGridVariableCell::runtimeClass);
    }
    CreateToolbar(first_, IDR_KVB_GRID_TOOLBAR, IDC_KVB_RUN_DLL_FUNCTION);
    // Moving a row would hand its text to a different argument. The toolbar has to exist before
    // its buttons can be disabled.
    SetRowsMoving(FALSE);
    GetToolBar().EnableButton(ID_KVB_GRID_ADD, false);
    GetToolBar().EnableButton(ID_KVB_GRID_DELETE, false);
    // Comes last, when the edit controls are attached, and shows the members Configure filled in.
    UpdateData(FALSE);
    return TRUE;
}

void CKVBDLLProcessorConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_RUN_DLL_NAME, name);
    vlm::ui::DDX_Text(dx, IDC_KVB_RUN_DLL_FUNCTION, function);
    vlm::ui::DDX_Text(dx, IDC_KVB_RUN_DLL_STATUS, status);
    vlm::ui::DDX_Check(dx, IDC_KVB_RUN_DLL_CHANGE_DIRECTORY, changeDirectory_);
}

BOOL CKVBDLLProcessorConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        if (id == IDC_KVB_RUN_DLL_BROWSE) {
            // The controls are read first because the update after a choice rewrites all of them:
            // without this, text typed into the function or status box since the last exchange
            // would be lost. A cancelled dialog rewrites nothing.
            UpdateData(TRUE);
            if (KVBBrowseDllFile(name) == IDOK)
                UpdateData(FALSE);
            return TRUE;
        }
        if (id == IDC_KVB_RUN_DLL_STATUS_GROUP) {
            // Brings status up to date, so the menu works on the name as now typed.
            UpdateData(TRUE);
            ShowVariableGroupMenu(IDC_KVB_RUN_DLL_STATUS, IDC_KVB_RUN_DLL_STATUS_GROUP, status);
            return TRUE;
        }
    }
    return CKVBPropertyPageWithToolbar::OnCmdMsg(id, code, state);
}

void CKVBDLLProcessorConfigDialog::OnDestroy() {
    // The controls and the grid are read before the base class handles the destruction. Grid row 0
    // holds no parameter, so parameter 0 comes from row 1 and parameter 4 from row 5; a row that
    // is not there gives an empty string.
    UpdateData(TRUE);
    CKVBGridPage& grid = GetGrid();
    for (int i = 0; i < kParameterCount; ++i)
        parameters[static_cast<std::size_t>(i)] =
            i + 1 < grid.GetRowCount() ? grid.GetItemText(i + 1, 0) : "";
    flags = changeDirectory_ ? kKVBChangeToLibraryFolder : 0;
    CKVBPropertyPageWithToolbar::OnDestroy();
}
