/*
 * Runs the settings page on which the user picks a data source, a table, an action and what each
 * column of the table is used for. LoadTables is the centre: it lists the tables of the current
 * connection and fills the grid either from the stored lists or from the table's schema. The
 * change handlers steer that choice by clearing tableFields before they call it. The page's public
 * strings are both input and output: they are read while the page starts and written back from the
 * controls in OnDestroy, so their final values exist only after the page has gone.
 */
#include "database/DatabaseUpdateConfig.h"

#include "database/ConnectionPassword.h"
#include "database/DatabaseConnection.h"
#include "database/OLEDBException.h"
#include "database/SchemaRows.h"
#include "database/TableFieldDefaults.h"
#include "framework/text/TextFunctions.h"
#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "framework/ui/WaitCursor.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/GridCellCombo.h"
#include "platform/win32/AsciiCase.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace database_update_config {

// Packs dialog and control into one number: dialog 1103 (0x44F) and control 1001 (0x3E9) give
// 0x844F03E9. The control id must fit in 16 bits, or it would run into the dialog's bits.
constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

constexpr int kFieldColumn = 0;
constexpr int kRoleColumn = 1;
constexpr int kVariableColumn = 2;
constexpr int kSelectAction = 0;

// The position in this list is the action number that OnDestroy stores in flags, so the order must
// stay that of KVBTableAction.
const char* const kActions[] = {"Select Data", "Insert Data", "Update Data", "Delete Data",
                                "Insert or Update Data"};

// These texts are stored as they stand and compared by spelling, for instance "Key" and "Autokey"
// when an Insert or Update runs, so renaming one breaks settings already saved.
std::vector<std::string> Roles() {
    return {"Unused", "Key", "Autokey", "Search", "Update", "Result"};
}

// Null when the control does not exist or is no combo box, which is why the callers test the
// result.
QComboBox* Combo(const vlm::ui::Window& page, int id) {
    return qobject_cast<QComboBox*>(page.GetDlgItem(id));
}

} // namespace database_update_config

const DWORD* CKVBDatabaseUpdateConfig::GetHelpIdMap() {
    using database_update_config::HelpId;
    // Pairs of control id and help id, closed by a pair of zeros. The array is static because the
    // caller receives a pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_DBUPDATE_ACTION,
        HelpId(IDD_KVB_DATABASE_UPDATE, IDC_KVB_DBUPDATE_ACTION),
        IDC_KVB_DBUPDATE_TABLE,
        HelpId(IDD_KVB_DATABASE_UPDATE, IDC_KVB_DBUPDATE_TABLE),
        IDC_KVB_DBUPDATE_FIELDS,
        HelpId(IDD_KVB_DATABASE_UPDATE, IDC_KVB_DBUPDATE_FIELDS),
        IDC_KVB_DBUPDATE_PROPERTIES,
        HelpId(IDD_KVB_DATABASE_UPDATE, IDC_KVB_DBUPDATE_PROPERTIES),
        IDC_KVB_DBUPDATE_ACTION_LABEL,
        HelpId(IDD_KVB_DATABASE_UPDATE, IDC_KVB_DBUPDATE_ACTION_LABEL),
        IDC_KVB_DBUPDATE_TABLE_LABEL,
        HelpId(IDD_KVB_DATABASE_UPDATE, IDC_KVB_DBUPDATE_TABLE_LABEL),
        0,
        0,
    };
    return map;
}

void CKVBDatabaseUpdateConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Sets the id along with the position, because the rest of the page finds its controls by id
    // and not by pointer.
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_DATABASE_UPDATE).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    add(new QLabel("Data Source:", window), IDC_KVB_DBUPDATE_SOURCE_LABEL, 0, 1);
    add(new QComboBox(window), IDC_KVB_DATA_SOURCE_CHOICE, 0, 2);
    add(new QPushButton("Properties...", window), IDC_KVB_DBUPDATE_PROPERTIES, 0, 3);
    add(new QLabel("Select Table:", window), IDC_KVB_DBUPDATE_TABLE_LABEL, 1, 1);
    add(new QComboBox(window), IDC_KVB_DBUPDATE_TABLE, 1, 2, 2);
    add(new QLabel("Action:", window), IDC_KVB_DBUPDATE_ACTION_LABEL, 2, 1);
    auto* actions = new QComboBox(window);
    for (const char* action : database_update_config::kActions)
        actions->addItem(action);
    // The items were added in the order of kActions, so the selected index is the action number
    // itself.
    add(actions, IDC_KVB_DBUPDATE_ACTION, 2, 2, 2);
    add(new vlm::ui::GridWindow(window), IDC_KVB_DBUPDATE_FIELDS, 3, 1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
}

// The order matters: the grid gets its columns and header before LoadTables adds rows, and the
// combo boxes are connected last, so that filling them does not count as a choice by the user.
BOOL CKVBDatabaseUpdateConfig::OnInitDialog() {
    using namespace database_update_config;
    CKVBVariablePage::OnInitDialog();
    grid_.SubclassDlgItem(IDC_KVB_DBUPDATE_FIELDS, this);
    if (QWidget* window = grid_.GetWidget())
        window->setFont(GetWidget()->font());
    grid_.SetEditable(TRUE);
    // One row per column of the table: editing the last row adds none.
    grid_.SetAppendMode(FALSE);
    grid_.SetListMode(TRUE);
    grid_.EnableSelection(FALSE);
    grid_.SetRowCount(1);
    grid_.SetColumnCount(3);
    grid_.SetFixedRowCount(1);
    grid_.SetFixedColumnCount(0);
    grid_.SetItemText(0, kFieldColumn, "Field");
    grid_.SetItemText(0, kRoleColumn, "Type");
    grid_.SetItemText(0, kVariableColumn, "Variable");
    // Set before Attach, so that the handler is in place as soon as the selector is working.
    selector.afterSelChange = [this] { OnSelChangeDataSource(); };
    selector.Attach();
    // Remembers which connection the page is about to list; OnSelChangeDataSource compares with it
    // to skip needless reloads.
    listedConnection_ = connection;
    // Before the grid is built, so that a Select component starts with "Result" roles.
    actionIndex_ = static_cast<int>(flags & 0xF);
    LoadTables(false);
    // Writes tableIndex_ and actionIndex_ into the combo boxes, which have to be filled by then.
    UpdateData(FALSE);
    if (QComboBox* tables = Combo(*this, IDC_KVB_DBUPDATE_TABLE))
        QObject::connect(tables, &QComboBox::currentIndexChanged, ConnectionContext(),
                         [this](int) { OnSelChangeTable(); });
    if (QComboBox* actions = Combo(*this, IDC_KVB_DBUPDATE_ACTION))
        QObject::connect(actions, &QComboBox::currentIndexChanged, ConnectionContext(),
                         [this](int) { OnSelChangeAction(); });
    return TRUE;
}

// Carries both indexes in either direction: UpdateData(TRUE) reads them from the combo boxes and
// UpdateData(FALSE) sets them.
void CKVBDatabaseUpdateConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_DBUPDATE_TABLE, tableIndex_);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_DBUPDATE_ACTION, actionIndex_);
}

void CKVBDatabaseUpdateConfig::ClearGrid() {
    // Row 0 is the header, so one row is an empty grid; loops over the fields start at 1 for the
    // same reason.
    grid_.SetRowCount(1);
}

int CKVBDatabaseUpdateConfig::AddRow(const std::string& column, const std::string& role,
                                     const std::string& variable) {
    using namespace database_update_config;
    const int row = grid_.InsertRow(column.c_str());
    grid_.SetCellType(row, kRoleColumn, vlm::ui::CGridCellCombo::runtimeClass);
    // The cell has to be given its combo type first, or the cast yields null and the role list is
    // never set.
    if (auto* combo = dynamic_cast<vlm::ui::CGridCellCombo*>(grid_.GetCell(row, kRoleColumn))) {
        combo->SetOptions(Roles());
        combo->SetStyle(vlm::ui::CBS_DROPDOWNLIST);
    }
    grid_.SetItemText(row, kRoleColumn, role.c_str());
    grid_.SetCellType(row, kVariableColumn, CKVBGridVariableCell::runtimeClass);
    // Adds the variable flag to the state the cell already has instead of replacing it.
    grid_.SetItemState(row, kVariableColumn, grid_.GetItemState(row, kVariableColumn) | KVB_CELL_VARIABLE);
    grid_.SetItemText(row, kVariableColumn, variable.c_str());
    return row;
}

// Reads the combo box and not tableName, which may still hold the stored name; empty when no table
// is selected.
std::string CKVBDatabaseUpdateConfig::SelectedTable() const {
    const QComboBox* tables = database_update_config::Combo(*this, IDC_KVB_DBUPDATE_TABLE);
    return tables && tables->currentIndex() >= 0 ? tables->currentText().toStdString() : std::string();
}

ComPtr<IOpenRowset> CKVBDatabaseUpdateConfig::OpenSession(bool showErrors) {
    // Works on a copy, so that connection keeps its passwords in the form in which it is stored
    // and compared.
    std::string opened = connection;
    KVBOpenConnectionPasswords(opened);
    KVBDatabaseConnection source;
    try {
        source.Open(opened, nullptr);
    } catch (const COLEDBException&) {
        if (showErrors)
            selector.ShowOLEDBError();
        return {};
    }
    // The caller gets a reference of its own, since source goes out of scope here.
    return ComPtr<IOpenRowset>(source.Session());
}

// Refills the table list and the grid for the current connection. Without a connection, or when
// the source does not answer, the stored rows are shown and tableIndex_ stays -1, which tells
// OnDestroy to keep the stored table name.
void CKVBDatabaseUpdateConfig::LoadTables(bool showErrors) {
    using namespace database_update_config;
    QComboBox* tables = Combo(*this, IDC_KVB_DBUPDATE_TABLE);
    // Clearing and refilling the list changes its index. Without the blocker that would call
    // OnSelChangeTable, which rebuilds the grid from the schema and so discards the stored rows.
    const QSignalBlocker quiet(tables);
    if (tables)
        tables->clear();
    tableIndex_ = -1;
    if (connection.empty()) {
        // Nothing to list: the stored rows stay, so that OK does not drop them.
        FillGridFromSettings();
    } else {
        CKVBWaitCursor wait;
        std::vector<KVBSchemaRow> rows;
        const ComPtr<IOpenRowset> session = OpenSession(showErrors);
        // The four restrictions are catalog, schema, name and type; only the type is given, so
        // views and system tables are not listed.
        const bool listedAll =
            session &&
            SUCCEEDED(KVBReadSchemaRows(session.Get(), DBSCHEMA_TABLES,
                                        {std::nullopt, std::nullopt, std::nullopt, "TABLE"}, rows));
        if (!listedAll) {
            // Without a session OpenSession has already shown the error, so only a failed schema
            // query is reported here.
            if (session && showErrors)
                selector.ShowOLEDBError();
            // A source that cannot be reached now keeps the stored rows and table, so that OK does not
            // drop them.
            ClearGrid();
            // The grid is emptied beforehand because this call leaves it untouched when one of the
            // stored lists is empty.
            FillGridFromSettings();
        } else {
            std::vector<std::string> names;
            for (const KVBSchemaRow& row : rows)
                if (const auto name = row.find("TABLE_NAME"); name != row.end())
                    names.push_back(name->second);
            std::stable_sort(names.begin(), names.end(), vlm::LessNoCase);
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (tables)
                    tables->addItem(QString::fromStdString(names[i]));
                // The first match wins, ignoring case: with "customers" and "Orders" listed, a
                // stored "ORDERS" gives index 1. Names and combo items are added in the same
                // order, so the index fits both.
                if (tableIndex_ < 0 && vlm::EqualsNoCase(names[i], tableName))
                    tableIndex_ = static_cast<int>(i);
            }
            if (tableIndex_ < 0 && !names.empty())
                tableIndex_ = 0;
            if (tables)
                tables->setCurrentIndex(tableIndex_);
            // Stored rows win over the schema; a caller that wants the columns read afresh clears
            // tableFields first.
            if (!tableFields.empty())
                FillGridFromSettings();
            else
                FillGridFromSchema(session.Get());
        }
    }
    // With no table listed, neither the table nor the action can be changed.
    const bool listed = tables && tables->count() > 0;
    if (tables)
        tables->setEnabled(listed);
    if (QComboBox* actions = Combo(*this, IDC_KVB_DBUPDATE_ACTION))
        actions->setEnabled(listed);
}

void CKVBDatabaseUpdateConfig::FillGridFromSchema(IOpenRowset* session) {
    using namespace database_update_config;
    ClearGrid();
    // The stored lists belong to the rows just removed; dropping them keeps a later LoadTables
    // from bringing those rows back.
    tableFields.clear();
    tableKeys.clear();
    tableVariable.clear();
    const std::string table = SelectedTable();
    if (table.empty())
        return;
    // The last argument tells whether the action is a Select, so actionIndex_ must be current
    // before this runs.
    for (const KVBTableFieldDefault& field :
         KVBTableFieldDefaults(session, table, actionIndex_ == kSelectAction))
        AddRow(field.column, field.role, field.variable);
}

void CKVBDatabaseUpdateConfig::FillGridFromSettings() {
    // All three lists are needed; if one is empty, the grid stays as it is.
    if (tableFields.empty() || tableKeys.empty() || tableVariable.empty())
        return;
    ClearGrid();
    std::vector<std::string> fields, keys, variables;
    KVBSplitLines(tableFields.c_str(), fields);
    KVBSplitLines(tableKeys.c_str(), keys);
    KVBSplitLines(tableVariable.c_str(), variables);
    // Shorter role or variable lists (not written by this page) leave the missing cells empty.
    keys.resize(fields.size());
    variables.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        AddRow(fields[i], keys[i], variables[i]);
}

void CKVBDatabaseUpdateConfig::OnSelChangeTable() {
    UpdateData(TRUE);
    if (tableIndex_ < 0 || connection.empty())
        return;
    CKVBWaitCursor wait;
    if (const ComPtr<IOpenRowset> session = OpenSession(true))
        FillGridFromSchema(session.Get());
}

// "Update" and "Result" stand for each other across the two kinds of action. Switching to Select
// turns each "Update" into "Result", and any other action turns "Result" back; other roles are
// kept, and going from Insert to Update finds nothing to change.
void CKVBDatabaseUpdateConfig::OnSelChangeAction() {
    using database_update_config::kRoleColumn;
    UpdateData(TRUE);
    const bool select = actionIndex_ == database_update_config::kSelectAction;
    const char* from = select ? "Update" : "Result";
    const char* to = select ? "Result" : "Update";
    for (int row = 1; row < grid_.GetRowCount(); ++row)
        if (grid_.GetItemText(row, kRoleColumn) == from)
            grid_.SetItemText(row, kRoleColumn, to);
    if (QWidget* window = grid_.GetWidget())
        window->update();
}

void CKVBDatabaseUpdateConfig::OnProperties() {
    UpdateData(TRUE);
    // LoadTables looks for tableName in the new list, so the table chosen on the page is noted
    // first and stays selected if it is still there.
    if (tableIndex_ >= 0)
        tableName = SelectedTable();
    // Editing a copy leaves connection unchanged when the dialog is cancelled.
    std::string edited = connection;
    if (!selector.EditProperties(edited))
        return;
    // Another connection may have other columns, so the stored rows give way to the schema; with
    // the same string they are kept.
    if (edited != connection)
        tableFields.clear();
    connection = edited;
    listedConnection_ = connection;
    LoadTables(true);
}

void CKVBDatabaseUpdateConfig::OnSelChangeDataSource() {
    // Choosing the source that is already listed must not rebuild the grid and lose the user's
    // edits.
    if (connection == listedConnection_)
        return;
    listedConnection_ = connection;
    tableFields.clear();
    LoadTables(true);
}

BOOL CKVBDatabaseUpdateConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_DBUPDATE_PROPERTIES) {
        OnProperties();
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

void CKVBDatabaseUpdateConfig::MergePendingGroups(CKVBVariablePageImpl& target) const {
    CKVBVariablePage::MergePendingGroups(target);
    grid_.MergePendingGroups(target);
}

const std::string* CKVBDatabaseUpdateConfig::RecordedGroup(const std::string& name) {
    // A group recorded in the grid takes precedence over one recorded by the page itself.
    if (const std::string* group = grid_.FindVariableGroup(name))
        return group;
    return FindVariableGroup(name);
}

void CKVBDatabaseUpdateConfig::OnDestroy() {
    using namespace database_update_config;
    // The controls are read before the base class ends the page.
    UpdateData(TRUE);
    flags = actionIndex_;
    // Without a listed table (the source was not reached) the stored name stays.
    if (tableIndex_ >= 0)
        tableName = SelectedTable();
    tableFields.clear();
    tableKeys.clear();
    tableVariable.clear();
    // An empty cell still adds its line end, so the three lists keep the same number of lines and
    // line n of each describes the same column. Rows ID and NAME give tableFields
    // "ID\r\nNAME\r\n".
    for (int row = 1; row < grid_.GetRowCount(); ++row) {
        tableFields += grid_.GetItemText(row, kFieldColumn) + "\r\n";
        tableKeys += grid_.GetItemText(row, kRoleColumn) + "\r\n";
        tableVariable += grid_.GetItemText(row, kVariableColumn) + "\r\n";
    }
    grid_.ClearVariableMenu();
    CKVBVariablePage::OnDestroy();
}
