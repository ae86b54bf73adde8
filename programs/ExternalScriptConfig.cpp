/*
 * Builds the script page, shows the stored variable list as grid rows and turns the rows back into
 * text when the page goes. CreateControls gives the controls the ids under which OnInitDialog and
 * DoDataExchange find them later, so all three depend on the same ids_. OnKillActive checks the
 * names while the grid still holds them; OnDestroy is where code and variables take their final
 * values.
 */
#include "programs/ExternalScriptConfig.h"

#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/GridCtrl.h"
#include "programs/VariableListCheck.h"

#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>

#include <sstream>

namespace external_script_config {

std::string WithoutBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // "  ab " has its first other character at 2 and its last at 3, so substr(2, 2) gives "ab".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace external_script_config

CKVBExternalScriptConfigDialog::CKVBExternalScriptConfigDialog(const KVBScriptPageIds& ids)
    : CKVBPropertyPageWithToolbar("General"), ids_(ids) {
    const int controls[] = {ids.grid, ids.label, ids.code};
    // Fills pairs of control id and help id: control 5 with helpBase 1000 gives 5, 1005. Three
    // pairs take six of the eight entries; the last two stay zero and end the map.
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        helpIds_[2 * i] = static_cast<DWORD>(controls[i]);
        helpIds_[2 * i + 1] = ids.helpBase + static_cast<DWORD>(controls[i]);
    }
}

const DWORD* CKVBExternalScriptConfigDialog::GetHelpIdMap() {
    return helpIds_;
}

const std::string* CKVBExternalScriptConfigDialog::RecordedGroup(const std::string& name) {
    // A group chosen in the grid wins over the one the page itself holds for the name.
    if (const std::string* group = GetGrid().FindVariableGroup(name))
        return group;
    return FindVariableGroup(name);
}

void CKVBExternalScriptConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(ids_.icon).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    auto* grid = new vlm::ui::GridWindow(window);
    vlm::ui::SetControlId(grid, ids_.grid);
    grid->setFixedHeight(grid->fontMetrics().height() * 6);
    layout->addWidget(grid, 0, 1);
    auto* label = new QLabel("Source Code", window);
    vlm::ui::SetControlId(label, ids_.label);
    layout->addWidget(label, 1, 1);
    auto* codeField = new QTextEdit(window);
    codeField->setAcceptRichText(!ids_.plainCode);
    codeField->setLineWrapMode(QTextEdit::NoWrap);
    vlm::ui::SetControlId(codeField, ids_.code);
    layout->addWidget(codeField, 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
}

BOOL CKVBExternalScriptConfigDialog::OnInitDialog() {
    CKVBPropertyPageWithToolbar::OnInitDialog();
    InitGridFromText(variables, "Global Variables", ids_.grid, 0);
    SetRowsMoving(FALSE);
    CKVBGridPage& grid = GetGrid();
    // Row 0 is left as it is. The variable flag is ORed in so that a row keeps its other state
    // bits.
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        grid.SetCellType(row, 0, CKVBGridVariableCell::runtimeClass);
        grid.SetItemState(row, 0, grid.GetItemState(row, 0) | KVB_CELL_VARIABLE);
    }
    codeEdit_.SubclassDlgItem(ids_.code, this);
    codeEdit_.SetPlaceholderForm(FALSE);
    codeEdit_.SetValueSuffix(TRUE);
    // Copies code into the field through DoDataExchange; OnDestroy uses TRUE for the way back.
    UpdateData(FALSE);
    return TRUE;
}

void CKVBExternalScriptConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, ids_.code, code);
}

BOOL CKVBExternalScriptConfigDialog::OnKillActive() {
    if (!CKVBPropertyPageWithToolbar::OnKillActive())
        return FALSE;
    return KVBListedVariableNamesUsable(GetGrid(), "Global Variables") ? TRUE : FALSE;
}

void CKVBExternalScriptConfigDialog::OnDestroy() {
    // The field and the grid are read before the base class handles the destruction.
    UpdateData(TRUE);
    std::string rows;
    GridToText(rows);
    // Rebuilt from nothing: the rows " a ", "" and "b" give "a\nb\n".
    variables.clear();
    std::istringstream lines(rows);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = external_script_config::WithoutBlanks(line);
        if (!name.empty())
            variables += name + "\n";
    }
    CKVBPropertyPageWithToolbar::OnDestroy();
}
