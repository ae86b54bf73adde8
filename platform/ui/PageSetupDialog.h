// The browser's page-setup dialog: shows the values of the page-setup key (vlm::print::kPageSetupKey
// under HKEY_CURRENT_USER) and, on OK, writes what the user chose back into the key under the same
// names ("margin_top", "margin_bottom", "margin_left", "margin_right" in inches as "%.5f", "header",
// "footer", "Print_Background" and "Shrink_To_Fit" as "yes" or "no"). A margin that is not a number
// from 0 to 10 is not written. The key is created when missing. Values the dialog does not show stay
// as they are.
#pragma once

class QWidget;

namespace vlm::ui {

inline constexpr int IDC_PAGE_SETUP_TOP = 8001;
inline constexpr int IDC_PAGE_SETUP_BOTTOM = 8002;
inline constexpr int IDC_PAGE_SETUP_LEFT = 8003;
inline constexpr int IDC_PAGE_SETUP_RIGHT = 8004;
inline constexpr int IDC_PAGE_SETUP_HEADER = 8005;
inline constexpr int IDC_PAGE_SETUP_FOOTER = 8006;
inline constexpr int IDC_PAGE_SETUP_BACKGROUND = 8007;
inline constexpr int IDC_PAGE_SETUP_SHRINK = 8008;

// IDOK when OK closed it (the key written), else IDCANCEL.
int RunPageSetupDialog(QWidget* owner);

} // namespace vlm::ui
