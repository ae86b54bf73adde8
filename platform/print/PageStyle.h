// What carries a page setup into the document the renderer prints: a style element with an @page rule
// (the margins, and the header and footer in the page's margin boxes) and the background rule (printed
// exactly, or taken away).
//
// Header and footer codes: &w the document's title, &u its address, &d and &D the short and long date,
// &t and &T the time (the locale's and 24-hour), &p the page number, &P the number of pages, && one
// "&". &b splits the text: one part is left-aligned; two are left and right; three are left, centre and
// right (further &b stay in the right part). Any other "&" sequence is printed as written. The texts
// that fill the codes are the caller's; they are written as CSS strings that cannot end the string,
// the rule or the style element, whatever they hold.
#pragma once

#include "platform/print/PageSetup.h"

#include <string>
#include <string_view>

namespace vlm::print {

// A title longer than this is cut: a header line holds far less, and the title comes from the
// message's own HTML.
inline constexpr std::size_t kMaxHeaderTitleBytes = 1024;

struct HeaderFooterTexts {
    std::string title;
    std::string address;
    std::string shortDate;
    std::string longDate;
    std::string time;
    std::string time24;
};

// The CSS values of the left, centre and right boxes for a code text; an empty value is a box with
// nothing to show.
struct MarginBoxContents {
    std::string left;
    std::string center;
    std::string right;
};
MarginBoxContents TranslateHeaderFooter(std::string_view codes, const HeaderFooterTexts& texts);

// The style element for setup.
std::string PageSetupStyle(const PageSetup& setup, const HeaderFooterTexts& texts);

// The text of html's first title element, blanks collapsed and cut to kMaxHeaderTitleBytes; empty
// when it has none. Character references are kept as written.
std::string DocumentTitle(std::string_view html);

// html with style placed after a leading document type declaration (so the document keeps its mode),
// else in front.
std::string WithPageStyle(std::string_view html, std::string_view style);

} // namespace vlm::print
