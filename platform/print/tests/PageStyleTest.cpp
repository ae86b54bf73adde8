// The page setup carried into the printed document: header and footer codes, the style element (which
// hostile titles cannot leave), the title and where the style goes; and the page-setup values read
// from the registry.
#include "platform/print/PageStyle.h"
#include "platform/print/PageSetup.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

namespace page_style_test {

using vlm::print::HeaderFooterTexts;
using vlm::print::MarginBoxContents;

// The six texts all differ, so a code filled from the wrong field shows up in the comparison.
const HeaderFooterTexts kTexts{"Title",      "about:blank", "12/15/2026", "Tuesday, December 15, 2026",
                               "9:30:00 PM", "21:30:00"};

// Compares the three boxes for a table of code texts holding from none to three &b, among them the
// default header and footer of PageSetup; a failure prints the row's codes.
TEST(PageStyle, HeaderAndFooterCodesFillTheThreeBoxes) {
    struct Row {
        const char* codes;
        MarginBoxContents boxes;
    } rows[] = {
        {"", {"", "", ""}},
        {"plain", {"\"plain\"", "", ""}},
        {"&w&bPage &p of &P", {"\"Title\"", "", "\"Page \" counter(page) \" of \" counter(pages)"}},
        {"&u&b&d", {"\"about:blank\"", "", "\"12/15/2026\""}},
        {"&D&b&t&b&T", {"\"Tuesday, December 15, 2026\"", "\"9:30:00 PM\"", "\"21:30:00\""}},
        {"a&bb&bc&bd", {"\"a\"", "\"b\"", "\"cd\""}},
        {"&&b &x &", {"\"&b &x &\"", "", ""}},
        {"&p", {"counter(page)", "", ""}},
    };
    // In "&&b &x &" the "&&" gives one "&", so the "b" is plain text and splits nothing; the
    // unknown "&x" and the last "&" stay as written, and all of it joins into one string. In
    // "a&bb&bc&bd" the third &b opens no part, so "d" joins "c".
    for (const Row& row : rows) {
        const MarginBoxContents boxes = vlm::print::TranslateHeaderFooter(row.codes, kTexts);
        EXPECT_EQ(boxes.left, row.boxes.left) << row.codes;
        EXPECT_EQ(boxes.center, row.boxes.center) << row.codes;
        EXPECT_EQ(boxes.right, row.boxes.right) << row.codes;
    }
}

TEST(PageStyle, TheStyleCarriesMarginsBoxesFontAndBackground) {
    vlm::print::PageSetup setup;
    // Each side has its own width, so two sides swapped in the shorthand would change the text.
    setup.marginTop = 1.0;
    setup.marginRight = 0.5;
    setup.marginBottom = 2.0;
    setup.marginLeft = 1.5;
    setup.header = "&w";
    // The part before &b is empty and makes no bottom-left box; "R" goes to the right.
    setup.footer = "&bR";
    setup.font = "font-size: 9pt;";
    setup.printBackground = true;
    EXPECT_EQ(vlm::print::PageSetupStyle(setup, kTexts),
              "<style>@page { margin: 1.0000in 0.5000in 2.0000in 1.5000in; @top-left { content: \"Title\"; "
              "font-size: 9pt; } @bottom-right { content: \"R\"; font-size: 9pt; } }\n"
              "* { -webkit-print-color-adjust: exact !important; print-color-adjust: exact !important; }\n"
              "</style>");
    setup.printBackground = false;
    // The rest of the element was compared above, so only the other background rule is looked for.
    EXPECT_NE(
        vlm::print::PageSetupStyle(setup, kTexts)
            .find("*, *::before, *::after { background-color: transparent !important; background-image: "
                  "none !important; }"),
        std::string::npos);
}

// A title from the message is only ever text inside a CSS string.
TEST(PageStyle, HostileTitlesStayInsideTheirString) {
    HeaderFooterTexts texts = kTexts;
    // The title tries several ways out: a quote, closing braces, the style element's end tag, a
    // backslash and a line feed.
    texts.title = "a\"; } body { display: none } </style><script>x</script>\\\n";
    vlm::print::PageSetup setup;
    setup.header = "&w";
    const std::string style = vlm::print::PageSetupStyle(setup, texts);
    // "</style>" is 8 characters long, so its first occurrence must be the element's own end tag.
    EXPECT_EQ(style.find("</style>"), style.size() - 8) << style;
    // The quote and the backslash have gained a backslash, each "<" is "\3C " and the line feed is
    // a blank. The braces stay, being plain text inside the string.
    EXPECT_NE(
        style.find(
            "content: \"a\\\"; } body { display: none } \\3C /style>\\3C script>x\\3C /script>\\\\ \";"),
        std::string::npos)
        << style;
}

TEST(PageStyle, TitleAndPlacementOfTheStyle) {
    struct Row {
        const char* html;
        const char* title;
    } titles[] = {
        {"<html><head><TITLE>  Order\n  17 </TITLE>", "Order 17"},
        {"<titlex>no</titlex><title lang=en>yes</title>", "yes"},
        {"<p>none</p>", ""},
        {"<title>open to the end", "open to the end"},
    };
    // The rows cover tag names in capitals with blanks to collapse, a longer tag name before the
    // real title, a tag with an attribute, no title, and a title without an end tag.
    for (const Row& row : titles)
        EXPECT_EQ(vlm::print::DocumentTitle(row.html), row.title) << row.html;
    // 5000 characters without a blank are cut at exactly the limit of 1024.
    EXPECT_EQ(vlm::print::DocumentTitle("<title>" + std::string(5000, 'x')).size(),
              vlm::print::kMaxHeaderTitleBytes);

    // The style follows the ">" of the declaration, while the byte order mark and the blank keep
    // their place in front.
    EXPECT_EQ(vlm::print::WithPageStyle("\xEF\xBB\xBF <!DOCTYPE html><p>", "<S>"),
              "\xEF\xBB\xBF <!DOCTYPE html><S><p>");
    // Without a declaration the style comes first, and for an empty document it is all there is.
    EXPECT_EQ(vlm::print::WithPageStyle("<p>x</p>", "<S>"), "<S><p>x</p>");
    EXPECT_EQ(vlm::print::WithPageStyle("", "<S>"), "<S>");
}

// Stores one text value, creating the key when needed. ASSERT_EQ requires a function returning
// void, and its failure leaves only this helper, not the test that called it.
void SetPageSetupValue(const char* name, const char* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating zero, which belongs to REG_SZ data.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(key);
}

TEST(PageSetup, ReadsTheKeyAndKeepsDefaultsForMissingOrDamagedValues) {
    // Has to stand before the first read, which expects to find no stored page setup.
    vlm::testing::TempHome home;
    const vlm::print::PageSetup defaults = vlm::print::ReadPageSetup();
    EXPECT_EQ(defaults.marginTop, 0.75);
    EXPECT_EQ(defaults.header, "&w&bPage &p of &P");
    EXPECT_EQ(defaults.footer, "&u&b&d");
    EXPECT_FALSE(defaults.printBackground);

    SetPageSetupValue("margin_top", "1.25000");
    // The three bad margins fail for different reasons: "twelve" is no number, "11" is above the
    // limit of 10, and "-1" is below 0.
    SetPageSetupValue("margin_left", "twelve");
    SetPageSetupValue("margin_right", "11");
    SetPageSetupValue("margin_bottom", "-1");
    SetPageSetupValue("header", "");
    SetPageSetupValue("Print_Background", "YES");
    SetPageSetupValue("font", "color: red; } body { display: none");
    const vlm::print::PageSetup read = vlm::print::ReadPageSetup();
    EXPECT_EQ(read.marginTop, 1.25);
    EXPECT_EQ(read.marginLeft, 0.75);
    EXPECT_EQ(read.marginRight, 0.75);
    EXPECT_EQ(read.marginBottom, 0.75);
    EXPECT_EQ(read.header, "");
    EXPECT_TRUE(read.printBackground);
    // The braces make SafeFontDeclarations refuse the whole text, so font keeps its empty default.
    EXPECT_EQ(read.font, "");
}

} // namespace page_style_test
