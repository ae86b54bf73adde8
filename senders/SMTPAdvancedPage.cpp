/*
 * Edits the copies, custom header fields and attachments of the SMTP Sender. The three text fields
 * pass through DoDataExchange both ways, but the attachments do not: OnInitDialog fills the grid
 * from their text once, and only saving turns the rows back into text. The public fields are also
 * used from outside, as the Message page replaces headers when it loads a message file.
 */
#include "senders/SMTPAdvancedPage.h"

#include "framework/ui/GridVariableCell.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/GridCtrl.h"

#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>

namespace smtp_advanced_page {
// Dialog 240 (0xF0) with the CC control 1054 (0x41E) gives 0x80F0041E.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_SMTP_BODY) << 16) | static_cast<DWORD>(control);
}
} // namespace smtp_advanced_page

CKVBSMTPBodyConfigPage::CKVBSMTPBodyConfigPage() : CKVBPropertyPageWithToolbar("Advanced") {}

// The four entries and the empty one that ends the map fill map_ exactly; they point into this
// page and are valid only while it lives.
const KVBPropertyMapEntry* CKVBSMTPBodyConfigPage::GetPropertyMap() {
    map_ = {{{"Headers", VT_BSTR, 0, &headers},
             {"Attaches", VT_BSTR, 0, &attaches},
             {"CC", VT_BSTR, 0, &cc},
             {"BCC", VT_BSTR, 0, &bcc},
             {}}};
    return map_.data();
}

const DWORD* CKVBSMTPBodyConfigPage::GetHelpIdMap() {
    using smtp_advanced_page::HelpId;
    static constexpr DWORD map[] = {
        IDC_KVB_SMTP_CC,
        HelpId(IDC_KVB_SMTP_CC),
        IDC_KVB_SMTP_BCC,
        HelpId(IDC_KVB_SMTP_BCC),
        IDC_KVB_SMTP_HEADERS,
        HelpId(IDC_KVB_SMTP_HEADERS),
        IDC_KVB_SMTP_ATTACHES,
        HelpId(IDC_KVB_SMTP_ATTACHES),
        0,
        0,
    };
    return map;
}

void CKVBSMTPBodyConfigPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Labels pass an id of 0 and get none, as nothing looks them up.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id != 0)
            vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("CC:", window), 0, 0, 0);
    add(new QTextEdit(window), IDC_KVB_SMTP_CC, 0, 1);
    add(new QLabel("BCC:", window), 0, 1, 0);
    add(new QTextEdit(window), IDC_KVB_SMTP_BCC, 1, 1);
    add(new QLabel("Custom header fields", window), 0, 2, 0, 2);
    add(new QTextEdit(window), IDC_KVB_SMTP_HEADERS, 3, 0, 2);
    auto* grid = new vlm::ui::GridWindow(window);
    // The header field takes the height the sheet gains.
    grid->setFixedHeight(grid->fontMetrics().height() * 8);
    add(grid, IDC_KVB_SMTP_ATTACHES, 4, 0, 2);
    layout->setColumnStretch(1, 1);
    // Row 3 is the header field; the grid below it has a fixed height of eight text lines.
    layout->setRowStretch(3, 1);
}

// The edit wrappers are attached by control id, so CreateControls must have made the controls
// before this runs.
BOOL CKVBSMTPBodyConfigPage::OnInitDialog() {
    ccEdit_.SubclassDlgItem(IDC_KVB_SMTP_CC, this);
    bccEdit_.SubclassDlgItem(IDC_KVB_SMTP_BCC, this);
    headersEdit_.SubclassDlgItem(IDC_KVB_SMTP_HEADERS, this);
    CKVBPropertyPageWithToolbar::OnInitDialog();
    InitGridFromText(attaches, "Attached Files", IDC_KVB_SMTP_ATTACHES, IDC_KVB_SMTP_HEADERS);
    SetRowsMoving(FALSE);
    CKVBGridPage& grid = GetGrid();
    // Row 0 is passed over: a grid of three rows gets variable cells in rows 1 and 2.
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        grid.SetCellType(row, 0, CKVBGridVariableCell2::runtimeClass);
        grid.SetItemState(row, 0, KVB_CELL_VARIABLE);
    }
    return TRUE;
}

void CKVBSMTPBodyConfigPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_SMTP_CC, cc);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMTP_BCC, bcc);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMTP_HEADERS, headers);
    // Only saving touches the grid, so UpdateData(FALSE) refreshes the text fields and leaves the
    // rows as they are. Without a grid widget attaches keeps its loaded text instead of being
    // rebuilt from nothing.
    if (dx.Saving() && GetGrid().GetWidget())
        GridToText(attaches);
}
