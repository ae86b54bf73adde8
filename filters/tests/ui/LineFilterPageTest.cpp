/*
 * Opens the line filter sheets through KVBConfigureLineFilter and checks what a user's clicks
 * leave in the component behind them. A test stores a flags word, a text and sometimes a
 * RegexpFlags property in the fixture's descriptor, lets a modal driver work the sheet, then reads
 * the same descriptor back. The driver has to exist before the sheet opens, because the call
 * returns only when the sheet closes; drivers nest when the sheet opens the options dialog.
 * Further checks cover the search text's menu, the control ids of several page classes, and a
 * rendering to a picture that needs no driver.
 */
#include "filters/LineFilterConfigure.h"
#include "filters/LineFilterPages.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace line_filter_page_test {

using vlm::ui::testing::Click;
using vlm::ui::testing::MenuRecorder;
using vlm::ui::testing::ScopedModalDriver;

namespace {

constexpr int kWhole = IDC_KVB_SUBJECT_FILTER_WHOLE_STRING;
constexpr int kEdit = IDC_KVB_SUBJECT_FILTER_TEXT;
constexpr int kMatchCase = IDC_KVB_FILTER_MATCH_CASE;
constexpr int kWildcards = IDC_KVB_FILTER_USE_WILDCARDS;
constexpr int kRegexp = IDC_KVB_FILTER_USE_REGEXP;
constexpr int kOptions = IDC_KVB_REGEXP_OPTIONS;

// A page of the template whose pattern searches by default, with its own icon.
class SearchingPage final
    : public CKVBDialogWith1Regexp<SearchingPage, CKVBLineFilterConfigDialog<SearchingPage, kEdit, kWhole>,
                                   230> {
public:
    static constexpr int kLabelId = IDC_KVB_SUBJECT_FILTER_LABEL;
    // With this set, a RegexpFlags word that names no mode opens the options dialog at position 1
    // and is accepted as 0x20000000; the subject page gives position 0 and 0x10000000.
    SearchingPage() { searchByDefault = true; }
};

// Everything is public because CheckPage, a free function, uses descriptor and Configure from
// outside the class.
class LineFilterPage : public testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_KVBComponent, nullptr, CLSCTX_INPROC_SERVER, IKVBComponent::iid,
                                   reinterpret_cast<void**>(descriptor.ReleaseAndGetAddressOf())),
                  S_OK);
    }
    // Configure of Page with flags, the user being driver; the flags word after it.
    template <class Page = CKVBSubjectFilterConfigDialog>
    LONG Configure(LONG flags, std::function<void(QDialog&)> driver, IUnknown* context = nullptr) {
        // The local flags is overwritten by the call: 1 goes in to allow OK and is still 1 after
        // it, Cancel brings back 0, and 0 going in makes a sheet whose OK cannot be pressed.
        ScopedModalDriver user(std::move(driver));
        EXPECT_EQ(KVBConfigureLineFilter<Page>("Subject Filter", descriptor.Get(), context, &flags), S_OK);
        return flags;
    }
    void Set(LONG flags, const char16_t* text) {
        descriptor->put_Flags(flags);
        descriptor->put_String(vlm::Bstr(text).Get());
    }
    // The word is a named property of its own, apart from the flags word, so Set neither changes
    // nor clears it.
    void SetWord(LONG word) { vlm::test::PutProperty(descriptor.Get(), u"RegexpFlags", vlm::Variant(word)); }
    LONG Flags() { return vlm::test::Number(descriptor.Get(), &IKVBComponent::get_Flags); }
    std::u16string Text() { return vlm::test::Text(descriptor.Get(), &IKVBComponent::get_String); }
    std::vector<std::u16string> Items() { return vlm::test::Items(descriptor.Get()); }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(LineFilterPage, ShowsTheSettingsAndWritesThemBackOnOk) {
    // 0x200 is whole string, 0x40 match case and the low 2 the field number. Ticking regexp in the
    // driver adds 0x80, giving 0x2C2.
    Set(0x242, u"Order <%Id%>");
    SetWord(0x21000000);
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Subject Filter");
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        EXPECT_EQ(Control<QLabel>(window, IDC_KVB_SUBJECT_FILTER_LABEL)->text(), "Contains");
        auto* edit = Control<QTextEdit>(window, kEdit);
        EXPECT_EQ(edit->toPlainText(), "Order <%Id%>");
        EXPECT_TRUE(Checked(window, kWhole));
        EXPECT_TRUE(Checked(window, kMatchCase));
        EXPECT_FALSE(Checked(window, kWildcards));
        EXPECT_FALSE(Checked(window, kRegexp));
        edit->setPlainText(QString::fromUtf8("Größe: [0-9]+"));
        EXPECT_TRUE(Click(&window, kRegexp));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Flags(), 0x2C2) << "whole string and match case stay ticked while greyed";
    EXPECT_EQ(Text(), u"Größe: [0-9]+");
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"RegexpFlags=553648128"}));
}

// Each box's rule as the user clicks, and the search bits rebuilt when the page closes: the field
// number and every bit outside 0x3C0 stay as they were.
TEST_F(LineFilterPage, TheBoxesGreyEachOtherAndRebuildOnlyTheSearchBits) {
    // This local name hides the Enabled function of PageTestSupport.h for the rest of the test,
    // which is why the lambda below calls FindControl itself. Regexp greys the three other boxes
    // and enables the options button; wildcards alone greys only regexp.
    struct Enabled {
        bool whole, matchCase, wildcards, regexp, options;
        bool operator==(const Enabled&) const = default;
    };
    const struct Case {
        LONG flags;
        std::vector<int> clicks;
        Enabled enabled;
        // For example 0x12345C45 with match case cleared (0x40) and whole string set (0x200) gives
        // 0x12345E05. 0x180 has both regexp and wildcards: all four boxes are greyed, yet both
        // bits are still saved.
        LONG stored;
    } cases[] = {
        {0, {}, {true, true, true, true, false}, 0},
        {0, {kRegexp}, {false, false, false, true, true}, 0x80},
        {0, {kRegexp, kRegexp}, {true, true, true, true, false}, 0},
        {0, {kWildcards}, {true, true, true, false, false}, 0x100},
        {0, {kWildcards, kWildcards, kWhole, kMatchCase}, {true, true, true, true, false}, 0x240},
        {0x180, {}, {false, false, false, false, true}, 0x180},
        {0x12345C45, {kMatchCase, kWhole}, {true, true, true, true, false}, 0x12345E05},
        {static_cast<LONG>(0x800003C5),
         {},
         {false, false, false, false, true},
         static_cast<LONG>(0x800003C5)},
    };
    for (const Case& c : cases) {
        Set(c.flags, u"x");
        Enabled enabled{};
        Configure(1, [&](QDialog& window) {
            // Click returns false when a control cannot be pressed, so a box that is greyed at the
            // wrong moment fails here and not only in the final state.
            for (const int id : c.clicks)
                EXPECT_TRUE(Click(&window, id)) << id;
            const auto on = [&](int id) { return vlm::ui::FindControl(&window, id)->isEnabled(); };
            enabled = {on(kWhole), on(kMatchCase), on(kWildcards), on(kRegexp), on(kOptions)};
            Click(&window, IDOK);
        });
        EXPECT_TRUE(enabled == c.enabled) << std::hex << c.flags << " after " << c.clicks.size() << " clicks";
        EXPECT_EQ(Flags(), c.stored) << std::hex << c.flags;
    }
}

// The options dialog shows a word without a mode in the page's default mode; only OK stores what it
// gives back.
TEST_F(LineFilterPage, TheOptionsButtonEditsTheWordInTheDefaultMode) {
    const struct Case {
        bool searching;
        // A word that already holds a mode, 0x10000000 or 0x20000000, keeps it whatever the page's
        // default is. Without one the default is added to the other bits: 0x1000008 becomes
        // 0x11000008.
        LONG word;
        bool accept;
        int method;
        LONG stored;
    } cases[] = {
        {false, 0, true, 0, 0x10000000},         {false, 0, false, 0, 0},
        {false, 0x1000008, true, 0, 0x11000008}, {false, 0x21000000, true, 1, 0x21000000},
        {true, 0, true, 1, 0x20000000},          {true, 0, false, 1, 0},
        {true, 0x10000000, true, 0, 0x10000000},
    };
    for (const Case& c : cases) {
        SetWord(c.word);
        // 0x80 ticks regexp, without which the options button is greyed.
        Set(0x80, u"");
        int shownMethod = -1;
        bool iconShown = false;
        const auto driver = [&](QDialog& window) {
            ScopedModalDriver options([&](QDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), "Regular Expressions Flags");
                shownMethod = Control<QComboBox>(dialog, IDC_KVB_REGEXP_METHOD)->currentIndex();
                iconShown = !Control<QLabel>(dialog, IDC_KVB_REGEXP_ICON)->pixmap().isNull();
                Click(&dialog, c.accept ? IDOK : IDCANCEL);
            });
            EXPECT_TRUE(Click(&window, kOptions));
            // The sheet is accepted even when the options dialog was cancelled, so only that
            // Cancel can account for an unchanged word.
            Click(&window, IDOK);
        };
        if (c.searching)
            Configure<SearchingPage>(1, driver);
        else
            Configure(1, driver);
        EXPECT_EQ(shownMethod, c.method) << std::hex << c.word;
        EXPECT_TRUE(iconShown);
        EXPECT_EQ(Items(),
                  (std::vector<std::u16string>{u"RegexpFlags=" + vlm::test::Shown(*vlm::Variant(c.stored))}))
            << std::hex << c.word << (c.accept ? " accepted" : " cancelled");
    }
}

TEST_F(LineFilterPage, TheOptionsButtonCarriesItsIconAndTooltip) {
    Set(0, u"");
    Configure(1, [](QDialog& window) {
        auto* button = Control<QPushButton>(window, kOptions);
        EXPECT_EQ(button->toolTip(), "Regular Expression Options");
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_FALSE(button->isEnabled());
        window.reject();
    });
}

TEST_F(LineFilterPage, CancelAReadOnlySheetAndNoDescriptorChangeNothing) {
    Set(0x43, u"keep");
    // Makes changes that closing without OK must discard. Regexp is ticked first to enable the
    // options button, and unticked again because wildcards is greyed while it is on.
    const auto edit = [](QDialog& window) {
        Control<QTextEdit>(window, kEdit)->setPlainText("changed");
        EXPECT_TRUE(Click(&window, kRegexp));
        ScopedModalDriver options([](QDialog& dialog) { Click(&dialog, IDOK); });
        EXPECT_TRUE(Click(&window, kOptions));
        EXPECT_TRUE(Click(&window, kRegexp));
        EXPECT_TRUE(Click(&window, kWildcards));
    };
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            Click(&window, IDCANCEL);
                        }),
              0);
    // Flags 0 opens the sheet read-only: the controls can still be changed, but OK cannot be
    // pressed, so the sheet is left by reject.
    EXPECT_EQ(Configure(0,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_FALSE(Click(&window, IDOK));
                            window.reject();
                        }),
              0);
    EXPECT_EQ(Flags(), 0x43);
    EXPECT_EQ(Text(), u"keep");
    // Both runs accepted the options dialog, which would give 0x10000000 had the sheet been
    // accepted too; its result is stored only with the sheet's own OK.
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"RegexpFlags=0"}))
        << "opening the sheet creates the word";

    ScopedModalDriver none([](QDialog&) { ADD_FAILURE() << "no sheet without a descriptor"; });
    LONG flags = 1;
    EXPECT_EQ(
        KVBConfigureLineFilter<CKVBSubjectFilterConfigDialog>("Subject Filter", nullptr, nullptr, &flags),
        S_OK);
    // Left as passed in, not set to 0, so a 1 coming back does not by itself prove that OK was
    // pressed.
    EXPECT_EQ(flags, 1);
}

// The search text is one line: Enter ends the sheet as OK does.
TEST_F(LineFilterPage, EnterInTheSearchTextPressesOk) {
    Set(0, u"old");
    const LONG flags = Configure(1, [](QDialog& window) {
        auto* edit = Control<QTextEdit>(window, kEdit);
        edit->setPlainText("new");
        edit->setFocus();
        // The driver clicks no button: this key press alone has to close the sheet, and it must
        // not add a line break to the text.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(edit, &enter);
        EXPECT_EQ(edit->toPlainText(), "new");
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Text(), u"new");
}

// The search text's Variables menu offers the rule set's global variables only.
TEST_F(LineFilterPage, TheSearchTextListsOnlyGlobalVariables) {
    ComPtr<FakeRule> rule = MakeRule({{"Customer", std::nullopt}}, {{{"OrderId", std::nullopt}}});
    Set(0, u"");
    std::vector<std::vector<std::string>> menus;
    Configure(
        1,
        [&](QDialog& window) {
            // Has to exist before the event that opens the menu; its list is copied out because
            // the recorder ends with the driver.
            MenuRecorder recorder;
            // A QTextEdit gets its mouse and context menu events on the viewport, not on the
            // widget itself.
            QWidget* text = Control<QTextEdit>(window, kEdit)->viewport();
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), text->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(text, &click);
            menus = recorder.menus;
            window.reject();
        },
        static_cast<IKVBRule*>(rule.Get()));
    ASSERT_EQ(menus.size(), 1u);
    const std::string menu = testing::PrintToString(menus[0]);
    EXPECT_NE(menu.find("Customer"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("OrderId"), std::string::npos) << menu;
}

// Every page edits its own controls.
template <class Page> void CheckPage(LineFilterPage& test, int edit, int whole, int label, LONG field) {
    test.descriptor->put_Flags(field);
    test.descriptor->put_String(vlm::Bstr(u"").Get());
    const LONG flags = test.Configure<Page>(1, [&](QDialog& window) {
        EXPECT_EQ(Control<QLabel>(window, label)->text(), "Contains");
        Control<QTextEdit>(window, edit)->setPlainText("someone@example.org");
        EXPECT_TRUE(Click(&window, whole));
        Click(&window, IDOK);
    });
    EXPECT_EQ(flags, 1);
    LONG stored = 0;
    test.descriptor->get_Flags(&stored);
    EXPECT_EQ(stored, field | 0x200) << edit;
    EXPECT_EQ(vlm::test::Text(test.descriptor.Get(), &IKVBComponent::get_String), u"someone@example.org")
        << edit;
}

TEST_F(LineFilterPage, EachPageEditsItsOwnControls) {
    // The numbers are the edit, whole string and label control ids, then the field number that OK
    // has to keep.
    CheckPage<CKVBSubjectFilterConfigDialog>(*this, 266, 297, 296, 0);
    CheckPage<CKVBEmailFilterConfigDialog>(*this, 294, 295, 293, 2);
    CheckPage<CKVBSenderNameFilterConfigDialog>(*this, 291, 292, 290, 3);
    CheckPage<CKVBRecipientEmailFilterConfigDialog>(*this, 304, 305, 303, 4);
    CheckPage<CKVBRecipientNameFilterConfigDialog>(*this, 307, 308, 306, 5);
}

// The page renders offscreen, as `velmora configure --snapshot` needs. The pictures go to
// VELMORA_SNAPSHOT_DIR when it is set (to look at them), else into the test's home.
TEST_F(LineFilterPage, TheSheetRendersToAPicture) {
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : home.Path() + "/snapshots";
    Set(0x2C0, u"^Invoice [0-9]+$");
    std::vector<std::string> files;
    {
        // While the session lives, the sheet is drawn to a file and closes by itself without OK,
        // so 0 comes back and the stored word stays as it was.
        vlm::ui::SnapshotSession snapshots(folder);
        LONG flags = 1;
        EXPECT_EQ(KVBConfigureLineFilter<CKVBSubjectFilterConfigDialog>("Subject Filter", descriptor.Get(),
                                                                        nullptr, &flags),
                  S_OK);
        EXPECT_EQ(flags, 0);
        files = snapshots.Files();
    }
    EXPECT_EQ(Flags(), 0x2C0);
    // The file name is the sheet's title with the space turned into an underscore, followed by -1.
    ASSERT_EQ(files, (std::vector<std::string>{folder + "/Subject_Filter-1.png"}));
    const QImage image(QString::fromStdString(files[0]));
    ASSERT_FALSE(image.isNull());
    // Lower bounds only, because the exact size depends on fonts and style.
    EXPECT_GT(image.width(), 200);
    EXPECT_GT(image.height(), 100);
}

} // namespace

} // namespace line_filter_page_test
