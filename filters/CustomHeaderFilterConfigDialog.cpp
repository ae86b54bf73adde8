/*
 * Adds a header-name edit to the search page it inherits from. The name travels in headerName,
 * which DoDataExchange moves to and from the edit beside the fields the base classes exchange.
 * CreateControls has to give the edit its id before OnInitDialog can attach nameEdit_.
 */
#include "filters/CustomHeaderFilterConfigDialog.h"

#include "filters/LineFilterLayout.h"

#include <QLabel>
#include <QTextEdit>

namespace {

// Sets the top bit and puts the dialog number above the 16-bit control id: dialog 206 (0xCE) with
// control 213 (0xD5) gives 0x80CE00D5.
constexpr DWORD CustomHeaderHelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

} // namespace

// "Match Case" and "Use Wildcards" take the help of dialog 201, which holds controls of those ids.
const DWORD* CCustomHeaderFilterConfigDialog::GetHelpIdMap() {
    constexpr int page = IDD_KVB_CUSTOM_HEADER_FILTER;
    static constexpr DWORD map[] = {
        IDC_KVB_FILTER_MATCH_CASE,
        CustomHeaderHelpId(201, IDC_KVB_FILTER_MATCH_CASE),
        IDC_KVB_CUSTOM_HEADER_WHOLE_STRING,
        CustomHeaderHelpId(page, IDC_KVB_CUSTOM_HEADER_WHOLE_STRING),
        IDC_KVB_FILTER_USE_WILDCARDS,
        CustomHeaderHelpId(201, IDC_KVB_FILTER_USE_WILDCARDS),
        IDC_KVB_CUSTOM_HEADER_NAME,
        CustomHeaderHelpId(page, IDC_KVB_CUSTOM_HEADER_NAME),
        IDC_KVB_CUSTOM_HEADER_TEXT,
        CustomHeaderHelpId(page, IDC_KVB_CUSTOM_HEADER_TEXT),
        IDC_KVB_CUSTOM_HEADER_TEXT_LABEL,
        CustomHeaderHelpId(page, IDC_KVB_CUSTOM_HEADER_TEXT_LABEL),
        IDC_KVB_CUSTOM_HEADER_NAME_LABEL,
        CustomHeaderHelpId(page, IDC_KVB_CUSTOM_HEADER_NAME_LABEL),
        IDC_KVB_FILTER_USE_REGEXP,
        CustomHeaderHelpId(page, IDC_KVB_FILTER_USE_REGEXP),
        0,
        0,
    };
    return map;
}

void CCustomHeaderFilterConfigDialog::CreateControls(QWidget* window) {
    KVBLineFilterLayout layout(window);
    layout.Add(new QLabel("Header field", window), IDC_KVB_CUSTOM_HEADER_NAME_LABEL, 0, 1, 2);
    layout.Add(new QTextEdit(window), IDC_KVB_CUSTOM_HEADER_NAME, 1, 1, 2);
    layout.Add(new QLabel("Contain string", window), IDC_KVB_CUSTOM_HEADER_TEXT_LABEL, 2, 1, 2);
    layout.Add(new QTextEdit(window), IDC_KVB_CUSTOM_HEADER_TEXT, 3, 1, 2);
    // The labels and edits take rows 0 to 3, so the shared boxes start at row 4; a row inserted
    // above has to move this number too.
    layout.AddSearchBoxes(4, IDC_KVB_CUSTOM_HEADER_WHOLE_STRING);
}

BOOL CCustomHeaderFilterConfigDialog::OnInitDialog() {
    // The name edit first: the page's initialisation moves the name into it.
    nameEdit_.SubclassDlgItem(IDC_KVB_CUSTOM_HEADER_NAME, this);
    nameEdit_.SetVariableNameMode(FALSE);
    return CKVBDialogWith1Regexp::OnInitDialog();
}

void CCustomHeaderFilterConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    // One call serves both directions: it fills the edit from headerName when the page opens and
    // reads the edit back when the data is saved. The base call after it does the same for the
    // search text and boxes, which would otherwise keep their old values.
    vlm::ui::DDX_Text(dx, IDC_KVB_CUSTOM_HEADER_NAME, headerName);
    CKVBDialogWith1Regexp::DoDataExchange(dx);
}
