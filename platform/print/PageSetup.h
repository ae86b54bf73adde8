// The browser's page setup: the REG_SZ values of HKEY_CURRENT_USER\Software\Microsoft\Internet
// Explorer\PageSetup that its print command reads when it prints, and the text forms they take there.
//
// Margins are inches as decimal text ("0.75000"); a missing value, or one that is no number from 0 to
// kMaxPageMarginInches, takes the browser's default 0.75. "header" and "footer" are code texts
// (PageStyle.h), missing ones the browser's defaults; "Print_Background" is "yes" or "no" (any other
// text is the default, no background); "font" is CSS declarations for the header and footer, used only
// when it holds none of the characters that could end a CSS block or string. "Shrink_To_Fit" is not
// read: the renderer always shrinks a page that is too wide.
#pragma once

#include <string>

namespace vlm::print {

inline constexpr const char* kPageSetupKey = "Software\\Microsoft\\Internet Explorer\\PageSetup";

// A margin wider than a sheet of paper leaves no room for anything and is taken as a typing error.
inline constexpr double kMaxPageMarginInches = 10.0;

struct PageSetup {
    double marginTop = 0.75;
    double marginBottom = 0.75;
    double marginLeft = 0.75;
    double marginRight = 0.75;
    std::string header = "&w&bPage &p of &P";
    std::string footer = "&u&b&d";
    bool printBackground = false;
    std::string font;
};

// The page setup as the key holds it now; the defaults when the key is missing.
PageSetup ReadPageSetup();

} // namespace vlm::print
