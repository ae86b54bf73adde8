/*
 * Lets the user edit a list of global variable names in a grid and the script code in a text box.
 * CreateControls builds the window, OnInitDialog fills it from names and code, and OnDestroy
 * writes both back along with rows. In between, OnKillActive holds the user on the page while the
 * names are not usable.
 */
#include "programs/JScriptComponentConfig.h"

#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/GridCtrl.h"
#include "programs/JScriptComponent.h"
#include "programs/VariableListCheck.h"

#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>

namespace jscript_component_config {

constexpr DWORD HelpId(int control) {
    // The top bit is set, the dialog's id sits from bit 16 up and the control's id below it:
    // dialog 2 with control 5 would give 0x80020005. A control id must fit in 16 bits, or it would
    // run into the dialog's.
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_JSCRIPT_COMPONENT) << 16) | static_cast<DWORD>(control);
}

std::string WithoutOuterBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace jscript_component_config

const DWORD* CKVBJScriptConfigDialog::GetHelpIdMap() {
    using jscript_component_config::HelpId;
    // Pairs of control id and help id, closed by a pair of zeros. Static, so the returned pointer
    // stays valid.
    static constexpr DWORD map[] = {
        IDC_KVB_JSCRIPT_VARIABLES,
        HelpId(IDC_KVB_JSCRIPT_VARIABLES),
        IDC_KVB_JSCRIPT_CODE_LABEL,
        HelpId(IDC_KVB_JSCRIPT_CODE_LABEL),
        IDC_KVB_JSCRIPT_CODE,
        HelpId(IDC_KVB_JSCRIPT_CODE),
        0,
        0,
    };
    return map;
}

const std::string* CKVBJScriptConfigDialog::RecordedGroup(const std::string& text) {
    // The grid's own record wins; the page's is asked only when the grid has none.
    if (const std::string* group = GetGrid().FindVariableGroup(text))
        return group;
    return FindVariableGroup(text);
}

void CKVBJScriptConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int column) {
        // The other methods find the controls by these ids, so they must be set before
        // OnInitDialog runs.
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_JSCRIPT_COMPONENT).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    add(new vlm::ui::GridWindow(window), IDC_KVB_JSCRIPT_VARIABLES, 0, 1);
    add(new QLabel("Source Code", window), IDC_KVB_JSCRIPT_CODE_LABEL, 1, 1);
    add(new QTextEdit(window), IDC_KVB_JSCRIPT_CODE, 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
}

BOOL CKVBJScriptConfigDialog::OnInitDialog() {
    CKVBPropertyPageWithToolbar::OnInitDialog();
    codeEdit_.SetPlaceholderForm(FALSE);
    codeEdit_.SetValueSuffix(TRUE);
    codeEdit_.SubclassDlgItem(IDC_KVB_JSCRIPT_CODE, this);
    InitGridFromText(names, "Global Variables", IDC_KVB_JSCRIPT_VARIABLES, 0);
    SetRowsMoving(FALSE);
    // Must follow the filling of the grid, whose names as loaded it records for OnDestroy.
    loadedNames_.Load(GetGrid());
    UpdateData(FALSE);
    return TRUE;
}

void CKVBJScriptConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_JSCRIPT_CODE, code);
}

BOOL CKVBJScriptConfigDialog::OnKillActive() {
    if (!CKVBPropertyPageWithToolbar::OnKillActive())
        return FALSE;
    return KVBListedVariableNamesUsable(GetGrid(), "Global Variables") ? TRUE : FALSE;
}

void CKVBJScriptConfigDialog::OnDestroy() {
    // Fetches the code while the text box still exists; for the same reason the base class's
    // OnDestroy comes last.
    UpdateData(TRUE);
    CKVBGridPage& grid = GetGrid();
    names.clear();
    rows.clear();
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        const std::string text = grid.GetItemText(row, 0);
        const std::string name = jscript_component_config::WithoutOuterBlanks(text);
        if (name.empty())
            continue;
        // The row keeps the text as typed beside the trimmed name: " total " gives the name
        // "total" and adds "total\n" to names. Blank rows are left out of both, so names and rows
        // stay in step.
        KVBVariableRow variable{name, text, loadedNames_.Of(grid, row)};
        names += name + "\n";
        rows.push_back(std::move(variable));
    }
    CKVBPropertyPageWithToolbar::OnDestroy();
}
