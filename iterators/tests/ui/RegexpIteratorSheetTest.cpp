// The Regular Expression Iterator's sheet over an iterator loaded from its text form: the General page
// (source, method, expression, result variables, iteration variable and their groups) and the Advanced
// page (the flag word with its inverted "Dot not Match Newline").
#include "framework/ui/Resources.h"
#include "framework/ui/tests/FakeRule.h"
#include "iterators/RegexpIterator.h"
#include "iterators/RegexpIteratorAdvancedConfigDialog.h"
#include "iterators/RegexpIteratorConfigDialog.h"
#include "iterators/tests/ui/SheetTestSupport.h"
#include "platform/ui/VirtualKeys.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>

#include <map>

namespace regexp_iterator_sheet_test {

namespace {

using vlm::ui::testing::Click;
using vlm::ui::testing::CommandAt;
using vlm::ui::testing::MenuRecorder;

// The settings Make writes into an iterator's text form. The defaults already make a complete
// iterator, so a test sets just the fields it is about and leaves the rest alone.
struct Iterator {
    LONG source = 1;
    std::string sourceName;
    // One result variable per entry; the grid shows names[i] in row i + 1, because row 0 is the
    // heading.
    std::vector<std::string> names = {"Item", "Price"};
    std::string number = "N";
    LONG flags = 0;
    std::string expression = "^(\\w+) (\\d+)";
    // Lines copied as they are into the CustomProperties block, so a text value brings its own
    // quotes, as in "KVBItemGroup='Order'", while a number like "Method=1" has none.
    std::vector<std::string> customProperties = {"Method=1"};
};

// Fixture whose tests run one cycle: Make loads an iterator, Configure opens its sheet and hands
// it to a lambda acting as the user, and the stored settings are read back through the interfaces
// after the sheet has closed.
class RegexpIteratorSheet : public LoadedComponentSheet {
protected:
    // Assembles the text form line by line and loads it. The values go between the quotes
    // unescaped, so a name, number or expression given here must hold neither a single quote nor a
    // line break.
    ComPtr<IUnknown> Make(const Iterator& it) {
        std::vector<std::string> lines = {
            "component {F39B21C8-7225-4A8E-B8BF-EAACED26B972}",
            "{",
            " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}",
            " {",
            "  RenderTitle='Items'",
            "  ScriptName='RegexpIterator1'",
            "  Category=256",
            "  Flags=" + std::to_string(it.flags),
            "  String='" + it.expression + "'",
            "  InternalScriptName='RegexpIterator'",
            "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}",
            "  {",
        };
        for (const std::string& property : it.customProperties)
            lines.push_back("   " + property);
        lines.insert(lines.end(), {"  }", " }"});
        // A list of names is one property over several lines: each further name is quoted under
        // the first quote. "Item" and "Price" give " Name='Item'" and then six spaces followed by
        // 'Price'.
        for (std::size_t i = 0; i < it.names.size(); ++i)
            lines.push_back((i == 0 ? " Name='" : "      '") + it.names[i] + "'");
        // The loop writes nothing for an empty list, so the property is added here with an empty
        // text.
        if (it.names.empty())
            lines.push_back(" Name=''");
        lines.insert(lines.end(), {" Number='" + it.number + "'", " Source=" + std::to_string(it.source),
                                   " SourceName='" + it.sourceName + "'", " StringEnd=''", "}"});
        return Load(lines);
    }
    // Takes the page, not the sheet, since pages may share control ids: 214 has a help id on both
    // pages of this sheet. The widget is mapped back to its window object to reach the cell
    // interface.
    static CKVBGridPage& Grid(QWidget& page) {
        auto* grid = dynamic_cast<CKVBGridPage*>(
            vlm::ui::Window::FromWidget(vlm::ui::FindControl(&page, IDC_KVB_RXITER_RESULTS)));
        EXPECT_NE(grid, nullptr);
        return *grid;
    }
    // Row 0 is the heading and is left out; the empty row kept at the end for a new variable is
    // included, so two variables read as three rows.
    static std::vector<std::string> Rows(CKVBGridPage& grid) {
        std::vector<std::string> rows;
        for (int row = 1; row < grid.GetRowCount(); ++row)
            rows.push_back(grid.GetItemText(row, 0));
        return rows;
    }
    // Files the variable named in the iteration field, or of the grid's editor, into the top group
    // "Variables", which the menu offers without a rule.
    static void PlaceInVariables(QWidget& page, int button) {
        // Has to exist before the click, because the menu opens and is answered while the click is
        // still being handled.
        MenuRecorder menus([](const vlm::ui::PopupMenu& menu) {
            return CommandAt(menu, {"Variables", "<Place Here>"});
        });
        EXPECT_TRUE(Click(&page, button));
        EXPECT_EQ(menus.menus.size(), 1u);
    }

    // A member, so that the iterator's class stays available for as long as the fixture lives;
    // Make relies on it when it loads the component from text.
    ScopedClass iteratorClass = ScopedClass::Of<CKVBRegexpIterator>(CLSID_KVBRegexpIterator);
};

// Checks what both pages show first, then edits nearly every field and presses OK, so the values
// read back afterwards can only come from the edits or from the settings loaded.
TEST_F(RegexpIteratorSheet, ShowsTheSettingsAndStoresTheEditsOnOk) {
    Iterator it;
    // The bit behind box 213 on the Advanced page. It opens ticked, and the click on 204 later
    // adds 0x1, which makes the 0x1000001 expected at the end.
    it.flags = 0x1000000;
    const ComPtr<IUnknown> iterator = Make(it);
    const LONG flags = Configure(iterator.Get(), 1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Regular Expression Iterator");
        auto* tabs = window.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), "General");
        EXPECT_EQ(tabs->tabText(1), "Advanced");
        QWidget& general = PageOf(window, 0);
        EXPECT_EQ(Control<QComboBox>(general, IDC_KVB_RXITER_SOURCE)->currentText(), "Body");
        // The name field is usable only with a source that needs a name; the choice of position 11
        // below enables it.
        EXPECT_FALSE(Enabled(general, IDC_KVB_RXITER_SOURCE_NAME));
        EXPECT_EQ(Control<QComboBox>(general, IDC_KVB_RXITER_METHOD)->currentText(),
                  "Regular Expression Search");
        EXPECT_EQ(Control<QTextEdit>(general, IDC_KVB_RXITER_EXPRESSION)->toPlainText(), "^(\\w+) (\\d+)");
        CKVBGridPage& grid = Grid(general);
        EXPECT_EQ(grid.GetItemText(0, 0), "Result Variables");
        EXPECT_EQ(Rows(grid), (std::vector<std::string>{"Item", "Price", ""}));
        for (int row = 1; row < grid.GetRowCount(); ++row)
            EXPECT_EQ(grid.GetItemState(row, 0) & KVB_CELL_VARIABLE, KVB_CELL_VARIABLE) << row;
        EXPECT_EQ(Control<QLineEdit>(general, IDC_KVB_RXITER_NUMBER)->text(), "N");

        // A list position, not a source number: position 11 is stored as source 7, "Custom
        // Variable".
        Select(general, IDC_KVB_RXITER_SOURCE, 11);
        EXPECT_TRUE(Enabled(general, IDC_KVB_RXITER_SOURCE_NAME));
        // With "Custom Variable" the name is reduced to an identifier when stored, so "line text"
        // comes back as "linetext".
        Control<QTextEdit>(general, IDC_KVB_RXITER_SOURCE_NAME)->setPlainText("line text");
        Select(general, IDC_KVB_RXITER_METHOD, 0);
        Control<QTextEdit>(general, IDC_KVB_RXITER_EXPRESSION)->setPlainText("(a)|(b)");
        // Fills the empty last row. The blanks around the name are dropped on storing, which
        // leaves "Total".
        grid.SetItemText(3, 0, " Total ");
        // Adds an empty last row again; it must not turn up as a variable, and the stored names do
        // end with "Total".
        grid.InsertRow("");
        Control<QLineEdit>(general, IDC_KVB_RXITER_NUMBER)->setText("Row No");

        QWidget& advanced = PageOf(window, 1);
        EXPECT_TRUE(Checked(advanced, 213));
        EXPECT_TRUE(Click(&advanced, 204));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // The word passed in comes back unchanged after OK, whereas a cancelled sheet answers 0.
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_Name), "Item\nPrice\nTotal\n");
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_Number), "RowNo");
    EXPECT_EQ(SourceOf(iterator.Get()), 7);
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_SourceName), "linetext");
    EXPECT_EQ(vlm::test::Text(DescriptorOf<IKVBIterator>(iterator.Get()).Get(), &IKVBComponent::get_String),
              u"(a)|(b)");
    EXPECT_EQ(FlagsOf(iterator.Get()), 0x1000001);
    EXPECT_EQ(Properties(iterator.Get()), (std::vector<std::u16string>{u"Method=0"}));
    EXPECT_TRUE(KeepsSize("RegexpIterator"));
}

// The Advanced page: each box's bit both ways, the tick of "Dot not Match Newline" meaning the bit is
// clear, and every bit the page does not show kept.
TEST_F(RegexpIteratorSheet, TheAdvancedPageEditsOnlyItsBits) {
    // Box ids with their bits. The map is walked in ascending id order, so the ticked lists in the
    // cases must be ascending too.
    const std::map<int, LONG> boxes = {{204, 0x1},       {205, 0x2},      {206, 0x4},  {207, 0x8},
                                       {208, 0x10},      {209, 0x20},     {210, 0x40}, {211, 0x80},
                                       {213, 0x1000000}, {214, 0x2000000}};
    // The word loaded, the boxes clicked, the boxes ticked before those clicks, and the word after
    // OK. In the sixth case the word is 0x130000FF: 208 is unticked because its bit 0x10 is set,
    // clicking 204 and 214 clears 0x1 and 0x2000000, and 0x110000FE remains with the unshown
    // 0x10000000 intact.
    const struct Case {
        LONG flags;
        std::vector<int> clicks;
        std::vector<int> ticked;
        LONG stored;
    } cases[] = {
        {0, {}, {208}, 0},
        {0, {208}, {208}, 0x10},
        {0x10, {}, {}, 0x10},
        {0x10, {208}, {}, 0},
        {0x20000000, {213}, {208}, 0x21000000},
        {0x10000000 | 0x3000000 | 0xFF,
         {204, 214},
         {204, 205, 206, 207, 209, 210, 211, 213, 214},
         0x110000FE},
        {static_cast<LONG>(0xC0FFFF00), {}, {208}, static_cast<LONG>(0xC0FFFF00)},
    };
    for (const Case& c : cases) {
        Iterator it;
        it.flags = c.flags;
        const ComPtr<IUnknown> iterator = Make(it);
        std::vector<int> ticked;
        Configure(iterator.Get(), 1, [&](QDialog& window) {
            QWidget& advanced = PageOf(window, 1);
            // The ticks are gathered before any click, so they show how the loaded word was read.
            for (const auto& [id, bit] : boxes)
                if (Checked(advanced, id))
                    ticked.push_back(id);
            for (const int id : c.clicks)
                EXPECT_TRUE(Click(&advanced, id)) << id;
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(ticked, c.ticked) << std::hex << c.flags;
        EXPECT_EQ(FlagsOf(iterator.Get()), c.stored) << std::hex << c.flags;
    }

    // A sheet closed before Advanced was shown stores the word as it was.
    Iterator it;
    // PageOf is not called for the Advanced page here, so it is never brought up. Were the word
    // rebuilt from unfilled, unticked boxes, the low bits would be lost and only the inverted 0x10
    // set, giving 0x20000010.
    it.flags = 0x200000FF;
    const ComPtr<IUnknown> iterator = Make(it);
    Configure(iterator.Get(), 1, [](QDialog& window) { EXPECT_TRUE(Click(&window, IDOK)); });
    EXPECT_EQ(FlagsOf(iterator.Get()), 0x200000FF);
}

// Methods and sources without an entry show none and are kept; a missing "Method" opens as Match and
// is created as 0.
TEST_F(RegexpIteratorSheet, UnknownMethodsAndSourcesShowNoEntryAndAreKept) {
    // Position -1 is a combo box without a selection. Source 13 does have an entry, at position 9,
    // which shows again that positions and source numbers differ.
    const struct Case {
        std::vector<std::string> customProperties;
        LONG source;
        int methodShown;
        int sourceShown;
        std::vector<std::u16string> stored;
    } cases[] = {
        {{}, 8, 0, -1, {u"Method=0"}},
        {{"Method=7"}, 9, -1, -1, {u"Method=7"}},
        {{"Method=-1"}, 14, -1, -1, {u"Method=-1"}},
        {{"Method=1"}, 13, 1, 9, {u"Method=1"}},
    };
    for (const Case& c : cases) {
        Iterator it;
        it.customProperties = c.customProperties;
        it.source = c.source;
        const ComPtr<IUnknown> iterator = Make(it);
        // -2 is neither a position nor the -1 of an empty selection, so a sheet whose driver did
        // not run cannot pass.
        int method = -2, source = -2;
        Configure(iterator.Get(), 1, [&](QDialog& window) {
            QWidget& general = PageOf(window, 0);
            method = Control<QComboBox>(general, IDC_KVB_RXITER_METHOD)->currentIndex();
            source = Control<QComboBox>(general, IDC_KVB_RXITER_SOURCE)->currentIndex();
            // OK is pressed with nothing chosen, so an empty selection must not be written over
            // the stored number.
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(method, c.methodShown) << c.source;
        EXPECT_EQ(source, c.sourceShown) << c.source;
        EXPECT_EQ(SourceOf(iterator.Get()), c.source);
        EXPECT_EQ(Properties(iterator.Get()), c.stored) << c.source;
    }
}

// The groups of the variables follow them: a group chosen on the page is stored, a renamed variable
// takes its group along, a removed one loses it, and one the page leaves alone keeps it.
TEST_F(RegexpIteratorSheet, VariableGroupsFollowTheVariables) {
    // A variable's group is kept in a custom property named after it: KVB, the variable's name,
    // then Group. Renaming or removing a variable therefore has to change the property's name or
    // drop it.
    Iterator it;
    it.names = {"Item", "Price", "Tax"};
    it.number = "N";
    it.customProperties = {"Method=1", "KVBItemGroup='Order'", "KVBPriceGroup='Money'", "KVBTaxGroup='Money'",
                           "KVBNGroup='Counters'"};
    const ComPtr<IUnknown> iterator = Make(it);
    Configure(iterator.Get(), 1, [](QDialog& window) {
        QWidget& general = PageOf(window, 0);
        CKVBGridPage& grid = Grid(general);
        grid.SetItemText(1, 0, "Article"); // renamed
        // Emptying the cell leaves the row in place, so the new variable below is still row 4.
        grid.SetItemText(3, 0, "");        // removed
        grid.SetItemText(4, 0, "Discount");
        grid.InsertRow("");
        // The new row is filed with the grid's own group menu.
        grid.SetFocusCell(4, 0);
        // The group button belongs to the in-place editor, so the cell must be in editing before
        // the button can be looked up.
        grid.EditCell(4, 0, vlm::ui::VK_RETURN);
        QWidget* button = nullptr;
        for (QWidget* child : grid.GetWidget()->findChildren<QWidget*>())
            if (vlm::ui::ControlId(child) == IDC_KVB_INPLACE_BUTTON)
                button = child;
        ASSERT_NE(button, nullptr);
        {
            // The recorder is confined to this block and answers only the menu of the grid's
            // button.
            MenuRecorder menus([](const vlm::ui::PopupMenu& menu) {
                return CommandAt(menu, {"Variables", "<Place Here>"});
            });
            qobject_cast<QAbstractButton*>(button)->click();
            EXPECT_EQ(menus.menus.size(), 1u);
        }
        grid.EndEditing();
        // Renames the iteration variable from N, so the group 'Counters' moves to KVBCountGroup.
        Control<QLineEdit>(general, IDC_KVB_RXITER_NUMBER)->setText("Count");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_Name), "Article\nPrice\nDiscount\n");
    // The order counts in this comparison: the untouched Price entry keeps its place ahead of the
    // entries for the renamed and new variables, and no entry for Tax is left.
    EXPECT_EQ(Properties(iterator.Get()),
              (std::vector<std::u16string>{u"Method=1", u"KVBPriceGroup='Money'", u"KVBArticleGroup='Order'",
                                           u"KVBDiscountGroup='Variables'", u"KVBCountGroup='Counters'"}));

    // The "Group" button files the iteration variable; a variable emptied loses its group.
    Configure(iterator.Get(), 1, [](QDialog& window) {
        // This second sheet works on what the first one stored: the rows are now Article, Price
        // and Discount, and the iteration variable is Count.
        QWidget& general = PageOf(window, 0);
        Control<QLineEdit>(general, IDC_KVB_RXITER_NUMBER)->setText("Row");
        // Filed after the rename, so the group chosen here replaces the 'Counters' that Row would
        // otherwise take over from Count.
        PlaceInVariables(general, IDC_KVB_RXITER_GROUP);
        // Row 3 is Discount now, since Tax was not stored and the rows moved up.
        Grid(general).SetItemText(3, 0, "");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(Properties(iterator.Get()),
              (std::vector<std::u16string>{u"Method=1", u"KVBPriceGroup='Money'", u"KVBArticleGroup='Order'",
                                           u"KVBRowGroup='Variables'"}));
}

// The source name offers the rule's variables, as bare names, only for "Custom Variable".
TEST_F(RegexpIteratorSheet, TheSourceNameOffersVariablesOnlyForACustomVariable) {
    ComPtr<FakeRule> rule = MakeRule({{"Customer", std::nullopt}}, {{{"OrderId", std::nullopt}}});
    // Source 6 is the counterpart: the same rule and the same click, but OrderId must be missing
    // from the menu and the name must stay empty.
    for (const LONG source : {6, 7}) {
        Iterator it;
        it.source = source;
        const ComPtr<IUnknown> iterator = Make(it);
        std::vector<std::vector<std::string>> menus;
        Configure(
            iterator.Get(), 1,
            [&](QDialog& window) {
                MenuRecorder recorder([](const vlm::ui::PopupMenu& menu) {
                    return CommandAt(menu, {"Variables", "OrderId"});
                });
                // The event goes to the viewport, the widget inside a QTextEdit that receives
                // mouse input. sendEvent returns after the event is handled, so the menu has been
                // recorded by the next line.
                QWidget* name = Control<QTextEdit>(PageOf(window, 0), IDC_KVB_RXITER_SOURCE_NAME)->viewport();
                QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                        name->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(name, &click);
                // Copied out because the recorder ends with this lambda, while the checks run
                // after the sheet has closed.
                menus = recorder.menus;
                EXPECT_TRUE(Click(&window, IDOK));
            },
            static_cast<IKVBRule*>(rule.Get()));
        ASSERT_EQ(menus.size(), 1u);
        // Flattens the whole menu into one text, so OrderId is found at whatever depth it is
        // listed.
        const std::string menu = testing::PrintToString(menus[0]);
        EXPECT_EQ(menu.find("OrderId") != std::string::npos, source == 7) << menu;
        EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_SourceName), source == 7 ? "OrderId" : "")
            << source;
    }
}

TEST_F(RegexpIteratorSheet, CancelAndAReadOnlySheetChangeNothing) {
    Iterator it;
    it.customProperties = {"Method=1", "KVBItemGroup='Order'"};
    const ComPtr<IUnknown> iterator = Make(it);
    // The complete text form, so a change to any saved setting would show, including those the
    // edits do not touch.
    const std::string before = Saved(iterator.Get());
    // Changes the source, method, a variable, the iteration variable, its group and a flag bit,
    // but leaves closing the sheet to the caller, as the two runs end differently.
    const auto edit = [](QDialog& window) {
        QWidget& general = PageOf(window, 0);
        Select(general, IDC_KVB_RXITER_SOURCE, 0);
        Select(general, IDC_KVB_RXITER_METHOD, 0);
        Grid(general).SetItemText(1, 0, "Other");
        Control<QLineEdit>(general, IDC_KVB_RXITER_NUMBER)->setText("M");
        PlaceInVariables(general, IDC_KVB_RXITER_GROUP);
        EXPECT_TRUE(Click(&PageOf(window, 1), 208));
    };
    EXPECT_EQ(Configure(iterator.Get(), 1,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    // Flags 0 opens the sheet read-only. OK cannot be clicked then, so the driver has to end the
    // sheet with reject.
    EXPECT_EQ(Configure(iterator.Get(), 0,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_FALSE(Click(&window, IDOK));
                            window.reject();
                        }),
              0);
    // One comparison covers both runs, as they use the same iterator and neither may leave a
    // trace.
    EXPECT_EQ(Saved(iterator.Get()), before);
}

TEST_F(RegexpIteratorSheet, ControlsCarryTheirHelpIds) {
    // The help maps are read from dialogs that are never opened. A map is a run of pairs, control
    // id then help id, ended by a control id of 0.
    CKVBRegexpIteratorConfigDialog general;
    std::map<DWORD, DWORD> ids;
    for (const DWORD* map = general.GetHelpIdMap(); map[0] != 0; map += 2)
        ids[map[0]] = map[1];
    // A help id is 0x80000000 with the dialog number in the upper word and the control id in the
    // lower. For control 536, or 0x218, in dialog 1043, or 0x413, that gives 0x84130218.
    EXPECT_EQ(ids, (std::map<DWORD, DWORD>{{536, 0x84130218},
                                           {537, 0x84130219},
                                           {214, 0x841300D6},
                                           {230, 0x841300E6},
                                           {279, 0x84130117},
                                           {231, 0x841300E7},
                                           {1129, 0x84130469}}));
    EXPECT_STREQ(general.GetHelpPage(), "html/RegexpIterator.htm");

    CKVBRegexpIteratorAdvancedConfigDialog advanced;
    // Emptied before reuse, since the General entries would otherwise stay in the comparison; 214
    // occurs on both pages with different help ids.
    ids.clear();
    for (const DWORD* map = advanced.GetHelpIdMap(); map[0] != 0; map += 2)
        ids[map[0]] = map[1];
    std::map<DWORD, DWORD> expected;
    // Controls 204 to 212 carry the help ids of dialog 0x1D50, so 204, or 0xCC, becomes
    // 0x9D5000CC. Only 213 and 214 have ids of dialog 0x414.
    for (DWORD id = 204; id <= 212; ++id)
        expected[id] = 0x9D500000 | id;
    expected[213] = 0x841400D5;
    expected[214] = 0x841400D6;
    EXPECT_EQ(ids, expected);
    EXPECT_STREQ(advanced.GetHelpPage(), "html/RegexpIterator.htm");
}

} // namespace

} // namespace regexp_iterator_sheet_test
