/*
 * Builds the template page and moves its data. CreateControls gives the widgets the control ids by
 * which OnInitDialog, DoDataExchange and OnCmdMsg refer to them later, so an id must be changed in
 * all of these together. The page setup has no controls here: its button leads through OnCmdMsg to
 * OnPageSetup, which lends the values to the registry key while the dialog runs.
 */
#include "output/HTMLPrinterConfig.h"

#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/PageSetupDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace {

// The page is 235 by 220 dialog units, in pixels of the dialogs' font.
constexpr int kHTMLPrinterPageWidth = 352;
// The sizes fit base units of 6 by 13 pixels: 235 * 6 / 4 = 352.5 and 220 * 13 / 8 = 357.5, both
// cut to whole pixels.
constexpr int kHTMLPrinterPageHeight = 357;

// The top bit, the dialog number in the upper word and the control in the lower: dialog 1048
// (0x418) and control 576 (0x240) give 0x84180240.
constexpr DWORD HTMLPrinterHelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_HTML_PRINTER) << 16) | static_cast<DWORD>(control);
}

} // namespace

const DWORD* CKVBHTMLPrinterConfigDialog::GetHelpIdMap() {
    // Pairs of control id and help id, ended by a pair of zeros. The array is static because its
    // address outlives the call.
    static constexpr DWORD map[] = {
        IDC_KVB_HTML_PRINTER_TEMPLATE,
        HTMLPrinterHelpId(IDC_KVB_HTML_PRINTER_TEMPLATE),
        IDC_KVB_HTML_PRINTER_LABEL,
        HTMLPrinterHelpId(IDC_KVB_HTML_PRINTER_LABEL),
        IDC_KVB_HTML_PRINTER_PAGE_SETUP,
        HTMLPrinterHelpId(IDC_KVB_HTML_PRINTER_PAGE_SETUP),
        0,
        0,
    };
    return map;
}

void CKVBHTMLPrinterConfigDialog::CreateControls(QWidget* window) {
    window->setMinimumSize(kHTMLPrinterPageWidth, kHTMLPrinterPageHeight);
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_HTML_PRINTER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    auto* label = new QLabel("HTML Template", window);
    vlm::ui::SetControlId(label, IDC_KVB_HTML_PRINTER_LABEL);
    layout->addWidget(label, 0, 1);
    auto* pageSetupButton = new QPushButton("Page Setup...", window);
    vlm::ui::SetControlId(pageSetupButton, IDC_KVB_HTML_PRINTER_PAGE_SETUP);
    layout->addWidget(pageSetupButton, 0, 2);
    auto* edit = new QTextEdit(window);
    vlm::ui::SetControlId(edit, IDC_KVB_HTML_PRINTER_TEMPLATE);
    layout->addWidget(edit, 1, 1, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
}

BOOL CKVBHTMLPrinterConfigDialog::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    templateEdit_.SubclassDlgItem(IDC_KVB_HTML_PRINTER_TEMPLATE, this);
    if (pageSetup.empty())
        KVBReadPageSetupKey(pageSetup);
    UpdateData(FALSE);
    return TRUE;
}

void CKVBHTMLPrinterConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_HTML_PRINTER_TEMPLATE, templateText);
}

void CKVBHTMLPrinterConfigDialog::OnPageSetup() {
    // pageSetup is both source and target. Values left in the key by the dialog replace entries of
    // the same name, while entries the key no longer holds stay in the map.
    KVBPageSetupSwap swap(pageSetup);
    vlm::ui::RunPageSetupDialog(GetWidget());
    swap.Restore(pageSetup);
}

BOOL CKVBHTMLPrinterConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_HTML_PRINTER_PAGE_SETUP) {
        OnPageSetup();
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}
