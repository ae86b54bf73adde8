// The HTML Printer's sheet driven offscreen: the template, the page-setup values taken from the user's
// key when none are stored, what OK stores (and what it leaves), the page-setup dialog round trip that
// leaves the user's key as it was, Cancel; and its picture through velmora configure --snapshot.
#include "framework/text/BstrText.h"
#include "output/HTMLPrinter.h"
#include "output/HTMLPrinterConfig.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"
#include "platform/print/PageSetup.h"
#include "platform/ui/PageSetupDialog.h"
#include "platform/win32/Registry.h"

#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <QCheckBox>
#include <QLineEdit>

#include <filesystem>
#include <fstream>

using vlm::ui::testing::Click;

namespace html_printer_sheet_test {

// Creates the user's key if it is missing, then writes the values through the product's own
// function. The handle is closed at once, as nothing is written through it. A failed ASSERT leaves
// only this helper, not the test that called it.
void SetUserPageSetup(const KVBPageSetupMap& values) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    KVBWritePageSetupKey(values);
}

// Reads into an empty map, so a comparison with the result also shows values that were added to
// the key.
KVBPageSetupMap UserPageSetup() {
    KVBPageSetupMap values;
    KVBReadPageSetupKey(values);
    return values;
}

// Helpers that reach the printer's two stores: the template through its processor interface, and
// the page-setup values through the descriptor's custom properties.
class HTMLPrinterSheet : public ComponentSheet<CKVBHTMLPrinter, IKVBProcessor> {
protected:
    ComPtr<IKVBPropertyArray> Properties() {
        ComPtr<IKVBPropertyArray> properties;
        Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        return properties;
    }
    void PutText(const char* name, const char* text) {
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
        put_CustomProperty(Properties().Get(), name, value.Get());
    }
    // Tells presence by whether the lookup succeeds; the value itself isn't looked at.
    bool Holds(const char* name) {
        vlm::Variant value;
        return SUCCEEDED(Properties()->get_ItemByName(KVBBstrText(name).Get(), value.Get()));
    }
    // A null string is returned as empty text, so a template never set and an empty one look the
    // same to the tests.
    std::string Template() {
        ComPtr<IKVBProcessor> printer;
        EXPECT_EQ(QueryInterfaceTo(component.Get(), printer), S_OK);
        vlm::Bstr text;
        printer->get_CustomString(text.ReleaseAndGetAddressOf());
        return text.Get() ? vlm::WideToAnsi(text.Get()) : std::string();
    }
};

// With nothing stored the page takes the user's values, so OK stores them; OK removes only the old
// page-setup entries and keeps every other custom property.
TEST_F(HTMLPrinterSheet, OkStoresTheTemplateAndTheUsersValuesAndKeepsOtherProperties) {
    New();
    SetUserPageSetup({{"margin_top", "0.50000"}, {"footer", "&p"}});
    PutText("Other", "kept");
    // A leftover pair with a number that the two values written by OK don't reach. It wouldn't be
    // overwritten by them, so it disappears only if old entries are removed first.
    PutText("Parameter7Name", "stale");
    PutText("Parameter7Value", "stale");
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "HTML Printer");
        EXPECT_NE(vlm::ui::FindControl(&window, IDC_KVB_HTML_PRINTER_LABEL), nullptr);
        SetText(window, IDC_KVB_HTML_PRINTER_TEMPLATE, "<p><%Order%></p>");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Template(), "<p><%Order%></p>");
    // Only the user's two values are there, so the stale pair has left nothing behind.
    EXPECT_EQ(KVBReadPageSetupParameters(Properties().Get()),
              (KVBPageSetupMap{{"footer", "&p"}, {"margin_top", "0.50000"}}));
    EXPECT_TRUE(Holds("Other"));
    EXPECT_FALSE(Holds("Parameter7Name"));
    EXPECT_FALSE(Holds("Parameter7Value"));
    EXPECT_TRUE(Holds("Parameter1Name")) << "numbering starts at 1";
    EXPECT_FALSE(Holds("Parameter0Name"));
}

// The dialog edits the stored values through the user's key, which ends as it was: its own values back,
// and no value it did not hold.
TEST_F(HTMLPrinterSheet, PageSetupEditsTheStoredValuesAndGivesTheUserKeyBack) {
    New();
    SetUserPageSetup({{"margin_top", "0.75000"}, {"header", "USER"}});
    // The same names as in the user's key but with other values, so the dialog's fields show which
    // of the two sources it was given.
    KVBWritePageSetupParameters(Properties().Get(), {{"margin_top", "1.00000"}, {"header", "STORED"}});
    // Runs once for the sheet and again for the dialog that the sheet opens; the window's title
    // tells the two apart.
    Configure(1, [](QDialog& window) {
        if (window.windowTitle() == "Page Setup") {
            EXPECT_EQ(
                qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, vlm::ui::IDC_PAGE_SETUP_TOP))->text(),
                "1.00000");
            EXPECT_EQ(qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, vlm::ui::IDC_PAGE_SETUP_HEADER))
                          ->text(),
                      "STORED");
            // A plain "2" is stored with five decimals, as "2.00000".
            qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, vlm::ui::IDC_PAGE_SETUP_TOP))
                ->setText("2");
            qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, vlm::ui::IDC_PAGE_SETUP_LEFT))
                ->setText("x");
            qobject_cast<QCheckBox*>(vlm::ui::FindControl(&window, vlm::ui::IDC_PAGE_SETUP_BACKGROUND))
                ->setChecked(true);
            EXPECT_TRUE(Click(&window, IDOK));
            return;
        }
        // The dialog is opened and answered by the branch above during this click, so its values
        // are in place before the sheet's own OK.
        EXPECT_TRUE(Click(&window, IDC_KVB_HTML_PRINTER_PAGE_SETUP));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    const KVBPageSetupMap stored = KVBReadPageSetupParameters(Properties().Get());
    EXPECT_EQ(stored.at("margin_top"), "2.00000");
    // A field left alone in the dialog keeps its stored value and doesn't pick up the user's
    // "USER".
    EXPECT_EQ(stored.at("header"), "STORED");
    EXPECT_EQ(stored.at("Print_Background"), "yes");
    EXPECT_EQ(stored.count("margin_left"), 0u) << "a margin that is no number is not written";
    // Compares the whole key, so a Print_Background left over from the dialog would fail here.
    EXPECT_EQ(UserPageSetup(), (KVBPageSetupMap{{"header", "USER"}, {"margin_top", "0.75000"}}));
}

TEST_F(HTMLPrinterSheet, CancelStoresNothing) {
    New();
    // Gives the page a value it could store, so a Cancel that stored after all would leave a
    // Parameter1Name behind.
    SetUserPageSetup({{"header", "USER"}});
    const LONG flags = Configure(1, [](QDialog& window) {
        SetText(window, IDC_KVB_HTML_PRINTER_TEMPLATE, "changed");
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Template(), "");
    EXPECT_FALSE(Holds("Parameter1Name"));
}

TEST(HTMLPrinterSheetCommand, SnapshotRendersThePage) {
    vlm::testing::TempHome home;
    // Stops the test on failure, since the sheet can't be pictured without the registered
    // component.
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the command reads it. Binary mode keeps the fixture's bytes as they are.
    std::ofstream(rules, std::ios::binary) << vlm::testing::ReadFile(
        (std::filesystem::path(VLM_SOURCE_DIR) / "output/tests/ui/data/html-printer-sheet.txt").string());
    // A single picture is expected, as this sheet has one page.
    vlm::testing::ExpectSheetSnapshots(home, rules, {{"HTMLPrinter1", {"HTML_Printer-1.png"}}});
}

} // namespace html_printer_sheet_test
