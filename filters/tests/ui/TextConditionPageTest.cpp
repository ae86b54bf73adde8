/*
 * Drives the "Simple Condition" sheet through the condition's own Configure and checks what it
 * shows, how its controls enable each other and what it stores. The fixture creates the condition
 * by its class id and keeps the descriptor that belongs to it; a test fills both, lets a driver
 * play the user while Configure runs, and then reads the same two objects back. Source and source
 * name live in the condition, while flags, text and the RegexpFlags word live in the descriptor,
 * so a check that nothing was stored has to look at both. A driver must close the sheet itself, or
 * Configure does not return.
 */
#include "filters/TextCondition.h"
#include "filters/TextConditionConfigDialog.h"
#include "filters/tests/ui/PageTestSupport.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/tests/FakeRule.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/testing/UiDriving.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace text_condition_page_test {

using vlm::ui::testing::Click;
using vlm::ui::testing::MenuRecorder;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// Short names that let the case tables below use controls as step ids.
constexpr int kSource = IDC_KVB_TEXT_SOURCE;
constexpr int kName = IDC_KVB_TEXT_SOURCE_NAME;
constexpr int kMet = IDC_KVB_TEXT_MET;
constexpr int kNotMet = IDC_KVB_TEXT_NOT_MET;
constexpr int kAction = IDC_KVB_TEXT_ACTION;
constexpr int kData = IDC_KVB_TEXT_DATA;
constexpr int kMatchCase = IDC_KVB_TEXT_MATCH_CASE;
constexpr int kWildcards = IDC_KVB_TEXT_USE_WILDCARDS;
constexpr int kRegexp = IDC_KVB_TEXT_USE_REGEXP;
// The same control id as the options button of the custom header page.
constexpr int kOptions = IDC_KVB_REGEXP_OPTIONS;

class TextConditionPage : public testing::Test {
public:
    void SetUp() override {
        // Goes through the class registration held by conditionClass, which as a member exists
        // before SetUp. A fatal failure here keeps the test body from running, so the tests may
        // use both pointers without checking them.
        ASSERT_EQ(CoCreateInstance(CLSID_KVBTextCondition, nullptr, CLSCTX_INPROC_SERVER, IKVBCondition::iid,
                                   reinterpret_cast<void**>(condition.ReleaseAndGetAddressOf())),
                  S_OK);
        condition->get_Component(descriptor.ReleaseAndGetAddressOf());
        ASSERT_TRUE(descriptor);
    }
    // Configure with flags, the user being driver; the flags word after it.
    LONG Configure(LONG flags, std::function<void(QDialog&)> driver, IUnknown* context = nullptr) {
        // Set before Configure is called, because the driver runs inside that call. The flags word
        // is a copy that Configure overwrites with its result.
        ScopedModalDriver user(std::move(driver));
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
        EXPECT_EQ(ui->Configure(context, &flags), S_OK);
        return flags;
    }
    // Writes straight to the condition and its descriptor, without the page. The RegexpFlags word
    // is left alone; a test that depends on it has to call SetWord as well.
    void Set(LONG source, const char16_t* name, LONG flags, const char16_t* text) {
        condition->put_Source(source);
        condition->put_SourceName(vlm::Bstr(name).Get());
        descriptor->put_Flags(flags);
        descriptor->put_String(vlm::Bstr(text).Get());
    }
    void SetWord(LONG word) { vlm::test::PutProperty(descriptor.Get(), u"RegexpFlags", vlm::Variant(word)); }
    LONG Source() {
        // Starts at -1, a source no test expects, so a getter that writes nothing is noticed.
        LONG source = -1;
        condition->get_Source(&source);
        return source;
    }
    std::u16string SourceName() {
        vlm::Bstr name;
        condition->get_SourceName(name.ReleaseAndGetAddressOf());
        return std::u16string(name.View());
    }
    LONG Flags() { return vlm::test::Number(descriptor.Get(), &IKVBComponent::get_Flags); }
    std::u16string Text() { return vlm::test::Text(descriptor.Get(), &IKVBComponent::get_String); }
    std::vector<std::u16string> Items() { return vlm::test::Items(descriptor.Get()); }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    // Declared before the two pointers, so they are released first and the class stays registered
    // until the condition is gone.
    ScopedClass conditionClass = ScopedClass::Of<CKVBTextCondition>(CLSID_KVBTextCondition);
    ComPtr<IKVBCondition> condition;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(TextConditionPage, ShowsTheSettingsAndWritesThemBackExactlyOnOk) {
    // 0x312 is action 2, 0x10 for match case, and both 0x100 and 0x200, the bits of the "met" and
    // "NOT met" buttons. These positions differ from the custom header filter's, where match case
    // is 0x40.
    Set(6, u"X-Spam-Flag", 0x312, u"YES <%Level%>");
    SetWord(0x21000000);
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Simple Condition");
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        EXPECT_EQ(Control<QLabel>(window, IDC_KVB_TEXT_SOURCE_LABEL)->text(), "Source:");
        auto* source = Control<QComboBox>(window, kSource);
        ASSERT_EQ(source->count(), 8);
        EXPECT_EQ(source->itemText(7), "Custom Variable");
        EXPECT_EQ(source->currentIndex(), 6);
        EXPECT_EQ(Control<QTextEdit>(window, kName)->toPlainText(), "X-Spam-Flag");
        auto* action = Control<QComboBox>(window, kAction);
        ASSERT_EQ(action->count(), 5);
        EXPECT_EQ(action->itemText(3), "Begin With Defined Text");
        EXPECT_EQ(action->currentIndex(), 2);
        EXPECT_EQ(Control<QRadioButton>(window, kNotMet)->text(), "This criterion is NOT met if data");
        EXPECT_FALSE(Checked(window, kMet)) << "both bits stored: the second button wins";
        EXPECT_TRUE(Checked(window, kNotMet));
        EXPECT_EQ(Control<QTextEdit>(window, kData)->toPlainText(), "YES <%Level%>");
        EXPECT_TRUE(Checked(window, kMatchCase));
        EXPECT_FALSE(Checked(window, kWildcards));
        EXPECT_FALSE(Checked(window, kRegexp));

        // The edits change every part of the settings at once, so a value that OK failed to write
        // would show up as the old one.
        Select(window, kSource, 7);
        Control<QTextEdit>(window, kName)->setPlainText("Total");
        Select(window, kAction, 4);
        EXPECT_TRUE(Click(&window, kMet));
        Control<QTextEdit>(window, kData)->setPlainText(QString::fromUtf8("Größe"));
        EXPECT_TRUE(Click(&window, kMatchCase));
        EXPECT_TRUE(Click(&window, kWildcards));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Source(), 7);
    EXPECT_EQ(SourceName(), u"Total");
    // 0x124 is action 4, 0x20 for wildcards and 0x100 for "met"; match case and "NOT met" were
    // cleared.
    EXPECT_EQ(Flags(), 0x124);
    EXPECT_EQ(Text(), u"Größe");
    // 553648128 is 0x21000000, the word set at the start: OK leaves it alone when the options
    // dialog was not used.
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"RegexpFlags=553648128"}));
}

// Each control's rule as the user changes the others, and the settings word the page then stores.
TEST_F(TextConditionPage, TheControlsEnableEachOtherAndAssembleFlags) {
    struct State {
        // True means enabled, not ticked. The name is enabled for sources 6 and 7 only. A ticked
        // regular expression box greys match case, wildcards and the action list and enables the
        // options button; a tick in match case or wildcards greys the regular expression box.
        bool name, data, matchCase, wildcards, regexp, action, options;
        bool operator==(const State&) const = default;
    };
    struct Step {
        int id;
        // The default makes a step with only an id a click, as in {kRegexp}.
        int position = -1; // a list's new position; -1: a click
    };
    const struct Case {
        LONG source;
        LONG flags;
        // Carried out in order, each click needing an enabled control. From 0x052, action 2 with
        // match case and regular expression ticked, clicking both boxes off leaves 0x002 and
        // everything but the name and the options button enabled.
        std::vector<Step> steps;
        State state;
        // Flags after OK. Grey controls are still stored: ticking the regular expression box at
        // action 1 gives 0x041 although the action list is grey by then. With neither button bit
        // stored, as in 0x001, none is added.
        LONG stored;
    } cases[] = {
        {0, 0x100, {}, {false, false, false, false, false, true, false}, 0x100},
        {0, 0x101, {}, {false, true, true, true, true, true, false}, 0x101},
        {6, 0x001, {}, {true, true, true, true, true, true, false}, 0x001},
        {7, 0x001, {}, {true, true, true, true, true, true, false}, 0x001},
        {5, 0x001, {{kSource, 6}}, {true, true, true, true, true, true, false}, 0x001},
        {6, 0x001, {{kSource, 1}}, {false, true, true, true, true, true, false}, 0x001},
        {0, 0x001, {{kRegexp}}, {false, true, false, false, true, false, true}, 0x041},
        {0, 0x001, {{kRegexp}, {kRegexp}}, {false, true, true, true, true, true, false}, 0x001},
        {0, 0x001, {{kMatchCase}}, {false, true, true, true, false, true, false}, 0x011},
        {0, 0x001, {{kWildcards}}, {false, true, true, true, false, true, false}, 0x021},
        {0, 0x003, {{kAction, 0}}, {false, false, false, false, false, true, false}, 0x000},
        {0, 0x000, {{kAction, 3}, {kNotMet}}, {false, true, true, true, true, true, false}, 0x203},
        // A stored mode stays clearable although "Empty" or a ticked box would grey its box.
        {0, 0x040, {}, {false, false, false, false, true, false, true}, 0x040},
        {0, 0x040, {{kRegexp}}, {false, false, false, false, false, true, false}, 0x000},
        {0, 0x052, {{kRegexp}, {kMatchCase}}, {false, true, true, true, true, true, false}, 0x002},
        // Every bit the page does not show is dropped.
        {0, static_cast<LONG>(0xFFFF0C02), {}, {false, true, true, true, true, true, false}, 0x002},
    };
    for (const Case& c : cases) {
        // One condition serves the whole table, so each row sets source, flags and texts anew and
        // inherits nothing from the row before.
        Set(c.source, u"", c.flags, u"");
        // All false, which no row expects, so a driver that did not run fails the comparison.
        State state{};
        Configure(1, [&](QDialog& window) {
            for (const Step& step : c.steps) {
                if (step.position >= 0)
                    Select(window, step.id, step.position);
                else
                    EXPECT_TRUE(Click(&window, step.id)) << step.id;
            }
            // Read after the last step but before OK closes the sheet.
            const auto on = [&](int id) { return Enabled(window, id); };
            state = {on(kName),   on(kData),   on(kMatchCase), on(kWildcards),
                     on(kRegexp), on(kAction), on(kOptions)};
            Click(&window, IDOK);
        });
        EXPECT_TRUE(state == c.state) << std::hex << c.flags << " after " << c.steps.size() << " steps";
        EXPECT_EQ(Flags(), c.stored) << std::hex << c.flags << " after " << c.steps.size() << " steps";
    }
}

// Values outside the lists show as no selection: the source stays, the action becomes 15.
TEST_F(TextConditionPage, StoredValuesOutsideTheListsShowNothingSelected) {
    // The source list ends at 7 and the action list at 4, so 9 and action 7 have no entry.
    Set(9, u"kept", 0x107, u"x");
    Configure(1, [](QDialog& window) {
        EXPECT_EQ(Control<QComboBox>(window, kSource)->currentIndex(), -1);
        EXPECT_EQ(Control<QComboBox>(window, kAction)->currentIndex(), -1);
        // Only action 0 greys the text, so it stays editable with no action selected. The name is
        // grey because 9 is neither 6 nor 7, yet it survives OK.
        EXPECT_TRUE(Enabled(window, kData));
        EXPECT_FALSE(Enabled(window, kName));
        Click(&window, IDOK);
    });
    EXPECT_EQ(Source(), 9);
    EXPECT_EQ(SourceName(), u"kept");
    // The low four bits of the position -1 are 15, which together with the kept 0x100 gives 0x10F.
    EXPECT_EQ(Flags(), 0x10F);
}

// The check searches unless told otherwise, so the options dialog proposes RegSearch; only OK stores.
TEST_F(TextConditionPage, TheOptionsDialogProposesSearchAndOnlyOkStoresItsWord) {
    const struct Case {
        LONG word;
        bool accept;
        // Position in the method list: 1 is search and stores 0x20000000, 0 stores 0x10000000. A
        // word with neither bit shows 1; one that already has 0x10000000 keeps its method.
        int method;
        // Accepting adds the method to the bits already there: 0x1000000 becomes 0x21000000.
        LONG stored;
    } cases[] = {
        {0, true, 1, 0x20000000},
        {0, false, 1, 0},
        {0x1000000, true, 1, 0x21000000},
        {0x10000000, true, 0, 0x10000000},
    };
    for (const Case& c : cases) {
        SetWord(c.word);
        // 0x41 is action 1 with the regular expression box ticked; without that tick the options
        // button would be grey and its click would fail.
        Set(0, u"", 0x41, u"[0-9]+");
        int shownMethod = -1;
        Configure(1, [&](QDialog& window) {
            auto* button = Control<QPushButton>(window, kOptions);
            EXPECT_EQ(button->toolTip(), "Regular Expression Options");
            // Answers the dialog that the button opens from within the sheet, so it must be set
            // before the click.
            ScopedModalDriver options([&](QDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), "Regular Expressions Flags");
                shownMethod = Control<QComboBox>(dialog, IDC_KVB_REGEXP_METHOD)->currentIndex();
                // Cancel ends the options dialog only. The sheet itself is closed with OK in every
                // row, which shows that a cancelled dialog leaves the word at 0 even then.
                Click(&dialog, c.accept ? IDOK : IDCANCEL);
            });
            EXPECT_TRUE(Click(&window, kOptions));
            Click(&window, IDOK);
        });
        EXPECT_EQ(shownMethod, c.method) << std::hex << c.word;
        EXPECT_EQ(Items(),
                  (std::vector<std::u16string>{u"RegexpFlags=" + vlm::test::Shown(*vlm::Variant(c.stored))}))
            << std::hex << c.word << (c.accept ? " accepted" : " cancelled");
    }
}

TEST_F(TextConditionPage, CancelAReadOnlySheetAndNoDescriptorChangeNothing) {
    Set(2, u"", 0x101, u"keep");
    SetWord(0);
    // Shared by the cancelled and the read-only run. The regular expression box has to be ticked
    // before the options button can be clicked.
    const auto edit = [](QDialog& window) {
        Select(window, kSource, 6);
        Control<QTextEdit>(window, kName)->setPlainText("X-Other");
        Control<QTextEdit>(window, kData)->setPlainText("changed");
        EXPECT_TRUE(Click(&window, kRegexp));
        ScopedModalDriver options([](QDialog& dialog) { Click(&dialog, IDOK); });
        EXPECT_TRUE(Click(&window, kOptions));
    };
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            Click(&window, IDCANCEL);
                        }),
              0);
    EXPECT_EQ(Configure(0,
                        [&](QDialog& window) {
                            edit(window);
                            // The controls can be changed on a read-only sheet, but OK cannot be
                            // pressed, so the driver closes the sheet with reject.
                            EXPECT_FALSE(Click(&window, IDOK));
                            window.reject();
                        }),
              0);
    EXPECT_EQ(Source(), 2);
    EXPECT_EQ(SourceName(), u"");
    EXPECT_EQ(Flags(), 0x101);
    EXPECT_EQ(Text(), u"keep");
    // The options dialog was accepted in both runs and the word is still 0: it reaches the
    // descriptor only with the sheet's own OK.
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"RegexpFlags=0"}));

    // The condition has no descriptor from here on, though the fixture still holds the old one.
    // Configure succeeds and the flags word stays 1.
    condition->put_Component(nullptr);
    ScopedModalDriver none([](QDialog&) { ADD_FAILURE() << "no sheet without a descriptor"; });
    EXPECT_EQ(Configure(1, [](QDialog&) {}), 1);
}

// The name box offers the rule's variables, as bare names, only for "Custom Variable".
TEST_F(TextConditionPage, TheNameBoxOffersVariablesOnlyForACustomVariable) {
    ComPtr<FakeRule> rule = MakeRule({{"Customer", std::nullopt}}, {{{"OrderId", std::nullopt}}});
    // Both sources enable the name box, so the loop shows that the variables depend on source 7
    // and not on the box being usable.
    for (const LONG source : {6, 7}) {
        Set(source, u"", 0x1, u"");
        std::vector<std::vector<std::string>> menus;
        Configure(
            1,
            [&](QDialog& window) {
                // Records the menu and also picks an entry from it, so that the test covers
                // inserting a variable as well as offering it.
                MenuRecorder recorder([](const vlm::ui::PopupMenu& menu) {
                    return vlm::ui::testing::CommandAt(menu, {"Variables", "OrderId"});
                });
                // Context menu events reach a text edit through its viewport.
                QWidget* name = Control<QTextEdit>(window, kName)->viewport();
                QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                        name->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(name, &click);
                menus = recorder.menus;
                Click(&window, IDOK);
            },
            static_cast<IKVBRule*>(rule.Get()));
        ASSERT_EQ(menus.size(), 1u);
        const std::string menu = testing::PrintToString(menus[0]);
        // One comparison for both sources: the entry must be there for 7 and must be missing for
        // 6.
        EXPECT_EQ(menu.find("OrderId") != std::string::npos, source == 7) << menu;
        // Stored as plain "OrderId", without the <% %> marks a variable has inside a text.
        EXPECT_EQ(SourceName(), source == 7 ? u"OrderId" : u"") << source;
    }
}

TEST_F(TextConditionPage, ControlsCarryTheirHelpIds) {
    CKVBTextConditionConfigDialog page;
    const DWORD* map = page.GetHelpIdMap();
    // A vector keeps order and duplicates, so the table has to match entry by entry. The map is
    // read in pairs up to a control id of 0.
    std::vector<std::pair<DWORD, DWORD>> pairs;
    for (; map[0] != 0; map += 2)
        pairs.emplace_back(map[0], map[1]);
    const std::vector<std::pair<DWORD, DWORD>> expected = {
        {384, 0x80D40180}, {385, 0x80D40181}, {386, 0x80D40182}, {201, 0x80D400C9},
        {202, 0x80D400CA}, {388, 0x80D40184}, {389, 0x80D40185}, {644, 0x80D40284},
    };
    EXPECT_EQ(pairs, expected);
    EXPECT_STREQ(page.GetHelpPage(), "html/SimpleCondition.htm");
}

// The page renders offscreen, as `velmora configure --snapshot` needs. The pictures go to
// VELMORA_SNAPSHOT_DIR when it is set (to look at them), else into the test's home.
TEST_F(TextConditionPage, TheSheetRendersToAPicture) {
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : home.Path() + "/snapshots";
    Set(6, u"X-Spam-Flag", 0x112, u"YES");
    std::vector<std::string> files;
    {
        // The session makes Configure take a picture and return by itself, so no driver is set and
        // the flags word comes back as 0.
        vlm::ui::SnapshotSession snapshots(folder);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
        LONG flags = 1;
        EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
        EXPECT_EQ(flags, 0);
        files = snapshots.Files();
    }
    // Rendering must not write: the stored flags are still those set above.
    EXPECT_EQ(Flags(), 0x112);
    // The window title "Simple Condition" with its space as an underscore, and the number of the
    // picture.
    ASSERT_EQ(files, (std::vector<std::string>{folder + "/Simple_Condition-1.png"}));
    const QImage image(QString::fromStdString(files[0]));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 200);
    EXPECT_GT(image.height(), 200);
}

} // namespace

} // namespace text_condition_page_test
