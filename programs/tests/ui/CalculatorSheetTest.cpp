// The Calculator's sheet driven offscreen by a stand-in user: what it shows of the stored settings, the
// keypad inserting through the clipboard, what OK stores and that Cancel stores nothing.
#include "programs/Calculator.h"
#include "programs/CalculatorConfig.h"

#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>

using vlm::ui::testing::Click;

namespace calculator_sheet_test {

// The helpers are static so that the lambdas given to Configure can call them without capturing
// the fixture.
class CalculatorSheet : public ComponentSheet<CKVBCalculator, IKVBProcessor> {
protected:
    static QWidget& General(QDialog& sheet) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), "General");
        return *tabs->widget(0);
    }
    // The clipboard belongs to the whole application, so it keeps the last text put there,
    // whichever sheet did it.
    static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
    // Selects the formula's bytes [from, to).
    static void Select(QWidget& page, int from, int to) {
        auto* edit = Control<QTextEdit>(page, IDC_KVB_CALCULATOR_FORMULA);
        // textCursor() hands out a copy, so moving it changes nothing on screen until
        // setTextCursor puts it back.
        QTextCursor cursor = edit->textCursor();
        // The first call moves anchor and caret together to the start; the second moves the caret
        // alone, which leaves the span between them selected.
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    }
};

// OK is pressed without any edit, so the stored items at the end are exactly what the sheet writes
// for an untouched calculator.
TEST_F(CalculatorSheet, ANewCalculatorOffersTheFormatsAndShowsPercentD) {
    New();
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Calculator");
        QWidget& page = General(window);
        auto* formats = Control<QComboBox>(page, IDC_KVB_CALCULATOR_FORMAT);
        std::vector<std::string> offered;
        for (int i = 0; i < formats->count(); ++i)
            offered.push_back(formats->itemText(i).toStdString());
        // The whole vector is compared, so the order of the offered formats counts as well as
        // their texts.
        EXPECT_EQ(offered, (std::vector<std::string>{"%d", "%05d", "$%d", "0x%08x"}));
        EXPECT_EQ(ComboText(page, IDC_KVB_CALCULATOR_FORMAT), "%d");
        EXPECT_EQ(EditText(page, IDC_KVB_CALCULATOR_FORMULA), "");
        std::size_t count = 0;
        // Each key function returns its table and writes the number of entries to its argument, so
        // the expected button count follows the tables.
        KVBCalculatorFunctionKeys(count);
        std::size_t numeric = 0;
        KVBCalculatorNumericKeys(numeric);
        // findChildren searches the page at every depth, so a push button added to the page
        // without a table entry breaks this sum. OK is looked up on the window elsewhere and is
        // not meant to be among them.
        EXPECT_EQ(page.findChildren<QPushButton*>().size(), count + numeric + 1) << "the keys and Group";
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // Empty texts are stored as empty items, not left out. The last test of this file shows that
    // only ResultFormat is there before OK.
    EXPECT_EQ(vlm::test::Items(Descriptor().Get()),
              (std::vector<std::u16string>{u"ResultFormat='%d'", u"ResultVariable=''", u"CalcText=''"}));
}

// The presses build on each other: each expected text depends on where the previous key left the
// caret.
TEST_F(CalculatorSheet, KeysInsertAtTheCaretThroughTheClipboard) {
    New();
    Configure(1, [](QDialog& window) {
        QWidget& page = General(window);
        EXPECT_TRUE(Click(&page, IDC_KVB_CALCULATOR_KEY_ASIN));
        EXPECT_EQ(EditText(page, IDC_KVB_CALCULATOR_FORMULA), "asin(");
        // The inserted text is still on the clipboard after the press.
        EXPECT_EQ(Clipboard(), "asin(");
        // The press must give the focus back to the formula, so that the user can go on typing.
        EXPECT_EQ(window.focusWidget(), Control<QTextEdit>(page, IDC_KVB_CALCULATOR_FORMULA));
        EXPECT_TRUE(Click(&page, 1271)); // 0
        EXPECT_TRUE(Click(&page, 1252)); // )
        EXPECT_TRUE(Click(&page, 1246)); // x^2
        // "asin(", "0", ")" and "^2" come one after the other, which shows that the caret moves
        // behind each inserted text. The result is nine characters long.
        EXPECT_EQ(EditText(page, IDC_KVB_CALCULATOR_FORMULA), "asin(0)^2");
        // A selection is replaced.
        Select(page, 5, 6);
        EXPECT_TRUE(Click(&page, 1273)); // .
        EXPECT_EQ(EditText(page, IDC_KVB_CALCULATOR_FORMULA), "asin(.)^2");
        // Nine is the length of "asin(.)^2", so the whole formula is selected and the next key
        // replaces all of it.
        Select(page, 0, 9);
        EXPECT_TRUE(Click(&page, 1250)); // 10^x
        EXPECT_TRUE(Click(&page, IDC_KVB_CALCULATOR_KEY_ENTER));
        EXPECT_TRUE(Click(&page, 1267)); // 1
        // Enter adds two line feeds, so "10^", Enter and "1" give "10^\n\n1".
        EXPECT_EQ(EditText(page, IDC_KVB_CALCULATOR_FORMULA), "10^\n\n1");
        // Each press overwrites the clipboard, so it holds the last key's text and not the
        // formula.
        EXPECT_EQ(Clipboard(), "1");
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
}

TEST_F(CalculatorSheet, EveryKeyInsertsItsText) {
    New();
    Configure(1, [](QDialog& window) {
        QWidget& page = General(window);
        // Both functions have the same signature, so one loop can walk the two tables through
        // pointers to them.
        for (const auto keys : {&KVBCalculatorFunctionKeys, &KVBCalculatorNumericKeys}) {
            std::size_t count = 0;
            const KVBCalculatorKey* key = (*keys)(count);
            for (std::size_t i = 0; i < count; ++i) {
                SCOPED_TRACE(key[i].label);
                // Emptying the field first makes its content after the click the text of this one
                // key.
                SetText(page, IDC_KVB_CALCULATOR_FORMULA, "");
                EXPECT_EQ(Control<QPushButton>(page, key[i].id)->text().toStdString(), key[i].label);
                EXPECT_TRUE(Click(&page, key[i].id));
                // Enter is compared with the two line feeds the field shows, the other keys with
                // the text in their table entry.
                const std::string expected = key[i].id == IDC_KVB_CALCULATOR_KEY_ENTER ? "\n\n" : key[i].text;
                EXPECT_EQ(EditText(page, IDC_KVB_CALCULATOR_FORMULA), expected);
            }
        }
        EXPECT_TRUE(Click(&window, IDCANCEL));
    });
}

TEST_F(CalculatorSheet, OkStoresTheTextsAndCancelNothing) {
    New();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            QWidget& page = General(window);
                            SetText(page, IDC_KVB_CALCULATOR_FORMULA, "<%Amount%> * 2");
                            SetText(page, IDC_KVB_CALCULATOR_RESULT, "Total");
                            // This format is not in the offered list. setCurrentText takes such a
                            // text only when the box is editable, so the step also relies on that.
                            Control<QComboBox>(page, IDC_KVB_CALCULATOR_FORMAT)->setCurrentText("%.2f EUR");
                            EXPECT_TRUE(Click(&window, IDOK));
                        }),
              1);
    EXPECT_EQ(vlm::test::Items(Descriptor().Get()),
              (std::vector<std::u16string>{u"ResultFormat='%.2f EUR'", u"ResultVariable='Total'",
                                           u"CalcText='<%Amount%> * 2'"}));

    // Taken after the first OK, so it can be compared with the state after the cancelled second
    // sheet.
    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            QWidget& page = General(window);
                            EXPECT_EQ(EditText(page, IDC_KVB_CALCULATOR_FORMULA), "<%Amount%> * 2");
                            EXPECT_EQ(EditText(page, IDC_KVB_CALCULATOR_RESULT), "Total");
                            EXPECT_EQ(ComboText(page, IDC_KVB_CALCULATOR_FORMAT), "%.2f EUR");
                            // Without a change there would be nothing for Cancel to discard, and
                            // the comparison of the saved text would prove little.
                            SetText(page, IDC_KVB_CALCULATOR_FORMULA, "1");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

// The flags word 0 has bit zero clear. The sheet still opens and can be edited, but can only be
// left through Cancel.
TEST_F(CalculatorSheet, WithoutFlagBitZeroOkIsDisabled) {
    New();
    EXPECT_EQ(Configure(0,
                        [](QDialog& window) {
                            SetText(General(window), IDC_KVB_CALCULATOR_FORMULA, "1");
                            // OK belongs to the dialog and not to the page, so it is looked up on
                            // the window.
                            auto* ok = Control<QPushButton>(window, IDOK);
                            // A failed ASSERT leaves only the lambda, not the test, and needs the
                            // lambda to return void.
                            ASSERT_NE(ok, nullptr);
                            EXPECT_FALSE(ok->isEnabled());
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    // ResultVariable and CalcText appear only once OK has written them, so their absence shows
    // that nothing was stored.
    EXPECT_EQ(vlm::test::Items(Descriptor().Get()), (std::vector<std::u16string>{u"ResultFormat='%d'"}));
}

} // namespace calculator_sheet_test
