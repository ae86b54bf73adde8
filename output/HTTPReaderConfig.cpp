/*
 * Edits the address list and timeout of the HTTP reader on a page with two grids. OnInitDialog
 * copies urls into items_, and each address row points to its copy through its item data, so rows
 * can move or go without renumbering items_. The parameter grid, the edit lines and the method box
 * show one row at a time, currentRow_: StoreRow must save them before LoadRow shows another row.
 * Collect stores the current row and rebuilds urls in the order of the rows. rowsChanging_ keeps
 * selection notices from storing or loading while the code itself changes rows.
 */
#include "output/HTTPReaderConfig.h"

#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

namespace {

constexpr int kHTTPReaderIconSize = 32;
// Room for the parameter grid's two columns beside its toolbar.
constexpr int kHTTPReaderPageWidth = 460;
// The slider counts minutes while timeout is in seconds, so the page can yield 60 to 1800.
constexpr int kHTTPReaderMinMinutes = 1;
constexpr int kHTTPReaderMaxMinutes = 30;
// Item data of a URL row: the index of its address plus one; 0 for a row without one.
constexpr LPARAM kHTTPReaderNoItem = 0;

// Packs the dialog id above the low 16 bits and the control id into them, with the top bit set:
// dialog 0x80 and control 0x3E9 give 0x808003E9. A control id must fit in 16 bits to leave the
// dialog part intact.
constexpr DWORD HTTPReaderHelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_HTTP_READER) << 16) | static_cast<DWORD>(control);
}

} // namespace

const DWORD* CKVBHTTPReaderConfigDialog::GetHelpIdMap() {
    // Pairs of control id and help id, closed by a pair of zeros; new pairs go before the zeros.
    // The array is static so that the returned pointer stays valid.
    static constexpr DWORD map[] = {
        IDC_KVB_HTTP_URLS,
        HTTPReaderHelpId(IDC_KVB_HTTP_URLS),
        IDC_KVB_HTTP_PARAMETERS,
        HTTPReaderHelpId(IDC_KVB_HTTP_PARAMETERS),
        IDC_KVB_HTTP_METHOD,
        HTTPReaderHelpId(IDC_KVB_HTTP_METHOD),
        IDC_KVB_HTTP_OUTPUT,
        HTTPReaderHelpId(IDC_KVB_HTTP_OUTPUT),
        IDC_KVB_HTTP_STATUS,
        HTTPReaderHelpId(IDC_KVB_HTTP_STATUS),
        IDC_KVB_HTTP_OUTPUT_GROUP,
        HTTPReaderHelpId(IDC_KVB_HTTP_OUTPUT_GROUP),
        IDC_KVB_HTTP_STATUS_GROUP,
        HTTPReaderHelpId(IDC_KVB_HTTP_STATUS_GROUP),
        IDC_KVB_HTTP_TIMEOUT,
        HTTPReaderHelpId(IDC_KVB_HTTP_TIMEOUT),
        IDC_KVB_HTTP_TIMEOUT_TEXT,
        HTTPReaderHelpId(IDC_KVB_HTTP_TIMEOUT_TEXT),
        0,
        0,
    };
    return map;
}

void CKVBHTTPReaderConfigDialog::CreateControls(QWidget* window) {
    window->setMinimumWidth(kHTTPReaderPageWidth);
    auto* layout = new QGridLayout(window);
    // The id set here is how the other methods find the control again, through GetDlgItem and
    // SubclassDlgItem. Qt parents own the widgets, so nothing here deletes them.
    const auto add = [](QGridLayout* grid, QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        grid->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_HTTP_READER).pixmap(kHTTPReaderIconSize, kHTTPReaderIconSize));
    icon->setFixedSize(kHTTPReaderIconSize, kHTTPReaderIconSize);
    vlm::ui::SetControlId(icon, IDC_KVB_HTTP_ICON);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    add(layout, new vlm::ui::GridWindow(window), IDC_KVB_HTTP_URLS, 0, 1);

    auto* group = new QGroupBox("URL Parameters", window);
    add(layout, group, IDC_KVB_HTTP_PARAMETER_GROUP, 1, 1);
    auto* inner = new QGridLayout(group);
    add(inner, new vlm::ui::GridWindow(group), IDC_KVB_HTTP_PARAMETERS, 0, 0, 3);
    add(inner, new QLabel("Method:", group), IDC_KVB_HTTP_METHOD_LABEL, 1, 0);
    auto* methods = new QComboBox(group);
    // The position in this list is stored as the item's method (StoreRow), so a change of order
    // would change the meaning of saved settings.
    methods->addItems({"GET", "POST"});
    add(inner, methods, IDC_KVB_HTTP_METHOD, 1, 1, 2);
    const auto variable = [&](const char* label, int labelId, int editId, int buttonId, int row) {
        add(inner, new QLabel(label, group), labelId, row, 0);
        add(inner, new QLineEdit(group), editId, row, 1);
        auto* button = new QPushButton(group);
        // The hint's height serves for both sides, which makes the button square.
        button->setFixedSize(button->sizeHint().height(), button->sizeHint().height());
        add(inner, button, buttonId, row, 2);
    };
    variable("Output Variable:", IDC_KVB_HTTP_OUTPUT_LABEL, IDC_KVB_HTTP_OUTPUT, IDC_KVB_HTTP_OUTPUT_GROUP,
             2);
    variable("Status Variable:", IDC_KVB_HTTP_STATUS_LABEL, IDC_KVB_HTTP_STATUS, IDC_KVB_HTTP_STATUS_GROUP,
             3);
    inner->setColumnStretch(1, 1);
    inner->setRowStretch(0, 1);

    // Made without a parent; addLayout below hands it to the page's layout, which then owns it.
    auto* timeouts = new QGridLayout();
    add(timeouts, new QLabel("Timeouts:", window), IDC_KVB_HTTP_TIMEOUT_LABEL, 0, 0);
    add(timeouts, new QLabel("Short", window), IDC_KVB_HTTP_SHORT, 0, 1);
    add(timeouts, vlm::ui::CreateSliderControl(window), IDC_KVB_HTTP_TIMEOUT, 0, 2);
    add(timeouts, new QLabel("Long", window), IDC_KVB_HTTP_LONG, 0, 3);
    add(timeouts, new QLabel("1 minute", window), IDC_KVB_HTTP_TIMEOUT_TEXT, 0, 4);
    timeouts->setColumnStretch(2, 1);
    layout->addLayout(timeouts, 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    layout->setRowStretch(1, 1);
}

BOOL CKVBHTTPReaderConfigDialog::OnInitDialog() {
    // Whole minutes, clamped to the slider's range: 90 seconds show as 1, 0 also as 1, and 7200 as
    // 30. Collect later writes the rounded value back.
    minutes_ = std::clamp<LONG>(timeout / 60, kHTTPReaderMinMinutes, kHTTPReaderMaxMinutes);
    CKVBPropertyPageWithToolbar2::OnInitDialog();
    outputEdit_.SubclassDlgItem(IDC_KVB_HTTP_OUTPUT, this);
    statusEdit_.SubclassDlgItem(IDC_KVB_HTTP_STATUS, this);
    outputButton_.SubclassDlgItem(IDC_KVB_HTTP_OUTPUT_GROUP, this);
    statusButton_.SubclassDlgItem(IDC_KVB_HTTP_STATUS_GROUP, this);
    slider_.SubclassDlgItem(IDC_KVB_HTTP_TIMEOUT, this);
    slider_.SetTicFreq(1);
    slider_.SetRange(kHTTPReaderMinMinutes, kHTTPReaderMaxMinutes);

    items_.clear();
    for (const KVBHTTPReaderUrl& url : urls)
        items_.push_back(std::make_unique<KVBHTTPReaderUrl>(url));
    // Filling the grid and setting its focus may report a selection change; acting on it would
    // store a half-built page into an item.
    rowsChanging_ = true;
    InitGrid("Requested URL's", IDC_KVB_HTTP_URLS, 0);
    SetRowsMoving(FALSE);
    CKVBGridPage& grid = GetGrid();
    // The loop runs one past the last item to add an empty row for a new address. Two addresses
    // give rows 1 to 3 with item data 1, 2 and 0; row 0 is the header.
    for (std::size_t i = 0; i <= items_.size(); ++i) {
        const int row = grid.InsertRow(i < items_.size() ? items_[i]->url.c_str() : "");
        grid.SetItemData(row, 0, i < items_.size() ? static_cast<LPARAM>(i + 1) : kHTTPReaderNoItem);
        grid.SetCellType(row, 0, CKVBGridVariableCell2::runtimeClass);
        grid.SetItemState(row, 0, KVB_CELL_VARIABLE);
    }
    CKVBGridPage& parameters = GetSecondGrid();
    SetupGrid(parameters, "Name", IDC_KVB_HTTP_PARAMETERS);
    parameters.SetColumnCount(2);
    parameters.SetItemText(0, 1, "Value");
    const int width = parameters.GetClientSize().width();
    parameters.SetColumnWidth(0, width / 2);
    // The second column takes the odd pixel: a width of 301 splits into 150 and 151.
    parameters.SetColumnWidth(1, width - width / 2);
    // With no addresses, row 1 is the empty row and the page shows the defaults of a new entry.
    LoadRow(1);
    CreateSecondToolbar(IDR_KVB_GRID_TOOLBAR2, IDC_KVB_HTTP_URLS);
    grid.SetFocusCell(1, 0);
    // Set by hand, because OnGridNotify ignores the focus change while rowsChanging_ is true.
    currentRow_ = 1;
    rowsChanging_ = false;

    UpdateData(FALSE);
    // Connected after the first exchange, so the direct call below is what writes the initial
    // text.
    if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(IDC_KVB_HTTP_TIMEOUT)))
        QObject::connect(slider, &QSlider::valueChanged, ConnectionContext(), [this] { ShowTimeout(); });
    ShowTimeout();
    return TRUE;
}

void CKVBHTTPReaderConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    // The slider is read before Collect runs, since Collect computes timeout from minutes_.
    vlm::ui::DDX_Slider(dx, IDC_KVB_HTTP_TIMEOUT, minutes_);
    if (dx.Saving())
        Collect();
}

void CKVBHTTPReaderConfigDialog::ShowTimeout() {
    // Takes the slider's position because minutes_ does not follow it until the next saving
    // exchange.
    const int minutes = slider_.GetPos();
    if (QLabel* text = qobject_cast<QLabel*>(GetDlgItem(IDC_KVB_HTTP_TIMEOUT_TEXT)))
        text->setText(QString::number(minutes) + (minutes == 1 ? " minute" : " minutes"));
}

std::string CKVBHTTPReaderConfigDialog::LineText(int id) {
    auto* line = qobject_cast<QLineEdit*>(GetDlgItem(id));
    return line ? vlm::ui::FromQString(line->text()) : std::string();
}

void CKVBHTTPReaderConfigDialog::SetLineText(int id, const std::string& text) {
    if (auto* line = qobject_cast<QLineEdit*>(GetDlgItem(id)))
        line->setText(vlm::ui::ToQString(text));
}

// Gives null for the header, for a row outside the grid and for a row without an item. Item data
// is the index plus one, so 3 means items_[2].
KVBHTTPReaderUrl* CKVBHTTPReaderConfigDialog::ItemOf(int row) {
    CKVBGridPage& grid = GetGrid();
    if (row < 1 || row >= grid.GetRowCount())
        return nullptr;
    const LPARAM index = grid.GetItemData(row, 0);
    return index > 0 && index <= static_cast<LPARAM>(items_.size()) ? items_[index - 1].get() : nullptr;
}

void CKVBHTTPReaderConfigDialog::StoreRow(int row) {
    CKVBGridPage& grid = GetGrid();
    if (row < 1 || row >= grid.GetRowCount())
        return;
    // Ends open cell edits first, so that text still being typed is in the cells when they are
    // read below.
    grid.EndEditing();
    GetSecondGrid().EndEditing();
    KVBHTTPReaderUrl* item = ItemOf(row);
    const std::string text = grid.GetItemText(row, 0);
    if (!item) {
        // A row with neither item nor address creates nothing, so what the other controls hold for
        // it is not kept.
        if (text.empty())
            return;
        items_.push_back(std::make_unique<KVBHTTPReaderUrl>());
        item = items_.back().get();
        // The size after the push is the new index plus one: with two items before, the new one is
        // items_[2] and the row gets 3.
        grid.SetItemData(row, 0, static_cast<LPARAM>(items_.size()));
    }
    item->url = text;
    item->output = LineText(IDC_KVB_HTTP_OUTPUT);
    item->status = LineText(IDC_KVB_HTTP_STATUS);
    if (auto* methods = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_HTTP_METHOD)))
        if (methods->currentIndex() == 0 || methods->currentIndex() == 1)
            item->method = methods->currentIndex();
    item->parameters.clear();
    CKVBGridPage& parameters = GetSecondGrid();
    for (int r = 1; r < parameters.GetRowCount(); ++r) {
        std::string name = parameters.GetItemText(r, 0);
        std::string value = parameters.GetItemText(r, 1);
        // A pair needs both a name and a value; this also drops the empty last row.
        if (!name.empty() && !value.empty())
            item->parameters.emplace_back(std::move(name), std::move(value));
    }
}

void CKVBHTTPReaderConfigDialog::LoadRow(int row) {
    const KVBHTTPReaderUrl* item = ItemOf(row);
    const KVBHTTPReaderUrl none;
    const KVBHTTPReaderUrl& shown = item ? *item : none;
    CKVBGridPage& parameters = GetSecondGrid();
    // Keeps just the header row, so no parameters of the row shown before remain.
    parameters.SetRowCount(1);
    // One pass more than there are parameters, for the empty row that takes a new pair.
    for (std::size_t i = 0; i <= shown.parameters.size(); ++i) {
        const bool filled = i < shown.parameters.size();
        const int r = parameters.InsertRow(filled ? shown.parameters[i].first.c_str() : "");
        if (filled)
            parameters.SetItemText(r, 1, shown.parameters[i].second);
        parameters.SetCellType(r, 1, CKVBGridVariableCell2::runtimeClass);
        parameters.SetItemState(r, 1, KVB_CELL_VARIABLE);
    }
    SetLineText(IDC_KVB_HTTP_OUTPUT, shown.output);
    SetLineText(IDC_KVB_HTTP_STATUS, shown.status);
    if (auto* methods = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_HTTP_METHOD)))
        methods->setCurrentIndex(shown.method == 0 || shown.method == 1 ? shown.method : -1);
}

void CKVBHTTPReaderConfigDialog::OnGridNotify(vlm::ui::GridCtrl& grid, int code, vlm::ui::CellID cell) {
    // Acts only when the address grid moves to another row. The old row is stored first, while the
    // controls still show its values; the reverse order would save the new row's values into the
    // old item.
    if (&grid == &GetGrid() && code == vlm::ui::GVN_SELCHANGED && !rowsChanging_ && cell.row != currentRow_) {
        // A moved row carries its address along: the page already shows it.
        if (!IsRowsMoving()) {
            StoreRow(currentRow_);
            LoadRow(cell.row);
        }
        currentRow_ = cell.row;
    }
    CKVBPropertyPageWithToolbar2::OnGridNotify(grid, code, cell);
}

void CKVBHTTPReaderConfigDialog::OnAdd() {
    // Stored before the base class adds the row and currentRow_ changes, or edits to the old row
    // would be lost.
    StoreRow(currentRow_);
    rowsChanging_ = true;
    CKVBPropertyPageWithToolbar2::OnAdd();
    rowsChanging_ = false;
    currentRow_ = GetGrid().GetFocusCell().row;
    // Without an item of its own, the new row gets a fresh one from StoreRow instead of
    // overwriting that of another row.
    GetGrid().SetItemData(currentRow_, 0, kHTTPReaderNoItem);
    LoadRow(currentRow_);
}

void CKVBHTTPReaderConfigDialog::OnDelete() {
    // Nothing is stored here, as the row is going away. Its item stays in items_ unused, which
    // keeps the other rows' numbers valid: deleting the second of three leaves rows with 1 and 3.
    rowsChanging_ = true;
    CKVBPropertyPageWithToolbar2::OnDelete();
    rowsChanging_ = false;
    currentRow_ = GetGrid().GetFocusCell().row;
    LoadRow(currentRow_);
}

BOOL CKVBHTTPReaderConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && (id == IDC_KVB_HTTP_OUTPUT_GROUP || id == IDC_KVB_HTTP_STATUS_GROUP)) {
        const bool output = id == IDC_KVB_HTTP_OUTPUT_GROUP;
        const std::string name = LineText(output ? IDC_KVB_HTTP_OUTPUT : IDC_KVB_HTTP_STATUS);
        ShowVariableGroupMenu(output ? IDC_KVB_HTTP_OUTPUT : IDC_KVB_HTTP_STATUS, static_cast<int>(id), name);
        return TRUE;
    }
    return CKVBPropertyPageWithToolbar2::OnCmdMsg(id, code, state);
}

void CKVBHTTPReaderConfigDialog::Collect() {
    // Without a grid widget there are no rows to read, and urls and timeout keep their values.
    if (!GetGrid().GetWidget())
        return;
    StoreRow(currentRow_);
    urls.clear();
    CKVBGridPage& grid = GetGrid();
    // Walks the rows, not items_, so moved rows give the new order, and deleted or blanked
    // addresses drop out.
    for (int row = 1; row < grid.GetRowCount(); ++row)
        if (const KVBHTTPReaderUrl* item = ItemOf(row); item && !grid.GetItemText(row, 0).empty())
            urls.push_back(*item);
    timeout = static_cast<LONG>(minutes_) * 60;
}

void CKVBHTTPReaderConfigDialog::OnDestroy() {
    // The saving exchange, and Collect with it, runs before the base class's teardown because it
    // reads the grids and controls.
    UpdateData(TRUE);
    CKVBPropertyPageWithToolbar2::OnDestroy();
}
