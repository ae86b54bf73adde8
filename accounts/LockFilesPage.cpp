/*
 * Turns a text of lock file names into grid rows and back again. OnInitDialog fills the grid from
 * lockFiles and OnDestroy rebuilds lockFiles from the grid, so between the two the user's edits
 * exist only in the grid.
 */
#include "accounts/LockFilesPage.h"

#include "accounts/AccountPageValues.h"
#include "framework/ui/GridCtrl.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/GridCtrl.h"

#include <QVBoxLayout>

namespace {
// A lock-files line longer than this is cut, as the text reader cuts it.
constexpr std::size_t kLockFileLineMax = 4095;
// The toolbar's own controls, which have no popup help.
constexpr DWORD kNoHelp = static_cast<DWORD>(-1);
constexpr DWORD kToolbarWindow = 59392;
constexpr DWORD kToolbarTip = 8;

// Ends every line with a line feed, the last one too, and keeps empty lines: "a\n\nb" becomes
// "a\n\nb\n". When no line feed is left, find gives npos and the minimum turns it into the text's
// size, which ends the loop.
std::string LinesCut(const std::string& text) {
    std::string cut;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        cut.append(text, start, std::min(end - start, kLockFileLineMax));
        cut += '\n';
        start = end + 1;
    }
    return cut;
}

// Carriage return counts as a blank, so " a.lck \r" gives "a.lck"; blanks inside a name stay. A
// text of blanks alone gives an empty string, which OnDestroy leaves out.
std::string TrimmedBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
} // namespace

CKVBLockFilesPage::CKVBLockFilesPage(const KVBLockFilesIds& ids)
    : CKVBPropertyPageWithToolbar("Advanced"), ids_(ids), helpIds_{static_cast<DWORD>(ids.grid),
                                                                   KVBAccountHelpId(ids.dialog, ids.grid),
                                                                   kToolbarWindow,
                                                                   kNoHelp,
                                                                   kToolbarTip,
                                                                   kNoHelp,
                                                                   0,
                                                                   0} {}

void CKVBLockFilesPage::CreateControls(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    auto* grid = new vlm::ui::GridWindow(window);
    vlm::ui::SetControlId(grid, ids_.grid);
    layout->addWidget(grid);
}

BOOL CKVBLockFilesPage::OnInitDialog() {
    CKVBPropertyPageWithToolbar::OnInitDialog();
    InitGridFromText(LinesCut(lockFiles), "Additional Lock Files", ids_.grid, 0);
    SetRowsMoving(FALSE);
    CKVBGridPage& grid = GetGrid();
    // Row 0 is the heading, so entries start at row 1, here and in OnDestroy.
    for (int row = 1; row < grid.GetRowCount(); ++row)
        grid.SetItemState(row, 0, KVB_CELL_FILE);
    return TRUE;
}

void CKVBLockFilesPage::OnDestroy() {
    // Values are exchanged and the rows read before the base class handles the destroy. Clearing
    // lockFiles first keeps the old names from being doubled.
    UpdateData(TRUE);
    CKVBGridPage& grid = GetGrid();
    lockFiles.clear();
    for (int row = 1; row < grid.GetRowCount(); ++row)
        if (const std::string name = TrimmedBlanks(grid.GetItemText(row, 0)); !name.empty())
            lockFiles += name + "\n";
    CKVBPropertyPageWithToolbar::OnDestroy();
}
