/*
 * Builds and runs the settings page for an external program. CreateControls lays out the widgets
 * and gives them their ids, OnInitDialog attaches the member controls by those ids, and
 * DoDataExchange moves the five texts between widgets and strings. UpdateData(TRUE) reads the
 * widgets into the strings and UpdateData(FALSE) writes them back, so the button handlers in
 * OnCmdMsg read first and then change a string. GetPropertyMap exposes the same strings to the
 * sheet.
 */
#include "programs/RunExecutableConfig.h"

#include "framework/ui/FileDialogs.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "programs/RunExecutable.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace run_executable_config {

// A value in the command line is one argument, but the program may still read it as an option, and a
// shell (sh -c) reads it again as words of its own.
constexpr const char* kMessageTextHint =
    "Pass message text as Data, on standard input: in the command line a value that starts with \"-\" is an "
    "option to the program, and a shell reads a value again as commands of its own.";

constexpr int kIconSize = 32;

// Packs the dialog id into the upper half and the control id into the lower, below a set top bit.
// Dialog 259 is 0x103 and control 410 is 0x19A, which gives 0x8103019A. Control ids must fit in 16
// bits or they would run into the dialog part.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_RUN_EXECUTABLE) << 16) | static_cast<DWORD>(control);
}

// The height is two font lines, which leaves room for the frame around one line of text. The
// parent window owns the returned widget.
QTextEdit* OneLineEdit(QWidget* window) {
    auto* edit = new QTextEdit(window);
    edit->setFixedHeight(edit->fontMetrics().height() * 2);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return edit;
}

} // namespace run_executable_config

const KVBPropertyMapEntry* CKVBEXEProcessorDialogConfig::GetPropertyMap() {
    // The entries point at this page's own strings, so the map is good only as long as the page
    // lives. The empty sixth entry marks the end; a new setting needs a larger map_ in the header
    // as well.
    map_ = {{{"Name", VT_BSTR, 0, &name},
             {"Line", VT_BSTR, 0, &line},
             {"Data", VT_BSTR, 0, &data},
             {"Status", VT_BSTR, 0, &status},
             {"Output", VT_BSTR, 0, &output},
             {}}};
    return map_.data();
}

const DWORD* CKVBEXEProcessorDialogConfig::GetHelpIdMap() {
    using run_executable_config::HelpId;
    // Pairs of control id and help id, closed by a pair of zeros. Being static, the table outlives
    // the call that returns its address.
    static constexpr DWORD map[] = {
        IDC_KVB_RUN_EXECUTABLE_NAME_LABEL,
        HelpId(IDC_KVB_RUN_EXECUTABLE_NAME_LABEL),
        IDC_KVB_RUN_EXECUTABLE_NAME,
        HelpId(IDC_KVB_RUN_EXECUTABLE_NAME),
        IDC_KVB_RUN_EXECUTABLE_BROWSE,
        HelpId(IDC_KVB_RUN_EXECUTABLE_BROWSE),
        IDC_KVB_RUN_EXECUTABLE_LINE_LABEL,
        HelpId(IDC_KVB_RUN_EXECUTABLE_LINE_LABEL),
        IDC_KVB_RUN_EXECUTABLE_LINE,
        HelpId(IDC_KVB_RUN_EXECUTABLE_LINE),
        IDC_KVB_RUN_EXECUTABLE_DATA_LABEL,
        HelpId(IDC_KVB_RUN_EXECUTABLE_DATA_LABEL),
        IDC_KVB_RUN_EXECUTABLE_DATA,
        HelpId(IDC_KVB_RUN_EXECUTABLE_DATA),
        IDC_KVB_RUN_EXECUTABLE_STATUS_LABEL,
        HelpId(IDC_KVB_RUN_EXECUTABLE_STATUS_LABEL),
        IDC_KVB_RUN_EXECUTABLE_STATUS,
        HelpId(IDC_KVB_RUN_EXECUTABLE_STATUS),
        0,
        0,
    };
    return map;
}

// The grid has four columns: the icon, the labels, the fields that stretch, and the small buttons.
// A control added without its id could not be found by OnInitDialog.
void CKVBEXEProcessorDialogConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    const auto groupButton = [&](int id, int row) {
        auto* group = new QPushButton(window);
        group->setToolTip("Group");
        // Uses the height for both sides to get a square, as the button has no text and explains
        // itself only by its tooltip.
        group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
        add(group, id, row, 3);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_RUN_EXECUTABLE)
                        .pixmap(run_executable_config::kIconSize, run_executable_config::kIconSize));
    icon->setFixedSize(run_executable_config::kIconSize, run_executable_config::kIconSize);
    // Takes rows 0 and 1 of column 0, so the other controls start at column 1.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("EXE filename", window), IDC_KVB_RUN_EXECUTABLE_NAME_LABEL, 0, 1, 3);
    // Spans columns 1 and 2 only, which keeps column 3 free for Browse; the command line below has
    // no button and spans all three.
    add(run_executable_config::OneLineEdit(window), IDC_KVB_RUN_EXECUTABLE_NAME, 1, 1, 2);
    add(new QPushButton("Browse...", window), IDC_KVB_RUN_EXECUTABLE_BROWSE, 1, 3);
    add(new QLabel("Command line", window), IDC_KVB_RUN_EXECUTABLE_LINE_LABEL, 2, 1, 3);
    add(run_executable_config::OneLineEdit(window), IDC_KVB_RUN_EXECUTABLE_LINE, 3, 1, 3);
    add(new QLabel("Data for standard input of executable", window), IDC_KVB_RUN_EXECUTABLE_DATA_LABEL, 4, 1,
        3);
    add(new QTextEdit(window), IDC_KVB_RUN_EXECUTABLE_DATA, 5, 1, 3);
    add(new QLabel("Grab standard output to variable:", window), IDC_KVB_RUN_EXECUTABLE_OUTPUT_LABEL, 6, 1);
    add(run_executable_config::OneLineEdit(window), IDC_KVB_RUN_EXECUTABLE_OUTPUT, 6, 2);
    groupButton(IDC_KVB_RUN_EXECUTABLE_OUTPUT_GROUP, 6);
    add(new QLabel("Result Variable:", window), IDC_KVB_RUN_EXECUTABLE_STATUS_LABEL, 7, 1);
    add(run_executable_config::OneLineEdit(window), IDC_KVB_RUN_EXECUTABLE_STATUS, 7, 2);
    groupButton(IDC_KVB_RUN_EXECUTABLE_STATUS_GROUP, 7);
    auto* hint = new QLabel(run_executable_config::kMessageTextHint, window);
    hint->setWordWrap(true);
    add(hint, IDC_KVB_RUN_EXECUTABLE_HINT, 8, 1, 3);
    // Extra width goes to the fields in column 2 and extra height to row 5, the Data box, so the
    // one-line fields keep their size.
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(5, 1);
}

BOOL CKVBEXEProcessorDialogConfig::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    nameEdit_.SubclassDlgItem(IDC_KVB_RUN_EXECUTABLE_NAME, this);
    lineEdit_.SubclassDlgItem(IDC_KVB_RUN_EXECUTABLE_LINE, this);
    dataEdit_.SubclassDlgItem(IDC_KVB_RUN_EXECUTABLE_DATA, this);
    outputEdit_.SubclassDlgItem(IDC_KVB_RUN_EXECUTABLE_OUTPUT, this);
    statusEdit_.SubclassDlgItem(IDC_KVB_RUN_EXECUTABLE_STATUS, this);
    outputGroup_.SubclassDlgItem(IDC_KVB_RUN_EXECUTABLE_OUTPUT_GROUP, this);
    statusGroup_.SubclassDlgItem(IDC_KVB_RUN_EXECUTABLE_STATUS_GROUP, this);
    // Comes last, after the members are attached, to show the strings already held by the page.
    UpdateData(FALSE);
    return TRUE;
}

// One list serves both directions; dx decides which way the text moves. A new field has to be
// added here and in GetPropertyMap.
void CKVBEXEProcessorDialogConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_RUN_EXECUTABLE_NAME, name);
    vlm::ui::DDX_Text(dx, IDC_KVB_RUN_EXECUTABLE_LINE, line);
    vlm::ui::DDX_Text(dx, IDC_KVB_RUN_EXECUTABLE_DATA, data);
    vlm::ui::DDX_Text(dx, IDC_KVB_RUN_EXECUTABLE_OUTPUT, output);
    vlm::ui::DDX_Text(dx, IDC_KVB_RUN_EXECUTABLE_STATUS, status);
}

BOOL CKVBEXEProcessorDialogConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        if (id == IDC_KVB_RUN_EXECUTABLE_BROWSE) {
            // Browse changes only name, but the UpdateData(FALSE) after it rewrites all five
            // fields. Without this read, text typed since the last exchange would be lost. If the
            // file dialog is cancelled, the fields are left alone.
            UpdateData(TRUE);
            if (KVBBrowseExeFile(name) == IDOK)
                UpdateData(FALSE);
            return TRUE;
        }
        if (id == IDC_KVB_RUN_EXECUTABLE_OUTPUT_GROUP) {
            // Brings output up to date with what is typed before the menu is given it.
            UpdateData(TRUE);
            ShowVariableGroupMenu(IDC_KVB_RUN_EXECUTABLE_OUTPUT, IDC_KVB_RUN_EXECUTABLE_OUTPUT_GROUP, output);
            return TRUE;
        }
        if (id == IDC_KVB_RUN_EXECUTABLE_STATUS_GROUP) {
            UpdateData(TRUE);
            ShowVariableGroupMenu(IDC_KVB_RUN_EXECUTABLE_STATUS, IDC_KVB_RUN_EXECUTABLE_STATUS_GROUP, status);
            return TRUE;
        }
    }
    // Whatever is not one of the three buttons goes on to the base page, including other codes for
    // the same ids.
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}
