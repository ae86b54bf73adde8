/*
 * Shows the names and values of the Data Sender in a two-column grid and turns the edited grid
 * back into two line lists. CreateControls makes the grid widget, OnInitDialog binds grid_ to it
 * by control id and FillGrid loads the rows. ReadGrid goes the other way, both when data exchange
 * saves and when the page is destroyed.
 */
#include "output/AutomationDataConfig.h"

#include "framework/text/TextFunctions.h"
#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/GridCtrl.h"

#include <QGridLayout>
#include <QLabel>

#include <vector>

namespace {
constexpr int kAutomationDataIconSize = 32;
constexpr int kAutomationDataNameColumn = 0;
constexpr int kAutomationDataValueColumn = 1;
} // namespace

const DWORD* CKVBAutomationDataDialog::GetHelpIdMap() {
    // Pairs of control id and help id, closed by a pair of zeros. The help id joins the dialog and
    // control numbers: 1115 and 1072 give 0x845B0430. It is static because the caller receives a
    // pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_AUTOMATION_DATA_GRID,
        0x80000000u | (static_cast<DWORD>(IDD_KVB_AUTOMATION_DATA) << 16) | IDC_KVB_AUTOMATION_DATA_GRID,
        0,
        0,
    };
    return map;
}

void CKVBAutomationDataDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(
        KVBResourceIcon(IDI_KVB_AUTOMATION_DATA).pixmap(kAutomationDataIconSize, kAutomationDataIconSize));
    icon->setFixedSize(kAutomationDataIconSize, kAutomationDataIconSize);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    auto* grid = new vlm::ui::GridWindow(window);
    vlm::ui::SetControlId(grid, IDC_KVB_AUTOMATION_DATA_GRID);
    layout->addWidget(grid, 0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
}

BOOL CKVBAutomationDataDialog::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    // Must come before FillGrid, which does nothing while grid_ has no widget.
    grid_.SubclassDlgItem(IDC_KVB_AUTOMATION_DATA_GRID, this);
    FillGrid();
    return TRUE;
}

void CKVBAutomationDataDialog::FillGrid() {
    QWidget* window = grid_.GetWidget();
    if (!window)
        return;
    window->setFont(GetWidget()->font());
    grid_.SetEditable(TRUE);
    grid_.SetListMode(TRUE);
    grid_.EnableSelection(FALSE);
    // Row 0 is the heading; data rows start at 1, where ReadGrid begins too.
    grid_.SetRowCount(1);
    grid_.SetColumnCount(2);
    grid_.SetFixedRowCount(1);
    grid_.SetFixedColumnCount(0);
    const int width = grid_.GetClientSize().width();
    grid_.SetColumnWidth(kAutomationDataNameColumn, width / 2 - 1);
    grid_.SetColumnWidth(kAutomationDataValueColumn, width / 2);
    grid_.SetItemText(0, kAutomationDataNameColumn, "Data Names");
    grid_.SetItemText(0, kAutomationDataValueColumn, "Data Values");
    std::vector<std::string> nameLines, valueLines;
    KVBSplitLines(names.c_str(), nameLines);
    KVBSplitLines(values.c_str(), valueLines);
    // Runs one step past the last name to add the empty row for new input. With no names at all,
    // that row is the only one. Values without a name on the same line are not shown, so the next
    // ReadGrid drops them.
    for (std::size_t i = 0; i <= nameLines.size(); ++i) {
        const int row = grid_.InsertRow(i < nameLines.size() ? nameLines[i].c_str() : "");
        if (i < valueLines.size() && i < nameLines.size())
            grid_.SetItemText(row, kAutomationDataValueColumn, valueLines[i].c_str());
        for (const int col : {kAutomationDataNameColumn, kAutomationDataValueColumn})
            grid_.SetCellType(row, col, CKVBGridVariableCell2::runtimeClass);
    }
}

void CKVBAutomationDataDialog::ReadGrid() {
    if (!grid_.GetWidget())
        return;
    // Cleared only once the widget is known to exist; otherwise the lists keep their last content.
    names.clear();
    values.clear();
    for (int row = 1; row < grid_.GetRowCount(); ++row) {
        const std::string name = grid_.GetItemText(row, kAutomationDataNameColumn);
        const std::string value = grid_.GetItemText(row, kAutomationDataValueColumn);
        // Skipping the whole row keeps both lists in step. Rows a/1, b with no value and c/3 give
        // the names a, c and the values 1, 3; the empty last row falls out the same way.
        if (name.empty() || value.empty())
            continue;
        names += name + "\r\n";
        values += value + "\r\n";
    }
}

void CKVBAutomationDataDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    // Only saving is handled here, since OnInitDialog has already filled the grid.
    if (dx.Saving())
        ReadGrid();
}

void CKVBAutomationDataDialog::OnDestroy() {
    // Read first, while the grid's widget can still be asked for its text; the base class tears
    // down last.
    ReadGrid();
    grid_.ClearVariableMenu();
    CKVBVariablePage::OnDestroy();
}
