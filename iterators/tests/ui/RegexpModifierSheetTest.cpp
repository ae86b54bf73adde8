/*
 * Drives the two-page settings sheet of the regular expression modifier as a user would and checks
 * what reaches the component behind it. Most tests load a component from stored settings, hand
 * Configure a lambda that works the controls and ends the dialog, and compare the component's
 * values once Configure has returned. The flag word ties the pages together: its low four bits
 * hold the action, 0x10 is ProcessAll, and the advanced word is merged in above them. The method
 * and the advanced word are also kept as named properties.
 */
#include "framework/ui/tests/FakeRule.h"
#include "iterators/RegexpModifier.h"
#include "iterators/RegexpModifierConfig.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QToolBar>

#include <utility>

namespace regexp_modifier_sheet_test {

using namespace modifier_sheets;
using vlm::ui::testing::Click;
using vlm::ui::testing::MenuRecorder;

namespace {

class RegexpModifierSheet : public ModifierSheet<CKVBRegexpModifier, CLSID_KVBRegexpModifier> {
protected:
    RegexpModifierSheet() : ModifierSheet("RegexpModifier") {}
};

// Edits both pages in one pass, so a control tied to the wrong setting shows up as a wrong stored
// value. The loaded word 0x1000012 is action 2, ProcessAll 0x10 and the ignore-case bit 0x1000000;
// AdvancedFlags 17825792 is 0x1100000, ignore case plus the dot bit 0x100000.
TEST_F(RegexpModifierSheet, ShowsTheSettingsAndWritesThemBackExactlyOnOk) {
    Load(Stored()
             .Flags(0x1000012)
             .String(R"((\d+)-(\d+))")
             .Properties({"Method=1", "AdvancedFlags=17825792"})
             .Source(6)
             .SourceName("X-Order")
             .EndText("a\r\n<%Id%>"));
    // The 1 lets the sheet store its settings. It comes back as 1 after OK and as 0 when the sheet
    // is cancelled.
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Regular Expression Modifier");
        EXPECT_EQ(Tabs(window), (std::vector<std::string>{"General", "Advanced"}));
        auto* sources = Control<QComboBox>(window, IDC_KVB_RXMOD_SOURCE);
        ASSERT_EQ(sources->count(), 12);
        EXPECT_EQ(sources->itemText(2), "Text Body");
        EXPECT_EQ(sources->itemText(11), "Custom Variable");
        // List positions differ from stored sources: stored 6 shows at position 8, and position
        // 11, chosen below, is stored as 7.
        EXPECT_EQ(Selected(window, IDC_KVB_RXMOD_SOURCE), 8);
        EXPECT_EQ(Text(window, IDC_KVB_RXMOD_SOURCE_NAME), "X-Order");
        EXPECT_EQ(Control<QComboBox>(window, IDC_KVB_RXMOD_METHOD)->itemText(1), "Regular Expression Match");
        EXPECT_EQ(Selected(window, IDC_KVB_RXMOD_METHOD), 1);
        EXPECT_EQ(Text(window, IDC_KVB_RXMOD_EXPRESSION), R"((\d+)-(\d+))");
        EXPECT_EQ(Control<QComboBox>(window, IDC_KVB_RXMOD_ACTION)->itemText(3), "Insert Text After Results");
        EXPECT_EQ(Selected(window, IDC_KVB_RXMOD_ACTION), 2);
        // The text splits at its line break into two rows, and the grid adds an empty last one for
        // a new entry.
        EXPECT_EQ(Rows(window, IDC_KVB_RXMOD_NEW_TEXTS), (std::vector<std::string>{"a", "<%Id%>", ""}));
        // Row 0 is the heading, so data starts at row 1: the writes to rows 1 to 3 below replace
        // both loaded texts and fill the empty last row.
        EXPECT_EQ(Grid(window, IDC_KVB_RXMOD_NEW_TEXTS).GetItemText(0, 0), "New Text Strings");
        EXPECT_TRUE(Checked(window, IDC_KVB_RXMOD_PROCESS_ALL));
        EXPECT_FALSE(Control<QLabel>(window, IDC_KVB_RXMOD_SOURCE_LABEL)->text().isEmpty());

        Select(window, IDC_KVB_RXMOD_SOURCE, 11);
        SetText(window, IDC_KVB_RXMOD_SOURCE_NAME, "order id!");
        Select(window, IDC_KVB_RXMOD_METHOD, 0);
        SetText(window, IDC_KVB_RXMOD_EXPRESSION, "(<%Sep%>)x");
        Select(window, IDC_KVB_RXMOD_ACTION, 3);
        vlm::ui::GridCtrl& grid = Grid(window, IDC_KVB_RXMOD_NEW_TEXTS);
        grid.SetItemText(1, 0, " = ");
        grid.SetItemText(2, 0, "");
        grid.SetItemText(3, 0, QString::fromUtf8("Größe").toStdString());
        EXPECT_TRUE(Click(&window, IDC_KVB_RXMOD_PROCESS_ALL));
        QWidget& advanced = ShowPage(window, 1);
        EXPECT_TRUE(Checked(advanced, IDC_KVB_RXMOD_IGNORE_CASE));
        EXPECT_FALSE(Checked(advanced, IDC_KVB_RXMOD_DOT_NOT_NEWLINE)) << "the dot matches newlines";
        // Adds 0x80000, which turns 0x1100000 into 0x1180000, or 18350080 in the decimal form of
        // the property.
        EXPECT_TRUE(Click(&advanced, IDC_KVB_RXMOD_NOT_EOW));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Source(), 7);
    EXPECT_EQ(SourceName(), "orderid") << "a variable name goes into the rule's script";
    EXPECT_EQ(String(), "(<%Sep%>)x");
    // Each row that is kept ends in a line feed, the last one included, and the blanks around the
    // equals sign survive.
    EXPECT_EQ(EndText(), " = \nGröße\n") << "rows as typed, the empty one dropped";
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Method=0", u"AdvancedFlags=18350080"}));
    EXPECT_EQ(Flags(), 0x3 | 0x1180000) << "the General page's word with the Advanced page's";
    EXPECT_TRUE(RememberedSize());
}

// The Advanced page shows each bit as its box ("Dot not Match Newline" inverted) and rebuilds the word
// from the boxes alone; Flags always carries the advanced word, also when the page was never shown.
TEST_F(RegexpModifierSheet, TheAdvancedPageRebuildsItsWordAndFlagsCarriesIt) {
    // A word of 0 ticks only the inverted dot box, and 1048576 is 0x100000, which leaves all boxes
    // empty. From -1 the ten box bits make 0x3FF0000, and the click on MATCH_ANY takes off
    // 0x400000, leaving 0x3BF0000. The last two rows load 0x30010000: no box stands for
    // 0x30000000, so those bits survive while the page stays unshown and are lost once it was
    // shown.
    const struct Case {
        const char* properties; // stored AdvancedFlags, or none
        bool showAdvanced;
        std::vector<int> clicks;
        std::vector<int> ticked; // boxes ticked when shown
        LONG advanced;           // stored after OK
    } cases[] = {
        {nullptr, true, {}, {IDC_KVB_RXMOD_DOT_NOT_NEWLINE}, 0},
        {nullptr, true, {IDC_KVB_RXMOD_DOT_NOT_NEWLINE}, {IDC_KVB_RXMOD_DOT_NOT_NEWLINE}, 0x100000},
        {nullptr, false, {}, {}, 0},
        {"AdvancedFlags=1048576", true, {}, {}, 0x100000},
        {"AdvancedFlags=1048576", true, {IDC_KVB_RXMOD_DOT_NOT_NEWLINE}, {}, 0},
        {"AdvancedFlags=-1",
         true,
         {IDC_KVB_RXMOD_MATCH_ANY},
         {IDC_KVB_RXMOD_NOT_BOL, IDC_KVB_RXMOD_NOT_EOL, IDC_KVB_RXMOD_NOT_BOW, IDC_KVB_RXMOD_NOT_EOW,
          IDC_KVB_RXMOD_DOT_NOT_NULL, IDC_KVB_RXMOD_MATCH_ANY, IDC_KVB_RXMOD_MATCH_PARTIAL,
          IDC_KVB_RXMOD_IGNORE_CASE, IDC_KVB_RXMOD_LOCALE_COLLATE},
         0x3BF0000},
        {"AdvancedFlags=805371904", false, {}, {}, 0x30010000},
        {"AdvancedFlags=805371904",
         true,
         {},
         {IDC_KVB_RXMOD_NOT_BOL, IDC_KVB_RXMOD_DOT_NOT_NEWLINE},
         0x10000},
    };
    // The ticked lists in the table must follow this order, since the vectors are compared element
    // by element.
    const int boxes[] = {IDC_KVB_RXMOD_NOT_BOL,         IDC_KVB_RXMOD_NOT_EOL,
                         IDC_KVB_RXMOD_NOT_BOW,         IDC_KVB_RXMOD_NOT_EOW,
                         IDC_KVB_RXMOD_DOT_NOT_NEWLINE, IDC_KVB_RXMOD_DOT_NOT_NULL,
                         IDC_KVB_RXMOD_MATCH_ANY,       IDC_KVB_RXMOD_MATCH_PARTIAL,
                         IDC_KVB_RXMOD_IGNORE_CASE,     IDC_KVB_RXMOD_LOCALE_COLLATE};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.properties ? c.properties : "no word") + (c.showAdvanced ? " shown" : ""));
        // Besides action 1 and ProcessAll, bits 8 to 30 are set, so anything left over from the
        // old word would show in the result.
        Stored stored = Stored().Flags(0x7FFFFF11).String("(a)");
        stored.properties = {"Method=0"};
        // With a null entry the property is absent from the loaded text, yet OK is still expected
        // to write it.
        if (c.properties)
            stored.properties.push_back(c.properties);
        Load(stored);
        std::vector<int> ticked;
        Configure(1, [&](QDialog& window) {
            if (c.showAdvanced) {
                QWidget& advanced = ShowPage(window, 1);
                for (const int id : boxes)
                    if (Checked(advanced, id))
                        ticked.push_back(id);
                // The clicks come after the scan, so ticked holds the state as loaded.
                for (const int id : c.clicks)
                    EXPECT_TRUE(Click(&advanced, id)) << id;
            }
            Click(&window, IDOK);
        });
        EXPECT_EQ(ticked, c.ticked);
        EXPECT_EQ(Items(),
                  (std::vector<std::u16string>{
                      u"Method=0", u"AdvancedFlags=" + vlm::test::Shown(*vlm::Variant(c.advanced))}));
        // The old high bits are replaced, not merged: the word kept at 0x30010000 gives
        // 0x30010011.
        EXPECT_EQ(Flags(), 0x11 | c.advanced) << "bits 5-15 dropped, the action and ProcessAll kept";
    }
}

// The name edit and the grid follow the source and the action as the user changes them.
TEST_F(RegexpModifierSheet, TheNameEditAndTheGridFollowSourceAndAction) {
    // Both numbers are list positions. Sources 8 and 11 enable the name, actions 1 to 3 the grid;
    // the rows mix them so that neither control can follow the wrong list unnoticed.
    const struct Case {
        int source;
        int action;
        bool name, grid;
    } cases[] = {
        {0, 0, false, false}, {8, 0, true, false}, {11, 1, true, true},
        {10, 2, false, true}, {9, 3, false, true},
    };
    for (const Case& c : cases) {
        // Stored source 6 and action 2 open the sheet with both controls enabled, so a row
        // expecting false proves that the selection switched them off.
        Load(Stored().Flags(2).Source(6));
        bool name = false, grid = false, toolbar = false;
        Configure(1, [&](QDialog& window) {
            EXPECT_TRUE(Enabled(window, IDC_KVB_RXMOD_SOURCE_NAME));
            EXPECT_TRUE(Enabled(window, IDC_KVB_RXMOD_NEW_TEXTS));
            Select(window, IDC_KVB_RXMOD_SOURCE, c.source);
            Select(window, IDC_KVB_RXMOD_ACTION, c.action);
            name = Enabled(window, IDC_KVB_RXMOD_SOURCE_NAME);
            grid = Enabled(window, IDC_KVB_RXMOD_NEW_TEXTS);
            toolbar = window.findChild<QToolBar*>()->isEnabled();
            window.reject();
        });
        EXPECT_EQ(name, c.name) << c.source;
        EXPECT_EQ(grid, c.grid) << c.action;
        EXPECT_EQ(toolbar, c.grid) << c.action;
    }
}

// The name box offers the rule's variables, as bare names, only for "Custom Variable"; the expression
// takes them as placeholders.
TEST_F(RegexpModifierSheet, TheEditsInsertVariablesInTheirForm) {
    ComPtr<FakeRule> rule = MakeRule({{"Customer", std::nullopt}}, {{{"OrderId", std::nullopt}}});
    // The menu of a right click on the edit id, answered with the variable OrderId.
    const auto pickOrderId = [](QDialog& window, int id) {
        // The recorder must exist before the event is sent, because it picks the command while the
        // menu is being handled.
        MenuRecorder recorder([](const vlm::ui::PopupMenu& menu) {
            return vlm::ui::testing::CommandAt(menu, {"Variables", "OrderId"});
        });
        // A QTextEdit gets its context menu events through its viewport, so the click goes there,
        // with the same point in local and global coordinates.
        QWidget* edit = Control<QTextEdit>(window, id)->viewport();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
        // sendEvent returns only after the event was handled, so the recorded menus are complete
        // when they are printed.
        QApplication::sendEvent(edit, &click);
        return testing::PrintToString(recorder.menus);
    };
    for (const LONG source : {6, 7}) {
        Load(Stored().Flags(2).Source(source));
        std::string nameMenu;
        Configure(
            1,
            [&](QDialog& window) {
                nameMenu = pickOrderId(window, IDC_KVB_RXMOD_SOURCE_NAME);
                pickOrderId(window, IDC_KVB_RXMOD_EXPRESSION);
                Click(&window, IDOK);
            },
            static_cast<IKVBRule*>(rule.Get()));
        EXPECT_EQ(nameMenu.find("OrderId") != std::string::npos, source == 7) << nameMenu;
        // Source 7 stores the bare name; with 6 there is no such entry to pick and the name stays
        // empty.
        EXPECT_EQ(SourceName(), source == 7 ? "OrderId" : "") << source;
        EXPECT_EQ(String(), "<%OrderId%>");
    }
}

// Values the page never writes show no selection; OK without a new choice keeps them.
TEST_F(RegexpModifierSheet, ValuesWithoutAnItemShowNoSelectionAndStay) {
    // None of these sources has a list entry. They are combined with methods and actions that do
    // or don't have one: 0x15 is action 5 with ProcessAll, 0x1F action 15 with ProcessAll.
    const struct Case {
        LONG source;
        LONG method;
        LONG flags;
    } cases[] = {{8, 0, 0}, {9, 2, 0x15}, {14, -1, 0x1F}, {-3, 7, 4}, {0x7FFFFFFF, 1, 0xA}};
    for (const Case& c : cases) {
        Load(Stored()
                 .Flags(c.flags)
                 .Properties({"Method=" + std::to_string(c.method), "AdvancedFlags=0"})
                 .Source(c.source)
                 .SourceName("kept name"));
        int source = 0, method = 0, action = 0;
        Configure(1, [&](QDialog& window) {
            source = Selected(window, IDC_KVB_RXMOD_SOURCE);
            method = Selected(window, IDC_KVB_RXMOD_METHOD);
            action = Selected(window, IDC_KVB_RXMOD_ACTION);
            Click(&window, IDOK);
        });
        EXPECT_EQ(source, -1) << c.source;
        EXPECT_EQ(method, c.method == 0 || c.method == 1 ? c.method : -1) << c.method;
        // Only the low four bits choose the action, and only 0 to 3 have an item: 0x15 gives 5 and
        // shows none, 0 shows the first.
        EXPECT_EQ(action, (c.flags & 0xF) < 4 ? c.flags & 0xF : -1) << c.flags;
        EXPECT_EQ(Source(), c.source);
        // The blank survives because a name is reduced to an identifier only for source 7.
        EXPECT_EQ(SourceName(), "kept name");
        EXPECT_EQ(Items()[0], u"Method=" + vlm::test::Shown(*vlm::Variant(c.method)));
        EXPECT_EQ(Flags(), c.flags);
    }
}

// Cancel, closing the window and a sheet without OK leave the component text as it was; only the two
// option words are created with 0 when missing.
TEST_F(RegexpModifierSheet, CancelChangesNothingButCreatesTheOptionWords) {
    // In the second pass both properties are missing from the text, so the saved text does change
    // and Items is checked instead.
    for (const bool stored : {true, false}) {
        Stored settings = Stored().Flags(0x12).String("(x)").Source(7).SourceName("Total").EndText("n");
        if (stored)
            settings.properties = {"Method=1", "AdvancedFlags=16777216"};
        Load(settings);
        // Taken before the sheet first opens, since running it can add properties.
        const std::string before = Saved();
        const auto edit = [](QDialog& window) {
            Select(window, IDC_KVB_RXMOD_SOURCE, 0);
            SetText(window, IDC_KVB_RXMOD_EXPRESSION, "changed");
            Select(window, IDC_KVB_RXMOD_ACTION, 0);
            Click(&ShowPage(window, 1), IDC_KVB_RXMOD_IGNORE_CASE);
        };
        EXPECT_EQ(Configure(1,
                            [&](QDialog& window) {
                                edit(window);
                                EXPECT_TRUE(Click(&window, IDCANCEL));
                            }),
                  0);
        // A flags word of 0 makes the sheet read-only. It runs on the component that was just
        // cancelled, so the checks below cover both ways out.
        EXPECT_EQ(Configure(0,
                            [&](QDialog& window) {
                                edit(window);
                                EXPECT_FALSE(Enabled(window, IDOK)) << "read-only sheet";
                                Click(&window, IDOK);
                                window.close();
                            }),
                  0);
        if (stored)
            EXPECT_EQ(Saved(), before);
        else
            EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Method=0", u"AdvancedFlags=0"}));
        // The advanced word 0x1000000 of the first pass isn't part of the loaded 0x12. OK would
        // merge it in, so an unchanged 0x12 shows that no merge happens without OK.
        EXPECT_EQ(Flags(), 0x12);
        EXPECT_EQ(String(), "(x)");
    }
}

// Both rich edits widen, the grid grows both ways, the check box keeps to the bottom; the size is kept.
TEST_F(RegexpModifierSheet, TheSheetResizesAndRemembersItsSize) {
    QSize grown;
    Configure(1, [&](QDialog& window) {
        // The three changes in a row are width, height and vertical position; Any leaves the width
        // of the check box open.
        grown = ExpectGrowth(window, {{IDC_KVB_RXMOD_SOURCE_NAME, Change::Yes, Change::No, Change::No},
                                      {IDC_KVB_RXMOD_EXPRESSION, Change::Yes, Change::No, Change::No},
                                      {IDC_KVB_RXMOD_NEW_TEXTS, Change::Yes, Change::Yes, Change::No},
                                      {IDC_KVB_RXMOD_PROCESS_ALL, Change::Any, Change::No, Change::Yes}});
        Click(&window, IDOK);
    });
    EXPECT_EQ(OpeningSize(), grown);
}

TEST_F(RegexpModifierSheet, ControlsCarryTheirHelpIdsAndTopic) {
    // A help map is a flat array of control id and help id pairs, ended by a control id of 0.
    // Without that zero the loop would run past the array.
    const auto pairs = [](const DWORD* map) {
        std::vector<std::pair<DWORD, DWORD>> out;
        for (; map[0] != 0; map += 2)
            out.emplace_back(map[0], map[1]);
        return out;
    };
    // The dialog number goes into the upper half and the control id into the lower: 1042 is 0x412
    // and 285 is 0x11D, so id(1042, 285) is 0x8412011D.
    const auto id = [](DWORD dialog, DWORD control) { return 0x80000000u | dialog << 16 | control; };
    CKVBRegexpModifierConfig general;
    EXPECT_EQ(pairs(general.GetHelpIdMap()), (std::vector<std::pair<DWORD, DWORD>>{{285, id(1042, 285)},
                                                                                   {217, id(1042, 217)},
                                                                                   {731, id(1067, 731)},
                                                                                   {732, id(1067, 732)},
                                                                                   {733, id(1067, 733)},
                                                                                   {746, id(1067, 746)},
                                                                                   {747, id(1067, 747)},
                                                                                   {734, id(1067, 734)},
                                                                                   {730, id(1067, 730)}}));
    EXPECT_STREQ(general.GetHelpPage(), "html/RegexpModifier.htm");
    CKVBRegexpModifierAdvancedConfig advanced;
    std::vector<std::pair<DWORD, DWORD>> expected;
    // Control 735 comes after 736 to 743 in the map, and the comparison is ordered, so it is
    // appended after the loop.
    for (DWORD control = 736; control <= 743; ++control)
        expected.emplace_back(control, id(1068, control));
    expected.emplace_back(735, id(1068, 735));
    EXPECT_EQ(pairs(advanced.GetHelpIdMap()), expected);
    EXPECT_STREQ(advanced.GetHelpPage(), "html/RegexpModifier.htm");
}

} // namespace

} // namespace regexp_modifier_sheet_test
