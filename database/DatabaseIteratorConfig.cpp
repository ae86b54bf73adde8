/*
 * Builds and runs the page on which the query, its output variables and the row number variable
 * are edited. CreateControls makes the widgets and gives them their control ids; OnInitDialog then
 * attaches the wrapper objects by those ids and fills the controls from the public members. While
 * the page is open, commands go either to the data source selector or to the variable group menu.
 * OnDestroy takes the edited values back into the members, where the configuring code picks them
 * up after the widgets are gone.
 */
#include "database/DatabaseIteratorConfig.h"

#include "framework/ui/GridCtrl.h"
#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/GridCtrl.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace database_iterator_config {

// Packs both numbers into one value: bit 31 is set, the dialog sits from bit 16 up and the control
// in the low 16 bits. Dialog 1073 (0x431) and control 816 (0x330) give 0x84310330. A control id
// above 0xFFFF would run into the dialog's bits.
constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

} // namespace database_iterator_config

const DWORD* CKVBDatabaseIteratorConfig::GetHelpIdMap() {
    using database_iterator_config::HelpId;
    // Pairs of control id and help id, ended by a pair of zeros. It is static because the caller
    // receives a pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_DATA_SOURCE_CHOICE,
        HelpId(IDD_KVB_DATABASE_ITERATOR, IDC_KVB_DATA_SOURCE_CHOICE),
        IDC_KVB_DBITER_VARIABLES,
        HelpId(IDD_KVB_DATABASE_ITERATOR, IDC_KVB_DBITER_VARIABLES),
        IDC_KVB_DBITER_PROPERTIES,
        HelpId(IDD_KVB_DATABASE_ITERATOR, IDC_KVB_DBITER_PROPERTIES),
        IDC_KVB_DBITER_NUMBER,
        HelpId(IDD_KVB_DATABASE_ITERATOR, IDC_KVB_DBITER_NUMBER),
        IDC_KVB_DBITER_SQL,
        HelpId(IDD_KVB_DATABASE_ITERATOR, IDC_KVB_DBITER_SQL),
        IDC_KVB_DBITER_NUMBER_LABEL,
        HelpId(IDD_KVB_DATABASE_ITERATOR, IDC_KVB_DBITER_NUMBER_LABEL),
        IDC_KVB_DBITER_SQL_LABEL,
        HelpId(IDD_KVB_DATABASE_ITERATOR, IDC_KVB_DBITER_SQL_LABEL),
        IDC_KVB_DBITER_SOURCE_LABEL,
        HelpId(1042, IDC_KVB_DBITER_SOURCE_LABEL),
        0,
        0,
    };
    return map;
}

void CKVBDatabaseIteratorConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Sets the id together with the placement: a control without its id could not be found by the
    // subclassing in OnInitDialog or by DoDataExchange.
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_DATABASE_ITERATOR).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Data Source:", window), IDC_KVB_DBITER_SOURCE_LABEL, 0, 1);
    add(new QComboBox(window), IDC_KVB_DATA_SOURCE_CHOICE, 0, 2);
    add(new QPushButton("Properties...", window), IDC_KVB_DBITER_PROPERTIES, 0, 3);
    add(new QLabel("Enter SQL expression", window), IDC_KVB_DBITER_SQL_LABEL, 1, 1, 3);
    add(new QTextEdit(window), IDC_KVB_DBITER_SQL, 2, 1, 3);
    add(new vlm::ui::GridWindow(window), IDC_KVB_DBITER_VARIABLES, 3, 1, 3);
    add(new QLabel("Iteration Variable:", window), IDC_KVB_DBITER_NUMBER_LABEL, 4, 1);
    add(new QLineEdit(window), IDC_KVB_DBITER_NUMBER, 4, 2);
    auto* group = new QPushButton(window);
    group->setToolTip("Group");
    // The width is taken from the height hint as well, which makes the button square.
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_DBITER_GROUP, 4, 3);
    // Spare width goes to the column of the data source and number fields; spare height is shared
    // equally by the SQL text and the grid.
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(2, 1);
    layout->setRowStretch(3, 1);
}

BOOL CKVBDatabaseIteratorConfig::OnInitDialog() {
    CKVBPropertyPageWithToolbar::OnInitDialog();
    sqlEdit_.SetQuoted(TRUE);
    sqlEdit_.SubclassDlgItem(IDC_KVB_DBITER_SQL, this);
    numberEdit_.SubclassDlgItem(IDC_KVB_DBITER_NUMBER, this);
    groupButton_.SubclassDlgItem(IDC_KVB_DBITER_GROUP, this);
    // Needs outputVariables filled before the page opens, and has to come before the loop below,
    // which works on the rows it creates.
    InitGridFromText(outputVariables, "Output Variables", IDC_KVB_DBITER_VARIABLES, IDC_KVB_DBITER_SQL);
    SetRowsMoving(FALSE);
    CKVBGridPage& grid = GetGrid();
    // Row 0 is left out here and in OnDestroy: the variables start at row 1.
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        grid.SetCellType(row, 0, CKVBGridVariableCell::runtimeClass);
        // The flag is added to the state the cell already has, so its other bits survive.
        grid.SetItemState(row, 0, grid.GetItemState(row, 0) | KVB_CELL_VARIABLE);
    }
    selector.Attach();
    UpdateData(FALSE);
    return TRUE;
}

void CKVBDatabaseIteratorConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_DBITER_SQL, sql);
    vlm::ui::DDX_Text(dx, IDC_KVB_DBITER_NUMBER, number);
}

BOOL CKVBDatabaseIteratorConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        if (id == IDC_KVB_DBITER_PROPERTIES) {
            selector.EditProperties(connection);
            return TRUE;
        }
        if (id == IDC_KVB_DBITER_GROUP) {
            // Brings the typed text into number first; otherwise the menu would work with the name
            // as it was at the last exchange.
            UpdateData(TRUE);
            ShowVariableGroupMenu(IDC_KVB_DBITER_NUMBER, IDC_KVB_DBITER_GROUP, number);
            return TRUE;
        }
    }
    return CKVBPropertyPageWithToolbar::OnCmdMsg(id, code, state);
}

const std::string* CKVBDatabaseIteratorConfig::RecordedGroup(const std::string& name) {
    // A group recorded in the grid wins over one recorded by the page itself; null means that
    // neither has one for this name.
    if (const std::string* group = GetGrid().FindVariableGroup(name))
        return group;
    return FindVariableGroup(name);
}

void CKVBDatabaseIteratorConfig::OnDestroy() {
    // The controls are read before the base class handles the destruction, while they can still be
    // asked for their text.
    UpdateData(TRUE);
    outputVariables.clear();
    CKVBGridPage& grid = GetGrid();
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        std::string name = grid.GetItemText(row, 0);
        // Only trailing spaces are cut. "id  " has its last other character at 1, so the erase
        // starts at 2 and leaves "id". For a cell of nothing but spaces the search gives npos,
        // npos + 1 wraps to 0, and the whole text goes.
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            outputVariables += name + "\n";
    }
    CKVBPropertyPageWithToolbar::OnDestroy();
}
