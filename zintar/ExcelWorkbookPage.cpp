/*
 * Runs the shared part of a workbook settings page, from filling its controls to writing its
 * variables back. OnInitDialog shows the stored values, then OpenWorkbook fills the sheet list and
 * calls UpdateSheet for the headings of the chosen sheet. Browsing enters that chain again at
 * OpenWorkbook, a change of sheet at UpdateSheet. The page's own refills run with filling_ set, so
 * the signals they cause are not taken for choices of the user. OnDestroy reads the controls back
 * and rebuilds variables from the grid.
 */
#include "zintar/ExcelWorkbookPage.h"

#include "framework/ui/FileDialogs.h"
#include "framework/ui/GridCtrl.h"
#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "framework/ui/WaitCursor.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QLabel>
#include <QTextEdit>

#include <cstring>
#include <vector>

namespace excel_workbook_page {

// The name buffer of the file dialog: the platform's longest path; a path cut shorter names another file.
constexpr int kPathBufferSize = 4096;

// The stand-in of the spreadsheet application reads the XML workbooks; the binary form is still listed
// so that such a file can be chosen and refused with a message.
constexpr const char* kWorkbookFilter =
    "Excel file (*.xlsx;*.xlsm;*.xls)|*.xlsx;*.xlsm;*.xls|All Files (*.*)|*.*||";

// The folder the workbook chooser was last left in, shared by the pages of the process.
std::string& BrowseFolder() {
    static std::string folder;
    return folder;
}

// Clearing a list moves its index to -1 and the first entry added moves it to 0, and either can
// send currentIndexChanged. Callers therefore set filling_ first and then put the stored index
// back with UpdateData(FALSE).
void Fill(QComboBox* list, const std::vector<std::string>& entries) {
    list->clear();
    for (const std::string& entry : entries)
        list->addItem(vlm::ui::ToQString(entry));
}

} // namespace excel_workbook_page

QWidget* CKVBExcelWorkbookPage::NewIcon(QWidget* parent, int iconId) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(KVBResourceIcon(iconId).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    return icon;
}

QWidget* CKVBExcelWorkbookPage::NewOneLineEdit(QWidget* parent) {
    auto* edit = new QTextEdit(parent);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Frame and document margin count twice, for top and bottom: a line of 16 with frame 1 and
    // margin 4 gives a height of 16 + 2 * 5 = 26.
    const int margins = 2 * (edit->frameWidth() + static_cast<int>(edit->document()->documentMargin()));
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() + margins);
    return edit;
}

QWidget* CKVBExcelWorkbookPage::NewConditionList(QWidget* parent) {
    auto* list = new QComboBox(parent);
    for (const char* condition : {"Empty", "Not Empty", "Equal", "Not Equal"})
        list->addItem(condition);
    return list;
}

CKVBExcelWorkbookPage::CKVBExcelWorkbookPage(const KVBExcelWorkbookControls& controls,
                                             std::string failurePrefix)
    : CKVBPropertyPageWithToolbar("General"), controls_(controls), workbook_(std::move(failurePrefix)) {}

std::map<std::string, std::string> CKVBExcelWorkbookPage::RecordedGroups() const {
    std::map<std::string, std::string> groups = PendingGroups();
    // Copied over the page's own groups, so a variable named in both keeps the group from the
    // grid.
    for (const auto& [name, group] : first_.grid.PendingGroups())
        groups[name] = group;
    return groups;
}

BOOL CKVBExcelWorkbookPage::OnInitDialog() {
    CKVBPropertyPageWithToolbar::OnInitDialog();
    const CKVBWaitCursor wait;
    // Must come before OpenWorkbook, which returns at once when there is no connection.
    workbook_.Connect();
    InitGridFromText(variables, "Data Variables", controls_.grid, controls_.gridFollows);
    SetRowsMoving(FALSE);
    CKVBGridPage& grid = GetGrid();
    // Row 0 is left out here and in OnDestroy, so its text never becomes a variable.
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        grid.SetCellType(row, 0, CKVBGridVariableCell::runtimeClass);
        grid.SetItemState(row, 0, grid.GetItemState(row, 0) | KVB_CELL_VARIABLE);
    }
    InitControls();
    // InitControls may already have connected lists through FollowChoice; without the flag, this
    // transfer could run UpdateControls halfway through.
    filling_ = true;
    UpdateData(FALSE);
    filling_ = false;
    OpenWorkbook();
    if (auto* sheets = qobject_cast<QComboBox*>(GetDlgItem(controls_.sheet)))
        QObject::connect(sheets, &QComboBox::currentIndexChanged, ConnectionContext(), [this](int) {
            if (!filling_)
                OnSelchangeSheet();
        });
    // The fills above ran with filling_ set and so enabled nothing; this call brings the controls
    // in line with the final values.
    UpdateControls();
    return TRUE;
}

void CKVBExcelWorkbookPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, controls_.path, path);
    // An empty list is skipped in both directions. Its index is -1, and reading that back would
    // overwrite the stored one: a stored sheet 2 stays 2 while the list has no entries.
    for (const auto& [id, index] :
         {std::pair{controls_.sheet, &sheet}, {controls_.conditionColumn, &conditionColumn}})
        if (auto* list = qobject_cast<QComboBox*>(dx.Control(id)); list && list->count() > 0)
            vlm::ui::DDX_CBIndex(dx, id, *index);
}

void CKVBExcelWorkbookPage::FollowChoice(int listId) {
    // The signal also comes when code changes the index, so filling_ is tested when it arrives,
    // not when the connection is made.
    if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(listId)))
        QObject::connect(list, &QComboBox::currentIndexChanged, ConnectionContext(), [this](int) {
            if (!filling_)
                UpdateControls();
        });
}

bool CKVBExcelWorkbookPage::ConditionAvailable() const {
    const auto chosen = [this](int id) {
        auto* list = qobject_cast<QComboBox*>(GetDlgItem(id));
        return list && list->currentIndex() != -1;
    };
    return HasPath() && chosen(controls_.sheet) && chosen(controls_.conditionColumn);
}

void CKVBExcelWorkbookPage::EnableControl(int id, bool on) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(on);
}

void CKVBExcelWorkbookPage::OpenWorkbook() {
    auto* list = qobject_cast<QComboBox*>(GetDlgItem(controls_.sheet));
    if (!workbook_.Connected() || !list)
        return;
    std::vector<std::string> names;
    workbook_.Open(path, names);
    filling_ = true;
    excel_workbook_page::Fill(list, names);
    // -1 means no selection; the first sheet is taken so that UpdateSheet has a sheet to read
    // headings from.
    if (sheet == -1)
        sheet = 0;
    UpdateData(FALSE);
    filling_ = false;
    UpdateSheet();
}

// Works from the member sheet, not from the list, so sheet must be up to date before the call.
// With a stored column 7, a sheet of four headings moves it to 0, while a sheet without headings
// leaves it at 7.
void CKVBExcelWorkbookPage::UpdateSheet() {
    auto* list = qobject_cast<QComboBox*>(GetDlgItem(controls_.conditionColumn));
    if (!workbook_.Connected() || !list)
        return;
    std::vector<std::string> headings;
    workbook_.ReadHeadings(sheet, headings);
    filling_ = true;
    excel_workbook_page::Fill(list, headings);
    // A stored column this sheet does not have would leave the condition without a column.
    if (!headings.empty() && (conditionColumn < 0 || conditionColumn >= static_cast<int>(headings.size())))
        conditionColumn = 0;
    UpdateData(FALSE);
    filling_ = false;
}

void CKVBExcelWorkbookPage::OnSelchangeSheet() {
    if (!workbook_.Connected())
        return;
    // Brings the newly chosen index into sheet, which UpdateSheet reads next.
    UpdateData(TRUE);
    UpdateSheet();
    UpdateControls();
}

void CKVBExcelWorkbookPage::OnBrowse() {
    // Takes in what the controls hold now, since the UpdateData(FALSE) below would otherwise put
    // older values over it.
    UpdateData(TRUE);
    char name[excel_workbook_page::kPathBufferSize] = {};
    // Copies at most 4095 bytes, so the last zero of the cleared buffer always ends the string.
    std::strncpy(name, path.c_str(), sizeof name - 1);
    if (KVBBrowseForFile(name, sizeof name, "Open Excel File", excel_workbook_page::BrowseFolder(),
                         excel_workbook_page::kWorkbookFilter) == 0 ||
        path == name)
        return;
    path = name;
    filling_ = true;
    UpdateData(FALSE);
    filling_ = false;
    OpenWorkbook();
    UpdateControls();
}

BOOL CKVBExcelWorkbookPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == static_cast<UINT>(controls_.browse)) {
        OnBrowse();
        return TRUE;
    }
    return CKVBPropertyPageWithToolbar::OnCmdMsg(id, code, state);
}

void CKVBExcelWorkbookPage::OnDestroy() {
    // Reads the controls while they still exist, before the base class ends the page.
    UpdateData(TRUE);
    workbook_.Disconnect();
    variables.clear();
    CKVBGridPage& grid = GetGrid();
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        std::string name = grid.GetItemText(row, 0);
        // For a name of blanks only, the search gives npos, and npos + 1 wraps to 0, so the whole
        // text is erased and the row is dropped. "City  " becomes "City" and adds "City" plus LF.
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            variables += name + "\n";
    }
    CKVBPropertyPageWithToolbar::OnDestroy();
}
