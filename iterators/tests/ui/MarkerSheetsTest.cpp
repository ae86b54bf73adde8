/*
 * Drives the settings sheets of the marker components through their Configure call and checks what
 * the sheets show and what they store. A test usually makes a component for a sheet with Make,
 * fills it with Put or PutProperty, and passes Configure a callback that plays the user while the
 * dialog is open. After Configure returns, the test reads the result back with Get, or with Items
 * for the raw property list. The same steps run for every entry of AllMarkerSheets, whose records
 * supply the control ids, so one test body covers all the sheets.
 */
#include "framework/registration/RegistryAccess.h"
#include "framework/ui/tests/FakeRule.h"
#include "iterators/tests/ui/MarkerSheetTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

using vlm::ui::testing::Click;
using vlm::ui::testing::MenuRecorder;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// Tries a single-line field first and falls back to a multi-line one, so tests can use one call
// whichever kind a sheet has. The fallback is dereferenced unchecked, so the id must name one of
// the two. Line breaks come back as "\n".
std::string PlainText(QDialog& window, int id) {
    if (auto* line = Control<QLineEdit>(window, id))
        return line->text().toStdString();
    return Control<QTextEdit>(window, id)->toPlainText().toStdString();
}

// Picks the field kind as PlainText does. Texts are UTF-8, which matters for values such as "n°".
// Setting text from code emits textChanged but not textEdited, so the sheet sees less than it
// would from real typing.
void Type(QDialog& window, int id, const char* text) {
    if (auto* line = Control<QLineEdit>(window, id))
        line->setText(QString::fromUtf8(text));
    else
        Control<QTextEdit>(window, id)->setPlainText(QString::fromUtf8(text));
}

// Gives the zero-based list position, with -1 when nothing is selected. This is a position in the
// list and not the stored number, for example item 9 for source 13.
int Selected(QDialog& window, int id) {
    return Control<QComboBox>(window, id)->currentIndex();
}

class MarkerSheets : public MarkerSheetFixture {};

// The page shows every stored setting and OK stores it back: modes, texts, names, the source and each
// box with exactly its own bit; bits no control shows are dropped.
TEST_F(MarkerSheets, ShowTheSettingsAndStoreExactlyTheShownBits) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        // One round per check box with that box's bit alone set, so two boxes with swapped bits
        // fail instead of hiding each other.
        for (const auto& [id, bit] : sheet.boxes) {
            Make(sheet);
            // No control shows the two top bits.
            const LONG unshown = static_cast<LONG>(0xC0000000);
            // The start mode sits in the low bits and the end mode starts at bit 16: 0x1 shows as
            // start mode 1, and 0x20000 is 2 << 16, shown as end mode 2. Source 13 appears as item
            // 9. The number is filled just for iterator sheets, because the whole struct is
            // compared after OK.
            MarkerSettings stored{
                bit | 0x1 | 0x20000 | unshown, 13, "", "Größe <%Id%>", "end\nline", "Result",
                sheet.iterator ? "Count" : ""};
            Put(stored);
            const LONG ok = Configure([&](QDialog& window) {
                EXPECT_EQ(window.windowTitle().toStdString(), sheet.caption);
                EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
                EXPECT_EQ(Selected(window, sheet.startMode), 1);
                EXPECT_EQ(Selected(window, sheet.endMode), 2);
                EXPECT_EQ(Selected(window, sheet.source), 9) << "All Headers";
                EXPECT_EQ(PlainText(window, sheet.startText), "Größe <%Id%>");
                EXPECT_EQ(PlainText(window, sheet.endText), "end\nline");
                EXPECT_EQ(PlainText(window, sheet.name), "Result");
                if (sheet.number) {
                    EXPECT_EQ(PlainText(window, sheet.number), "Count");
                }
                // Walks all boxes of the sheet, expecting a tick at the box under test and none
                // elsewhere.
                for (const auto& [other, otherBit] : sheet.boxes)
                    EXPECT_EQ(Checked(window, other), other == id) << sheet.caption << " box " << other;
                EXPECT_TRUE(Click(&window, IDOK));
            });
            EXPECT_EQ(ok, 1);
            // Expected result of OK: the same settings without the two top bits. The other fields
            // stay as they were put, so comparing the whole struct also catches a text or name
            // that changed on its way through the page.
            stored.flags = bit | 0x1 | 0x20000;
            EXPECT_EQ(Get(), stored) << sheet.caption << " box " << id << " flags " << std::hex
                                     << Get().flags;
        }
    }
}

// The source list maps list items to Source numbers and back; a Source without an item shows none
// and survives OK.
TEST_F(MarkerSheets, MapTheSourceBothWaysAndKeepAnUnlistedOne) {
    // A chosen value of -1 leaves the list untouched, so the row checks a plain round trip.
    // Otherwise the user picks that item: {8, -1, 3, 11} starts with source 8, which has no item,
    // selects item 3 and must store 11.
    const struct Case {
        LONG stored;
        int shown;
        int chosen;
        LONG result;
    } cases[] = {
        {0, 0, -1, 0},   {1, 1, -1, 1},    {10, 2, -1, 10},  {11, 3, -1, 11}, {2, 4, -1, 2},
        {6, 8, -1, 6},   {13, 9, -1, 13},  {12, 10, -1, 12}, {7, 11, -1, 7},  {8, -1, -1, 8},
        {9, -1, -1, 9},  {14, -1, -1, 14}, {-3, -1, -1, -3}, {8, -1, 3, 11},  {0, 0, 9, 13},
        {13, 9, 10, 12}, {0, 0, 11, 7},    {7, 11, 5, 3},    {12, 10, 6, 4},  {9, -1, 7, 5},
    };
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        for (const Case& c : cases) {
            Make(sheet);
            MarkerSettings s;
            s.source = c.stored;
            Put(s);
            Configure([&](QDialog& window) {
                EXPECT_EQ(Selected(window, sheet.source), c.shown) << sheet.caption << " " << c.stored;
                // Rows without a choice still go through OK below, which is how an unlisted source
                // such as -3 is shown to survive the page being stored.
                if (c.chosen >= 0)
                    Select(window, sheet.source, c.chosen);
                Click(&window, IDOK);
            });
            EXPECT_EQ(Get().source, c.result) << sheet.caption << " " << c.stored << " " << c.chosen;
        }
    }
}

// The source name is a header's or a variable's name: enabled for those two sources only; a variable
// name that goes into the script is reduced to an identifier, a header name is kept as typed.
TEST_F(MarkerSheets, TheSourceNameServesHeadersAndVariables) {
    // Items 8 and 11 are sources 6 and 7, the header and the variable. For the variable, "order
    // id!" loses the space and the exclamation mark and becomes "orderid". From "+-" no usable
    // character is left, so the fixed name "InvalidVariable" is stored instead.
    const struct Case {
        int item;
        bool enabled;
        const char* typed;
        LONG source;
        const char* stored;
    } cases[] = {
        {0, false, "x", 0, "x"},
        {8, true, "X-Order Id", 6, "X-Order Id"},
        {11, true, "order id!", 7, "orderid"},
        {11, true, "+-", 7, "InvalidVariable"},
        {9, false, "a b", 13, "a b"},
    };
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        for (const Case& c : cases) {
            Make(sheet);
            Put({});
            Configure([&](QDialog& window) {
                // The selection has to come first, because the name field is enabled or disabled
                // in response to it.
                Select(window, sheet.source, c.item);
                EXPECT_EQ(Enabled(window, sheet.sourceName), c.enabled) << sheet.caption << " " << c.item;
                // Setting text from code also works on a disabled field. That lets the rows for
                // items 0 and 9 check that a name the source does not use is still stored, and
                // unreduced: "a b" keeps its space.
                Type(window, sheet.sourceName, c.typed);
                Click(&window, IDOK);
            });
            const MarkerSettings s = Get();
            EXPECT_EQ(s.source, c.source);
            EXPECT_EQ(s.sourceName, c.stored) << sheet.caption << " " << c.item;
        }
    }
}

// Result and iteration variable names go into the rule's script.
TEST_F(MarkerSheets, VariableNamesAreStoredAsIdentifiers) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        Make(sheet);
        Put({});
        Configure([&](QDialog& window) {
            // The space and the hyphen are dropped while the digit stays, giving "myresult1". The
            // degree sign in "n°" goes the same way, leaving "n".
            Type(window, sheet.name, "my result-1");
            if (sheet.number)
                Type(window, sheet.number, "n°");
            Click(&window, IDOK);
        });
        EXPECT_EQ(Get().name, "myresult1") << sheet.caption;
        if (sheet.number) {
            EXPECT_EQ(Get().number, "n") << sheet.caption;
        }
    }
}

// Cancel, and OK on a sheet opened without the OK switch, change nothing but create the two words.
TEST_F(MarkerSheets, CancelChangesNothingButCreatesTheWords) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        // With the switch at 1 the user presses Cancel. With 0 the sheet refuses OK. Both ways
        // must end with the same stored state.
        for (const LONG okSwitch : {1, 0}) {
            Make(sheet);
            // Flags 0x10011 hold mode 1 for both markers plus bit 0x10. The user below picks start
            // mode 0 and other texts, so a change that leaked into the component would show in the
            // comparison.
            const MarkerSettings stored{
                0x10011, 1, "", "from", "to", "Result", sheet.iterator ? "Count" : ""};
            Put(stored);
            const LONG result = Configure(
                [&](QDialog& window) {
                    Select(window, sheet.source, 11);
                    Select(window, sheet.startMode, 0);
                    Type(window, sheet.name, "Other");
                    Type(window, sheet.startText, "changed");
                    // This inner driver answers the options dialog and must exist before the
                    // button is clicked: a modal dialog opened by the click holds it up until
                    // something closes the dialog.
                    ScopedModalDriver options([](QDialog& dialog) { Click(&dialog, IDOK); });
                    Click(&window, IDC_KVB_REGEXP_END_OPTIONS);
                    if (okSwitch) {
                        Click(&window, IDCANCEL);
                    } else {
                        // Without the switch the click on OK has no effect and reports false, so
                        // the sheet is still open and has to be rejected by hand for Configure to
                        // return.
                        EXPECT_FALSE(Click(&window, IDOK));
                        window.reject();
                    }
                },
                okSwitch);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Get(), stored) << sheet.caption;
            // Items lists properties as name=value. Both words exist with 0 although the sheet was
            // not accepted, so opening it is enough to create them.
            EXPECT_EQ(Items(), (std::vector<std::u16string>{u"StartRegexpFlags=0", u"EndRegexpFlags=0"}))
                << sheet.caption;
        }
    }
}

// The options buttons offer a word without a mode as RegSearch, the mode every marker searches in at run
// time; only an accepted dialog changes it, and a word never opened keeps the absence of a mode.
TEST_F(MarkerSheets, TheOptionsButtonsEditTheWordsInThePageMode) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        const LONG mode = 0x20000000;
        // Start begins as 0x1000000 and end as 0x8, both without a mode. Accepting the start
        // dialog gives 0x20000000 | 0x1000000 = 0x21000000 and leaves end alone. Accepting the end
        // dialog gives 0x20000008. In the last row button 0 opens no dialog, and OK on the sheet
        // must not add a mode by itself.
        const struct Case {
            int button;
            bool accept;
            LONG start, end;
        } cases[] = {
            {IDC_KVB_REGEXP_OPTIONS, true, mode | 0x1000000, 0x8},
            {IDC_KVB_REGEXP_END_OPTIONS, true, 0x1000000, mode | 0x8},
            {IDC_KVB_REGEXP_OPTIONS, false, 0x1000000, 0x8},
            {0, false, 0x1000000, 0x8},
        };
        for (const Case& c : cases) {
            Make(sheet);
            // Both markers compare by regular expression, so both options buttons are enabled.
            MarkerSettings s;
            s.flags = 0x10001 | sheet.Bit(sheet.startRegexp) | sheet.Bit(sheet.endRegexp);
            s.start = "a";
            s.end = "b";
            Put(s);
            PutWord(u"StartRegexpFlags", 0x1000000);
            PutWord(u"EndRegexpFlags", 0x8);
            // Starts at -1 so that an options dialog that never appeared fails the check for
            // method 1 after Configure.
            int shownMethod = -1;
            Configure([&](QDialog& window) {
                if (c.button) {
                    ScopedModalDriver options([&](QDialog& dialog) {
                        // Read before the dialog is closed, as it is the method offered to the
                        // user before any choice: list position 1, for a word that carries no
                        // mode.
                        shownMethod = Control<QComboBox>(dialog, IDC_KVB_REGEXP_METHOD)->currentIndex();
                        EXPECT_FALSE(Control<QLabel>(dialog, IDC_KVB_REGEXP_ICON)->pixmap().isNull());
                        Click(&dialog, c.accept ? IDOK : IDCANCEL);
                    });
                    EXPECT_TRUE(Click(&window, c.button)) << sheet.caption;
                }
                Click(&window, IDOK);
            });
            if (c.button) {
                EXPECT_EQ(shownMethod, 1) << sheet.caption;
            }
            // The expected values go through Shown on a Variant, so they are written in the same
            // form in which Items prints the stored words.
            EXPECT_EQ(Items(),
                      (std::vector<std::u16string>{
                          u"StartRegexpFlags=" + std::u16string(vlm::test::Shown(*vlm::Variant(c.start))),
                          u"EndRegexpFlags=" + std::u16string(vlm::test::Shown(*vlm::Variant(c.end)))}))
                << sheet.caption << " button " << c.button;
        }
    }
}

// Looks at both options buttons on a sheet with default settings. Nothing is to be stored, so the
// sheet is simply rejected.
TEST_F(MarkerSheets, BothOptionsButtonsCarryTheIconAndTooltip) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        Make(sheet);
        Put({});
        Configure([&](QDialog& window) {
            for (const int id : {IDC_KVB_REGEXP_OPTIONS, IDC_KVB_REGEXP_END_OPTIONS}) {
                auto* button = Control<QPushButton>(window, id);
                ASSERT_NE(button, nullptr) << sheet.caption;
                EXPECT_EQ(button->toolTip(), "Regular Expression Options");
                EXPECT_FALSE(button->icon().isNull());
            }
            window.reject();
        });
    }
}

// A renamed variable takes its group along (the group chosen on the page wins); a variable whose
// name is emptied loses it.
TEST_F(MarkerSheets, RenamedVariablesTakeTheirGroupAlong) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        Make(sheet);
        MarkerSettings s;
        s.name = "Total";
        s.number = sheet.iterator ? "Count" : "";
        Put(s);
        // A variable's group is kept in a property whose name contains the variable's name: "KVB"
        // + "Total" + "Group". Renaming the variable therefore means moving the value to another
        // property and removing the old one.
        vlm::test::PutProperty(descriptor.Get(), u"KVBTotalGroup", vlm::Variant(u"Sums"));
        vlm::test::PutProperty(descriptor.Get(), u"KVBCountGroup", vlm::Variant(u"Loop"));
        Configure([&](QDialog& window) {
            Type(window, sheet.name, "GrandTotal");
            // Emptying the iteration variable's name must remove KVBCountGroup, as no variable is
            // left that the group could belong to.
            if (sheet.number)
                Type(window, sheet.number, "");
            Click(&window, IDOK);
        });
        std::vector<std::u16string> expected{u"StartRegexpFlags=0", u"EndRegexpFlags=0",
                                             u"KVBGrandTotalGroup='Sums'"};
        // A sheet without an iteration variable has no field for "Count", so KVBCountGroup is a
        // foreign property there and has to stay untouched.
        if (!sheet.number)
            expected.insert(expected.begin(), u"KVBCountGroup='Loop'");
        auto items = Items();
        // Both lists are sorted because the order in which the sheet writes its properties is not
        // part of the check.
        std::sort(items.begin(), items.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(items, expected) << sheet.caption;
    }
}

TEST_F(MarkerSheets, AGroupChosenOnThePageGoesWithTheNewName) {
    // Holds the group "Mine" that the group menu offers. The rule reaches the sheet as the last
    // argument of Configure.
    ComPtr<FakeRule> rule = MakeRule({{"g", "Mine"}}, {});
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        Make(sheet);
        MarkerSettings s;
        s.name = "Old";
        Put(s);
        // The group the variable has before the sheet opens. It must lose against the one picked
        // on the page, and its property must disappear with the old name.
        vlm::test::PutProperty(descriptor.Get(), u"KVBOldGroup", vlm::Variant(u"Before"));
        Configure(
            [&](QDialog& window) {
                Type(window, sheet.name, "New");
                // Answers the popup menu by choosing "<Place Here>" below "Mine". It has to be in
                // place before the button that opens the menu is clicked.
                MenuRecorder menus([](const vlm::ui::PopupMenu& menu) {
                    return vlm::ui::testing::CommandAt(menu, {"Mine", "<Place Here>"});
                });
                EXPECT_TRUE(Click(&window, sheet.nameGroup)) << sheet.caption;
                EXPECT_EQ(menus.menus.size(), 1u);
                Click(&window, IDOK);
            },
            1, static_cast<IKVBRule*>(rule.Get()));
        auto items = Items();
        std::sort(items.begin(), items.end());
        // The expected list has no KVBOldGroup and no value 'Before': the chosen group is stored
        // under the new name alone.
        EXPECT_EQ(items, (std::vector<std::u16string>{u"EndRegexpFlags=0", u"KVBNewGroup='Mine'",
                                                      u"StartRegexpFlags=0"}))
            << sheet.caption;
    }
}

// The Block sheets are resizable and keep their size under the component's script name; the Line
// sheets keep none.
TEST_F(MarkerSheets, OnlyTheBlockSheetsRememberTheirSize) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        Make(sheet);
        Put({});
        // The sheet is opened and accepted without a change, which is enough for a Block sheet to
        // write its size.
        Configure([](QDialog& window) { Click(&window, IDOK); });
        const std::string key = std::string("Software\\Orvane\\Velmora\\") + sheet.scriptName + "Dialog";
        LONG width = 0;
        LONG height = 0;
        // The lookup's success is compared with the resizable mark, so the test fails both when a
        // Block sheet stores no width and when a Line sheet stores one.
        EXPECT_EQ(KVBGetUserRegistryLong(key.c_str(), "Width", width) != FALSE, sheet.resizable)
            << sheet.caption;
        EXPECT_EQ(KVBGetUserRegistryLong(key.c_str(), "Height", height) != FALSE, sheet.resizable);
        if (sheet.resizable) {
            EXPECT_GT(width, 0);
        }
    }
}

// Stored modes the lists do not hold show no selection and are stored as 0; nothing crashes.
TEST_F(MarkerSheets, UnknownModesShowNoSelection) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        Make(sheet);
        MarkerSettings s;
        // Mode 7 for both markers, 0x7 and 7 << 16, which neither mode list contains.
        s.flags = 0x70007;
        s.source = 8;
        Put(s);
        Configure([&](QDialog& window) {
            EXPECT_EQ(Selected(window, sheet.startMode), -1);
            EXPECT_EQ(Selected(window, sheet.endMode), -1);
            EXPECT_EQ(Selected(window, sheet.source), -1);
            Click(&window, IDOK);
        });
        // Modes and source differ here: an unlisted mode is replaced by 0, while the unlisted
        // source 8 is kept.
        EXPECT_EQ(Get().flags, 0) << sheet.caption;
        EXPECT_EQ(Get().source, 8);
    }
}

TEST_F(MarkerSheets, ConfigureWithoutAFlagsWordStillRuns) {
    for (const MarkerSheet& sheet : AllMarkerSheets()) {
        Make(sheet);
        // Calls the component directly, since the null second argument, the flags word, is what is
        // being tested. The driver closes the sheet, which would otherwise wait for a user.
        ScopedModalDriver user([](QDialog& window) { window.reject(); });
        EXPECT_EQ(ui->Configure(nullptr, nullptr), S_OK) << sheet.caption;
    }
}

} // namespace
