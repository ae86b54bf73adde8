// The script-language components' sheet driven offscreen by a stand-in user: the grid and the code as
// stored, what OK stores (names without their blanks, empty rows dropped, groups following renames),
// that Cancel (or OK on a flags word other than 1) stores nothing and answers 2, and the Tcl page's plain
// code field.
#include "programs/ExternalScriptConfig.h"
#include "programs/ScriptLanguageComponents.h"

#include "framework/ui/tests/FakeRule.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiDriving.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTabWidget>
#include <QTextEdit>

using vlm::ui::testing::Click;

namespace script_language_sheet_test {

// One fixture serves several script languages: T names the component class and, through its
// scriptLanguage, the grid's control number. The base class depends on T, so its members need
// "this->" here; the tests, which use a concrete type, can leave it out.
template <class T> class ScriptSheet : public ComponentSheet<T, IKVBProcessor> {
protected:
    static QWidget& General(QDialog& sheet) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(0), "General");
        return *tabs->widget(0);
    }
    // The control is found as a Qt widget and then mapped to the window object that wraps it. The
    // cast gives null if that object is not a grid page.
    static CKVBGridPage& Grid(QWidget& page) {
        auto* grid = dynamic_cast<CKVBGridPage*>(
            vlm::ui::Window::FromWidget(vlm::ui::FindControl(&page, T::scriptLanguage.page.grid)));
        EXPECT_NE(grid, nullptr);
        return *grid;
    }
    // Starts at 1 because row 0 holds the column's title. The empty last row is included, so
    // expected lists end in "".
    static std::vector<std::string> Rows(CKVBGridPage& grid) {
        std::vector<std::string> rows;
        for (int row = 1; row < grid.GetRowCount(); ++row)
            rows.push_back(grid.GetItemText(row, 0));
        return rows;
    }
    ComPtr<IKVBProcessor> Processor() {
        ComPtr<IKVBProcessor> processor;
        QueryInterfaceTo(this->component.Get(), processor);
        return processor;
    }
    std::string CustomString() {
        vlm::Bstr text;
        Processor()->get_CustomString(text.ReleaseAndGetAddressOf());
        return KVBAnsiText(text.Get());
    }
    std::string Code() { return KVBDescriptorText(this->Descriptor().Get(), &IKVBComponent::get_String); }
    // Asks the component for the key and does not spell it out, so the tests do not depend on how
    // a name is turned into a property key.
    std::string Group(const char* name) {
        ComPtr<IKVBVariableSupport> variables;
        QueryInterfaceTo(this->component.Get(), variables);
        std::string key;
        variables->MakeGroupKey(name, &key);
        vlm::Bstr group;
        variables->GetStringProperty(key.c_str(), group.ReleaseAndGetAddressOf());
        return KVBAnsiText(group.Get());
    }
};

using PythonSheet = ScriptSheet<CKVBPytonScriptCode>;
using TclSheet = ScriptSheet<CKVBTclScriptCode>;

// The code is put into the descriptor before the sheet opens, and OK is pressed without an edit.
TEST_F(PythonSheet, ShowsTheStoredCodeAndAnEmptyListAsOneEmptyRow) {
    New();
    Descriptor()->put_String(vlm::Bstr(u"b.value = a.value").Get());
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Python Script Component");
        QWidget& page = General(window);
        EXPECT_EQ(Grid(page).GetItemText(0, 0), "Global Variables");
        // An empty list still gives one row, so that there is a place to type the first name.
        EXPECT_EQ(Rows(Grid(page)), std::vector<std::string>{""});
        // Masked, so that other state bits of the cell do not affect the check.
        EXPECT_EQ(Grid(page).GetItemState(1, 0) & KVB_CELL_VARIABLE, KVB_CELL_VARIABLE);
        EXPECT_EQ(EditText(page, 429), "b.value = a.value");
        // The Python field accepts rich text, unlike the Tcl field in the last test.
        EXPECT_TRUE(Control<QTextEdit>(page, 429)->acceptRichText());
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // The empty row shown in the grid is not stored as a name.
    EXPECT_EQ(CustomString(), "");
}

TEST_F(PythonSheet, OkStoresTrimmedNamesAndMovesGroupsWithThem) {
    New();
    Processor()->put_CustomString(vlm::Bstr(u"Old\nKept\n").Get());
    ComPtr<IKVBVariableSupport> variables;
    QueryInterfaceTo(component.Get(), variables);
    // Old needs a group before the sheet opens, otherwise its loss after the rename could not be
    // seen.
    variables->SetVariableGroup(vlm::Bstr(u"Old").Get(), vlm::Bstr(u"Orders").Get());
    const LONG flags = Configure(1, [](QDialog& window) {
        QWidget& page = General(window);
        EXPECT_EQ(Rows(Grid(page)), (std::vector<std::string>{"Old", "Kept", ""}));
        // Row 1 held Old. The new name is stored without its blanks, as "Renamed".
        Grid(page).SetItemText(1, 0, "  Renamed ");
        Grid(page).SetItemText(2, 0, "Kept");
        SetText(page, 429, "b.value = 1");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(CustomString(), "Renamed\nKept\n");
    EXPECT_EQ(Code(), "b.value = 1");
    EXPECT_EQ(Group("Old"), "") << "a name no longer listed loses its group";
}

// A refused OK keeps the sheet open, so several names can be tried in one Configure call before a
// valid one closes it.
TEST_F(PythonSheet, OkRefusesANameTheRuleScriptCannotHold) {
    New();
    // Has to exist before the sheet opens, so that the message boxes are recorded and do not wait
    // for a user.
    vlm::testing::MessageBoxRecorder boxes;
    const LONG flags = Configure(1, [&boxes](QDialog& window) {
        QWidget& page = General(window);
        // A hyphen, a blank inside the name, a quotation mark, and the name of an object built
        // into JScript.
        for (const char* name : {"order-no", "a b", "say\"hi", "Number"}) {
            SCOPED_TRACE(name);
            Grid(page).SetItemText(1, 0, name);
            Click(&window, IDOK);
            // The sheet being still visible is what shows that OK was refused.
            EXPECT_TRUE(window.isVisible());
            ASSERT_FALSE(boxes.Boxes().empty());
            // The message must quote the refused name. The last box is examined because earlier
            // ones stay in the list.
            EXPECT_NE(boxes.Boxes().back().text.find(std::string("\"") + name + "\""), std::string::npos)
                << boxes.Boxes().back().text;
        }
        // Blanks at the ends are removed and not refused, unlike the one inside "a b".
        Grid(page).SetItemText(1, 0, " order_no ");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // One box for each of the four refused names and none for the accepted one.
    EXPECT_EQ(boxes.Boxes().size(), 4u);
    EXPECT_EQ(CustomString(), "order_no\n");
}

TEST_F(PythonSheet, CancelOrOkOnAFlagsWordOtherThanOneStoresNothingAndAnswersTwo) {
    const struct {
        LONG entry;
        int button;
    } cases[] = {{1, IDCANCEL}, {3, IDOK}};
    // The value 3 has bit zero set like 1, yet OK must store nothing, so the whole word counts and
    // not that bit alone.
    for (const auto& [entry, button] : cases) {
        SCOPED_TRACE(entry);
        // A new component for each case keeps the first from influencing the second.
        New();
        Processor()->put_CustomString(vlm::Bstr(u"a\n").Get());
        Descriptor()->put_String(vlm::Bstr(u"x = 1").Get());
        const LONG flags = Configure(entry, [button](QDialog& window) {
            QWidget& page = General(window);
            // Both the list and the code are changed, so that a write of either one would be
            // noticed.
            Grid(page).SetItemText(1, 0, "changed");
            SetText(page, 429, "changed");
            EXPECT_TRUE(Click(&window, button));
        });
        // Both ways of storing nothing give the same answer, whatever word was passed in.
        EXPECT_EQ(flags, 2);
        EXPECT_EQ(CustomString(), "a\n");
        EXPECT_EQ(Code(), "x = 1");
    }
}

// The code field's variables menu inserts the expression of a variable's value, never a placeholder.
TEST_F(PythonSheet, TheCodeFieldInsertsAChosenVariableAsItsValue) {
    New();
    ComPtr<FakeRule> rule = MakeRule({{"Customer", std::nullopt}}, {});
    const LONG flags = Configure(
        1,
        [](QDialog& window) {
            // Chooses the entry Customer under Variables when the menu opens, so it must be in
            // place before the event is sent.
            vlm::ui::testing::MenuRecorder recorder([](const vlm::ui::PopupMenu& menu) {
                return vlm::ui::testing::CommandAt(menu, {"Variables", "Customer"});
            });
            // The event goes to the viewport, which is where a text field receives the mouse's
            // events.
            QWidget* code = Control<QTextEdit>(General(window), 429)->viewport();
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), code->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(code, &click);
            EXPECT_TRUE(Click(&window, IDOK));
        },
        static_cast<IKVBRule*>(rule.Get()));
    EXPECT_EQ(flags, 1);
    // The field was empty, so the stored code is the inserted expression alone, without the <% %>
    // marks used for placeholders.
    EXPECT_EQ(Code(), "Customer.value");
}

TEST_F(TclSheet, EditsTheCodeAsPlainText) {
    New();
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Tcl Script Component");
        QWidget& page = General(window);
        // Refusing rich text keeps formatting out of the code when text is pasted.
        EXPECT_FALSE(Control<QTextEdit>(page, 432)->acceptRichText());
        SetText(page, 432, "b -set value 1");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Code(), "b -set value 1");
}

} // namespace script_language_sheet_test
