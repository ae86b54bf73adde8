/*
 * Builds and runs two property pages for the database component's settings: a main page with the
 * data source, the SQL text, a grid of column and variable pairs and two option boxes, and an
 * advanced page with three permission boxes. Both put their fields into the controls in
 * OnInitDialog and read them back in OnDestroy, so the results are complete only after that call.
 * UpdateData moves the simple values through DoDataExchange, while the grid is filled and read row
 * by row outside it.
 */
#include "database/DBWriterConfig.h"

#include "database/SqlVariableLines.h"
#include "framework/ui/GridCtrl.h"
#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace db_writer_config {

// The grid shows the column first, although a line of sqlVariables is written variable=column.
constexpr int kColumnSide = 0;
constexpr int kVariableSide = 1;

// The dialog sits in the bits from 16 up and the control below them, so a control id must fit in
// 16 bits: dialog 1073 (0x431) with control 5 gives 0x84310005.
constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

// Cuts spaces only, not tabs: for "  a b " first is 2 and the last non-blank is 4, so three
// characters remain, "a b". A text of nothing but spaces becomes empty.
std::string WithoutOuterBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

QLabel* Icon(QWidget* window) {
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_DATABASE).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    return icon;
}

} // namespace db_writer_config

const DWORD* CKVBDBWriterConfigDialog::GetHelpIdMap() {
    using db_writer_config::HelpId;
    // Control ids and help ids alternate, and a pair of zeros ends the list. The array is static
    // so that it outlives the call that returns its address.
    static constexpr DWORD map[] = {
        IDC_KVB_DB_WRITER_PROPERTIES,
        HelpId(1073, IDC_KVB_DB_WRITER_PROPERTIES),
        IDC_KVB_DB_WRITER_DYNAMIC,
        HelpId(IDD_KVB_DB_WRITER, IDC_KVB_DB_WRITER_DYNAMIC),
        IDC_KVB_DB_WRITER_DOUBLE_QUOTES,
        HelpId(IDD_KVB_DB_WRITER, IDC_KVB_DB_WRITER_DOUBLE_QUOTES),
        IDC_KVB_DATA_SOURCE_CHOICE,
        HelpId(1073, IDC_KVB_DATA_SOURCE_CHOICE),
        IDC_KVB_DB_WRITER_SQL,
        HelpId(IDD_KVB_DB_WRITER, IDC_KVB_DB_WRITER_SQL),
        IDC_KVB_DB_WRITER_COLUMNS,
        HelpId(IDD_KVB_DB_WRITER, IDC_KVB_DB_WRITER_COLUMNS),
        IDC_KVB_DB_WRITER_SOURCE_LABEL,
        HelpId(1042, IDC_KVB_DB_WRITER_SOURCE_LABEL),
        IDC_KVB_DB_WRITER_SQL_LABEL,
        HelpId(IDD_KVB_DB_WRITER, IDC_KVB_DB_WRITER_SQL_LABEL),
        8,
        0xFFFFFFFFu,
        0,
        0,
    };
    return map;
}

void CKVBDBWriterConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // SubclassDlgItem, the DDX calls and OnCmdMsg know the controls by these ids, so a control
    // needs its id before OnInitDialog runs.
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    layout->addWidget(db_writer_config::Icon(window), 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Data Source:", window), IDC_KVB_DB_WRITER_SOURCE_LABEL, 0, 1);
    add(new QComboBox(window), IDC_KVB_DATA_SOURCE_CHOICE, 0, 2);
    add(new QPushButton("Properties...", window), IDC_KVB_DB_WRITER_PROPERTIES, 0, 3);
    add(new QLabel("Enter SQL expression", window), IDC_KVB_DB_WRITER_SQL_LABEL, 1, 1, 3);
    add(new QTextEdit(window), IDC_KVB_DB_WRITER_SQL, 2, 1, 3);
    add(new vlm::ui::GridWindow(window), IDC_KVB_DB_WRITER_COLUMNS, 3, 1, 3);
    add(new QCheckBox("Replace single quote to double in variables", window), IDC_KVB_DB_WRITER_DOUBLE_QUOTES,
        4, 1, 3);
    add(new QCheckBox("Dynamic data binding", window), IDC_KVB_DB_WRITER_DYNAMIC, 5, 1, 3);
    // Spare width goes to the column of the data source list, spare height in equal parts to the
    // SQL text and the grid.
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(2, 1);
    layout->setRowStretch(3, 1);
}

BOOL CKVBDBWriterConfigDialog::OnInitDialog() {
    // The bits are those of kKVBDBWriterDoubleQuotes and kKVBDBWriterDynamicBinding. OnDestroy
    // packs them again and must use the same ones.
    doubleQuotes_ = flags & 0x1 ? TRUE : FALSE;
    dynamic_ = flags & 0x2 ? TRUE : FALSE;
    CKVBVariablePage::OnInitDialog();
    sqlEdit_.SetQuoted(TRUE);
    sqlEdit_.SubclassDlgItem(IDC_KVB_DB_WRITER_SQL, this);
    grid_.SubclassDlgItem(IDC_KVB_DB_WRITER_COLUMNS, this);
    FillGrid();
    selector.Attach();
    // Comes after the fields are set and the controls attached, because it copies the one into the
    // other.
    UpdateData(FALSE);
    ShowVariablesHeading();
    return TRUE;
}

void CKVBDBWriterConfigDialog::FillGrid() {
    QWidget* window = grid_.GetWidget();
    if (!window)
        return;
    window->setFont(GetWidget()->font());
    grid_.SetEditable(TRUE);
    grid_.SetListMode(TRUE);
    grid_.EnableSelection(FALSE);
    // Row 0 is the fixed heading, so entries start at row 1, where OnDestroy begins to read.
    grid_.SetRowCount(1);
    grid_.SetColumnCount(2);
    grid_.SetFixedRowCount(1);
    grid_.SetFixedColumnCount(0);
    // The two widths stay just below the client width: 301 gives 149 and 150.
    const int width = grid_.GetClientSize().width();
    grid_.SetColumnWidth(db_writer_config::kColumnSide, width / 2 - 1);
    grid_.SetColumnWidth(db_writer_config::kVariableSide, width / 2);
    grid_.SetItemText(0, db_writer_config::kColumnSide, "Database Columns");
    std::vector<KVBSqlVariableLine> lines = KVBSqlVariableLines(sqlVariables);
    // The extra empty row is there for a new entry; if it stays empty, OnDestroy leaves it out.
    lines.push_back({});
    for (const KVBSqlVariableLine& line : lines) {
        // The lowered column name shown here is also what OnDestroy writes back, even if the user
        // changes nothing.
        const int row = grid_.InsertRow(KVBLoweredColumn(line.column).c_str());
        grid_.SetItemText(row, db_writer_config::kVariableSide, line.variable.c_str());
        grid_.SetCellType(row, db_writer_config::kVariableSide, CKVBGridVariableCell::runtimeClass);
        // The flag is or-ed in so that state bits the cell already has stay set.
        grid_.SetItemState(row, db_writer_config::kVariableSide,
                           grid_.GetItemState(row, db_writer_config::kVariableSide) | KVB_CELL_VARIABLE);
    }
}

void CKVBDBWriterConfigDialog::ShowVariablesHeading() {
    if (!grid_.GetWidget())
        return;
    // With dynamic binding the rows supply the statement's values, otherwise they receive its
    // result, so the heading follows dynamic_.
    grid_.SetItemText(0, db_writer_config::kVariableSide, dynamic_ ? "Input Variables" : "Output Variables");
    grid_.RedrawRow(0);
}

void CKVBDBWriterConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_DB_WRITER_SQL, sql);
    vlm::ui::DDX_Check(dx, IDC_KVB_DB_WRITER_DOUBLE_QUOTES, doubleQuotes_);
    vlm::ui::DDX_Check(dx, IDC_KVB_DB_WRITER_DYNAMIC, dynamic_);
}

BOOL CKVBDBWriterConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        if (id == IDC_KVB_DB_WRITER_DYNAMIC) {
            // dynamic_ still holds the state from before the click; without this the heading would
            // show the previous mode.
            UpdateData(TRUE);
            ShowVariablesHeading();
            return TRUE;
        }
        if (id == IDC_KVB_DB_WRITER_PROPERTIES) {
            selector.EditProperties(connection);
            return TRUE;
        }
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

void CKVBDBWriterConfigDialog::MergePendingGroups(CKVBVariablePageImpl& target) const {
    CKVBVariablePage::MergePendingGroups(target);
    grid_.MergePendingGroups(target);
}

const std::string* CKVBDBWriterConfigDialog::RecordedGroup(const std::string& name) {
    // A group found in the grid takes precedence over one the page itself holds for that name.
    if (const std::string* group = grid_.FindVariableGroup(name))
        return group;
    return FindVariableGroup(name);
}

void CKVBDBWriterConfigDialog::OnDestroy() {
    // The controls must be read before the base class's OnDestroy, which therefore comes last.
    UpdateData(TRUE);
    sqlVariables.clear();
    for (int row = 1; row < grid_.GetRowCount(); ++row) {
        const std::string column =
            db_writer_config::WithoutOuterBlanks(grid_.GetItemText(row, db_writer_config::kColumnSide));
        const std::string variable =
            db_writer_config::WithoutOuterBlanks(grid_.GetItemText(row, db_writer_config::kVariableSide));
        // A row needs both sides: column "id" with variable "OrderId" gives "OrderId=id", and a
        // half-filled row is dropped. The rows keep their order, which matters when dynamic
        // binding matches lines to markers by position.
        if (!column.empty() && !variable.empty())
            sqlVariables += variable + "=" + column + "\n";
    }
    // Only the two low bits are replaced: flags 0x6 with just the quote box ticked becomes 0x4 |
    // 0x1 = 0x5.
    flags = (flags & ~LONG{0x3}) | (doubleQuotes_ ? 0x1 : 0) | (dynamic_ ? 0x2 : 0);
    grid_.ClearVariableMenu();
    CKVBVariablePage::OnDestroy();
}

const KVBPropertyMapEntry* CKVBDBWriterAdvancedPage::GetPropertyMap() {
    // The entries point straight at the members, so whoever uses the map sees their current state,
    // including the inverted one between OnInitDialog and OnDestroy. The empty entry ends the map.
    map_ = {{
        {"CheckUpdate", VT_BOOL, 0, &checkUpdate},
        {"CheckInsert", VT_BOOL, 0, &checkInsert},
        {"CheckDelete", VT_BOOL, 0, &checkDelete},
        {},
    }};
    return map_.data();
}

const DWORD* CKVBDBWriterAdvancedPage::GetHelpIdMap() {
    using db_writer_config::HelpId;
    static constexpr DWORD map[] = {
        IDC_KVB_DB_WRITER_CAN_UPDATE,
        HelpId(IDD_KVB_DB_WRITER_ADVANCED, IDC_KVB_DB_WRITER_CAN_UPDATE),
        IDC_KVB_DB_WRITER_CAN_INSERT,
        HelpId(IDD_KVB_DB_WRITER_ADVANCED, IDC_KVB_DB_WRITER_CAN_INSERT),
        IDC_KVB_DB_WRITER_CAN_DELETE,
        HelpId(IDD_KVB_DB_WRITER_ADVANCED, IDC_KVB_DB_WRITER_CAN_DELETE),
        0,
        0,
    };
    return map;
}

void CKVBDBWriterAdvancedPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    layout->addWidget(db_writer_config::Icon(window), 0, 0, Qt::AlignTop);
    auto* group = new QGroupBox("SQL Update Abilities", window);
    vlm::ui::SetControlId(group, IDC_KVB_DB_WRITER_ABILITIES);
    auto* boxes = new QVBoxLayout(group);
    for (const auto& [id, text] : {std::pair{IDC_KVB_DB_WRITER_CAN_UPDATE, "Query Can Update Data"},
                                   {IDC_KVB_DB_WRITER_CAN_INSERT, "Query Can Insert Data"},
                                   {IDC_KVB_DB_WRITER_CAN_DELETE, "Query Can Delete Data"}}) {
        auto* box = new QCheckBox(text, group);
        vlm::ui::SetControlId(box, id);
        boxes->addWidget(box);
    }
    layout->addWidget(group, 0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
}

// The properties say "check" while the boxes say "can", so a set checkUpdate shows as an unticked
// "Query Can Update Data". A second call restores the first state, so the calls must stay paired.
void CKVBDBWriterAdvancedPage::Invert() {
    for (BOOL* value : {&checkUpdate, &checkInsert, &checkDelete})
        *value = *value ? FALSE : TRUE;
}

BOOL CKVBDBWriterAdvancedPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    // Has to come before UpdateData(FALSE), or the boxes would show the opposite of what they say.
    Invert();
    UpdateData(FALSE);
    return TRUE;
}

void CKVBDBWriterAdvancedPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, IDC_KVB_DB_WRITER_CAN_UPDATE, checkUpdate);
    vlm::ui::DDX_Check(dx, IDC_KVB_DB_WRITER_CAN_INSERT, checkInsert);
    vlm::ui::DDX_Check(dx, IDC_KVB_DB_WRITER_CAN_DELETE, checkDelete);
}

void CKVBDBWriterAdvancedPage::OnDestroy() {
    // The mirror of OnInitDialog: the boxes are read first, then inverted, so that the base
    // class's OnDestroy finds the values in their stored sense.
    UpdateData(TRUE);
    Invert();
    CKVBPropertyPage::OnDestroy();
}
