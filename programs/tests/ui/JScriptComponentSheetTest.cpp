// The JScript Component's sheet driven offscreen by a stand-in user: the code and the global variable
// list, blanks and empty rows dropped on OK, the variables menu of the code inserting "name.value",
// the groups of removed names going, and Cancel storing nothing.
#include "programs/JScriptComponent.h"
#include "programs/JScriptComponentConfig.h"

#include "framework/layers/DescriptorText.h"
#include "framework/ui/tests/FakeRule.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTabWidget>

#include <algorithm>

using vlm::ui::testing::Click;

namespace jscript_component_sheet_test {

// List and Code read the component itself and not the sheet, so they show what was really stored
// once Configure has returned.
class JScriptComponentSheet : public ComponentSheet<CKVBJScriptProcessor, IKVBProcessor> {
protected:
    static QWidget& General(QDialog& sheet) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(0), "General");
        return *tabs->widget(0);
    }
    std::string List() {
        ComPtr<IKVBProcessor> processor;
        EXPECT_EQ(QueryInterfaceTo(component.Get(), processor), S_OK);
        vlm::Bstr list;
        processor->get_CustomString(list.ReleaseAndGetAddressOf());
        // A null string counts as an empty list.
        return list.Get() ? KVBAnsiText(list.Get()) : std::string();
    }
    std::string Code() { return KVBDescriptorText(Descriptor().Get(), &IKVBComponent::get_String); }
};

// Row 0 of the grid is the header, so the variable names start at row 1. The stored list is edited
// so that one name stays, one is blanked out and one is new.
TEST_F(JScriptComponentSheet, OkStoresCodeAndTrimmedListAndRemovedNamesLoseTheirGroups) {
    New();
    ComPtr<IKVBProcessor> processor;
    ASSERT_EQ(QueryInterfaceTo(component.Get(), processor), S_OK);
    // The two names end in different line breaks, and both must be taken as the end of a row.
    processor->put_CustomString(vlm::Bstr(u"Total\r\nCount\n").Get());
    // A group is kept as a property whose key is the name between "KVB" and "Group", so Total has
    // KVBTotalGroup.
    vlm::test::PutProperty(Descriptor().Get(), u"KVBTotalGroup", vlm::Variant(std::u16string_view(u"Money")));
    vlm::test::PutProperty(Descriptor().Get(), u"KVBCountGroup",
                           vlm::Variant(std::u16string_view(u"Counters")));

    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "JScript Component");
        QWidget& page = General(window);
        EXPECT_EQ(modifier_sheets::Grid(page, IDC_KVB_JSCRIPT_VARIABLES).GetItemText(0, 0),
                  "Global Variables");
        // The empty row after the last name is where a new one can be typed.
        EXPECT_EQ(modifier_sheets::Rows(page, IDC_KVB_JSCRIPT_VARIABLES),
                  (std::vector<std::string>{"Total", "Count", ""}));
        vlm::ui::GridCtrl& grid = modifier_sheets::Grid(page, IDC_KVB_JSCRIPT_VARIABLES);
        // Row 2 holds Count. Only blanks remain, so the row is dropped on OK and Count is no
        // longer listed.
        grid.SetItemText(2, 0, "   ");
        // Row 3 is the empty last row; its text loses the blanks on both sides and is stored as
        // "Seen".
        grid.SetItemText(3, 0, "  Seen ");
        SetText(page, IDC_KVB_JSCRIPT_CODE, "Seen.value = Total.value + 1;");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // Total is untouched, the blanked row is gone and Seen follows, each name ended by one line
    // feed, whatever break the list had before.
    EXPECT_EQ(List(), "Total\nSeen\n");
    EXPECT_EQ(Code(), "Seen.value = Total.value + 1;");
    const std::vector<std::u16string> items = vlm::test::Items(Descriptor().Get());
    // Total is still listed, so its group must survive the OK that removes the other one.
    EXPECT_NE(std::find(items.begin(), items.end(), u"KVBTotalGroup='Money'"), items.end());
    // The key alone is searched for, so the group counts as present with any value, even an empty
    // one.
    for (const std::u16string& item : items)
        EXPECT_EQ(item.find(u"KVBCountGroup"), std::u16string::npos);

    const std::string saved = Saved();
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            QWidget& page = General(window);
                            EXPECT_EQ(EditText(page, IDC_KVB_JSCRIPT_CODE), "Seen.value = Total.value + 1;");
                            // The code is emptied so that Cancel has a change to discard.
                            SetText(page, IDC_KVB_JSCRIPT_CODE, "");
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), saved);
}

TEST_F(JScriptComponentSheet, TheCodesVariablesMenuInsertsTheValueExpression) {
    New();
    // The rule supplies the variable Subject that the menu is expected to offer.
    ComPtr<FakeRule> rule = MakeRule({{"Subject", std::nullopt}}, {});
    Configure(
        1,
        [](QDialog& window) {
            auto* edit = Control<QTextEdit>(General(window), IDC_KVB_JSCRIPT_CODE);
            // The recorder answers the popup menu in place of a user by returning the command to
            // run. It has to exist before the event is sent.
            vlm::ui::testing::MenuRecorder recorder([](const vlm::ui::PopupMenu& menu) {
                return vlm::ui::testing::CommandAt(menu, {"Variables", "Subject"});
            });
            // In a scrolling text field the viewport is the widget that receives the mouse's
            // events, so the click is sent there and not to the field.
            QWidget* area = edit->viewport();
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), area->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(area, &click);
            // Checked first, because without a menu the text below could not have come from it.
            ASSERT_EQ(recorder.menus.size(), 1u);
            EXPECT_EQ(edit->toPlainText().toStdString(), "Subject.value");
            EXPECT_TRUE(Click(&window, IDOK));
        },
        static_cast<IKVBRule*>(rule.Get()));
    EXPECT_EQ(Code(), "Subject.value");
}

} // namespace jscript_component_sheet_test
