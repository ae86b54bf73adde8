/*
 * Checks the one setting on the stopper's page, the status list that stands for the "Result"
 * property. Each case loads a component from text, works the list inside Configure's callback and
 * compares the whole saved text, so a change to any other property would show as well. A value
 * outside the list has to survive OK, and cancelling has to leave the text as loaded.
 */
#include "iterators/Stopper.h"
#include "iterators/StopperConfig.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QTabWidget>

namespace stopper_page_test {

using vlm::ui::testing::Click;

namespace {

// The saved text is compared with this one character by character, so line ends, indentation and
// property order must be exactly what saving writes. "Result=2" may occur only once, because the
// cases are made by replacing it.
const std::string kStored = "component {9044ADF7-54B4-4317-8081-5214CE6C7441}\r\n"
                            "{\r\n"
                            " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n"
                            " {\r\n"
                            "  RenderTitle='Stopper'\r\n"
                            "  ScriptName='Stopper1'\r\n"
                            "  Category=33554440\r\n"
                            "  Safe=0\r\n"
                            "  IsSafeable=1\r\n"
                            "  Flags=0\r\n"
                            "  String=''\r\n"
                            "  InternalFlags=0\r\n"
                            "  InternalScriptName='Stopper'\r\n"
                            "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                            "  {\r\n"
                            "   Result=2\r\n"
                            "  }\r\n"
                            " }\r\n"
                            "}\r\n";

class StopperPage : public ComponentSheet<CKVBStopActor, IKVBActor> {};

// The status list shows "Result" and OK stores the entry chosen; a value outside the list shows no
// entry and stays unless one is chosen.
TEST_F(StopperPage, TheStatusListStoresResult) {
    // In the second case Result=2 shows entry 2, picking entry 0 follows, and the text must then
    // contain Result=0. Result=5 shows no entry (-1) and, with nothing picked, is saved as 5
    // again.
    const struct Case {
        const char* stored;
        int shown;
        int pick; // -1: none
        const char* saved;
    } cases[] = {
        {"Result=2", 2, -1, "Result=2"}, {"Result=2", 2, 0, "Result=0"},   {"Result=1", 1, 2, "Result=2"},
        {"Result=0", 0, 1, "Result=1"},  {"Result=5", -1, -1, "Result=5"}, {"Result=-1", -1, 1, "Result=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string stored = Replaced(kStored, "Result=2", c.stored);
        Load(stored);
        const LONG flags = Configure(1, [&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Stopper");
            EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
            auto* list = Control<QComboBox>(window, IDC_KVB_STOPPER_RESULT);
            EXPECT_EQ(list->count(), 3);
            EXPECT_EQ(list->itemText(0), "Do not Change a Status");
            EXPECT_EQ(list->currentIndex(), c.shown);
            // Without a pick the list is not touched at all, which is what lets a value outside it
            // reach OK with no entry selected.
            if (c.pick >= 0)
                Select(window, IDC_KVB_STOPPER_RESULT, c.pick);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(flags, 1);
        // The expected text is the loaded one with just the Result line exchanged.
        EXPECT_EQ(Saved(), Replaced(stored, c.stored, c.saved));
    }
}

TEST_F(StopperPage, ANewStopperGetsResultZeroAndCancelChangesNothing) {
    New();
    EXPECT_EQ(Configure(1, [](QDialog& window) { EXPECT_TRUE(Click(&window, IDOK)); }), 1);
    // Result is the only property a new stopper holds after OK, and an untouched list stores it as
    // 0.
    EXPECT_EQ(vlm::test::Items(Descriptor().Get()), std::vector<std::u16string>{u"Result=0"});

    // The stored text already has a Result, so cancelling must give back the same text even though
    // entry 1 was selected.
    Load(kStored);
    EXPECT_EQ(Configure(1,
                        [](QDialog& window) {
                            Select(window, IDC_KVB_STOPPER_RESULT, 1);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), kStored);
    EXPECT_STREQ(CKVBStopperConfig().GetHelpPage(), "html/Stopper.htm");
}

} // namespace

} // namespace stopper_page_test
