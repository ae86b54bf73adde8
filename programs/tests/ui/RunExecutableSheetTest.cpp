// Run Executable's sheet driven offscreen by a stand-in user: its fields, what OK stores and that
// Cancel stores nothing.
#include "programs/RunExecutable.h"
#include "programs/RunExecutableConfig.h"

#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

using vlm::ui::testing::Click;

namespace run_executable_sheet_test {

// The page is driven through its controls, and the results are read from the descriptor after the
// sheet has closed.
class RunExecutableSheet : public ComponentSheet<CKVBEXEProcessor, IKVBProcessor> {
protected:
    static QWidget& General(QDialog& sheet) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(0), "General");
        return *tabs->widget(0);
    }
    // Sorted, so that the order in which the descriptor holds its items does not matter; the
    // expected list has to be in the same order.
    std::vector<std::u16string> SortedItems() {
        std::vector<std::u16string> items = vlm::test::Items(Descriptor().Get());
        std::sort(items.begin(), items.end());
        return items;
    }
};

TEST_F(RunExecutableSheet, OkStoresTheFiveTextsAndCancelNothing) {
    New();
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Run Executable");
        QWidget& page = General(window);
        EXPECT_EQ(Control<QPushButton>(page, IDC_KVB_RUN_EXECUTABLE_BROWSE)->text(), "Browse...");
        // Only a part of the hint is looked for, so the rest of its wording can change. On failure
        // the full text is printed.
        const QString hint = Control<QLabel>(page, IDC_KVB_RUN_EXECUTABLE_HINT)->text();
        EXPECT_TRUE(hint.contains("Data, on standard input")) << hint.toStdString();
        SetText(page, IDC_KVB_RUN_EXECUTABLE_NAME, "wc");
        SetText(page, IDC_KVB_RUN_EXECUTABLE_LINE, "-l");
        // The placeholder has to be stored as typed; the sheet does not replace it with a value.
        SetText(page, IDC_KVB_RUN_EXECUTABLE_DATA, "<%Body%>");
        SetText(page, IDC_KVB_RUN_EXECUTABLE_OUTPUT, "Count");
        SetText(page, IDC_KVB_RUN_EXECUTABLE_STATUS, "Result");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // OK answers 1 here, while the cancelled sheet further down answers 0.
    EXPECT_EQ(flags, 1);
    // In sorted order, which differs from the order in which the fields were filled.
    const std::vector<std::u16string> stored = {u"Data='<%Body%>'", u"Line='-l'", u"Name='wc'",
                                                u"Output='Count'", u"Status='Result'"};
    EXPECT_EQ(SortedItems(), stored);

    // Taken between the two sheets, so that any write by the cancelled one shows up as a
    // difference.
    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            QWidget& page = General(window);
                            EXPECT_EQ(EditText(page, IDC_KVB_RUN_EXECUTABLE_NAME), "wc");
                            EXPECT_EQ(EditText(page, IDC_KVB_RUN_EXECUTABLE_STATUS), "Result");
                            // Replaces the stored "wc", so the final comparison would fail if
                            // Cancel kept the edit.
                            SetText(page, IDC_KVB_RUN_EXECUTABLE_NAME, "cat");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

} // namespace run_executable_sheet_test
