/*
 * Drives the block modifier's settings sheet through its window and compares what the component
 * saves or which controls are enabled. The tests that open the sheet start from one stored text,
 * kStored: it is loaded, a callback or a list of steps works on the controls, and the outcome is
 * checked. OK drops the flag bits that the page does not show, so expected flags are built on
 * kShownFlags and not on the stored number. The rules in the enabling test also decide the order
 * of clicks in the other tests.
 */
#include "framework/registration/RegistryAccess.h"
#include "iterators/BlockModifier.h"
#include "iterators/BlockModifierConfig.h"
#include "iterators/tests/ui/ModifierPageTestSupport.h"

#include <QTabWidget>

namespace block_modifier_page_test {

using vlm::ui::testing::Click;

namespace {

// After the start marker (mode 1) compared with case (0x10), marker included (0x80), replace (0x2000)
// up to the end marker or the source's end (mode 2), a regular expression (0x1000000) included
// (0x800000), every block (0x10000000); 0x40000200 are bits the page does not show.
const std::string kStored = "component {8E12473A-14AC-471A-83FA-BC0EB1557F00}\r\n"
                            "{\r\n"
                            " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n"
                            " {\r\n"
                            "  RenderTitle='Signature'\r\n"
                            "  ScriptName='BlockModifier1'\r\n"
                            "  Category=512\r\n"
                            "  Safe=0\r\n"
                            "  IsSafeable=1\r\n"
                            "  Flags=1367483025\r\n"
                            "  String='[cut]'\r\n"
                            "  InternalFlags=0\r\n"
                            "  InternalScriptName='BlockModifier'\r\n"
                            "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                            "  {\r\n"
                            "   StartRegexpFlags=16777216\r\n"
                            "   EndRegexpFlags=0\r\n"
                            "  }\r\n"
                            " }\r\n"
                            " Source=7\r\n"
                            " SourceName='Body'\r\n"
                            " StartText='-- '\r\n"
                            " EndText='^$'\r\n"
                            "}\r\n";
// The stored 1367483025 is 0x51822291; without 0x40000200 it leaves this value, which the saved
// text shows as 293740689. It must change together with the Flags line of kStored.
constexpr LONG kShownFlags = 0x11822091;

// Filled by position, so the order here has to stay the order of the fields in ModifierPageIds.
const ModifierPageIds kIds{IDC_KVB_BM_SOURCE_NAME, IDC_KVB_BM_START_TEXT, IDC_KVB_BM_END_TEXT,
                           IDC_KVB_BM_NEW_TEXT,    IDC_KVB_BM_START_MODE, IDC_KVB_BM_END_MODE,
                           IDC_KVB_BM_ACTION};

class BlockModifierPage : public ComponentSheet<CKVBBlockModifier, IKVBModifier> {};

TEST_F(BlockModifierPage, ShowsTheSettingsAndOkStoresThemWithoutTheHiddenBits) {
    Load(kStored);
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Block Modifier");
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        EXPECT_EQ(ComboText(window, IDC_KVB_SOURCE_LIST), "Custom Variable");
        EXPECT_EQ(ComboText(window, IDC_KVB_BM_START_MODE), "After Defined Text");
        EXPECT_EQ(ComboText(window, IDC_KVB_BM_END_MODE), "Defined Text or End of Source");
        EXPECT_EQ(ComboText(window, IDC_KVB_BM_ACTION), "Replace Block");
        EXPECT_EQ(EditText(window, IDC_KVB_BM_SOURCE_NAME), "Body");
        EXPECT_EQ(EditText(window, IDC_KVB_BM_START_TEXT), "-- ");
        EXPECT_EQ(EditText(window, IDC_KVB_BM_END_TEXT), "^$");
        EXPECT_EQ(EditText(window, IDC_KVB_BM_NEW_TEXT), "[cut]");
        // The ticks follow from the bits of kStored: 0x10 start match case, 0x80 start include,
        // 0x800000 end include, 0x1000000 end regular expression, 0x10000000 every block. The
        // boxes whose bit is clear are listed too, so a tick too many fails as well.
        const std::pair<int, bool> boxes[] = {
            {IDC_KVB_BM_START_MATCH_CASE, true}, {IDC_KVB_BM_START_LINE_START, false},
            {IDC_KVB_BM_START_WHOLE, false},     {IDC_KVB_BM_START_INCLUDE, true},
            {IDC_KVB_BM_START_REGEXP, false},    {IDC_KVB_BM_END_MATCH_CASE, false},
            {IDC_KVB_BM_END_LINE_START, false},  {IDC_KVB_BM_END_WHOLE, false},
            {IDC_KVB_BM_END_INCLUDE, true},      {IDC_KVB_BM_END_REGEXP, true},
            {IDC_KVB_BM_PROCESS_ALL, true},
        };
        // The id goes into the failure message because one expectation serves all the boxes.
        for (const auto& [id, on] : boxes)
            EXPECT_EQ(Checked(window, id), on) << id;
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // The whole text is compared, so the regular expression flags, the source and the marker texts
    // must come through OK unchanged; only the Flags line may differ.
    EXPECT_EQ(Saved(), Replaced(kStored, "Flags=1367483025", "Flags=" + std::to_string(kShownFlags)));
}

// An id alone clicks a box, an id with a number picks that list item. Expected values are
// kShownFlags with bits taken off and added: the first case gives 0x11822091 - 0x10 + 0x100 =
// 0x11822181. The order of steps matters, since a ticked plain option keeps the regular expression
// box disabled and the other way round. The last case gives 0x01810090: start mode 0 disables the
// match case and include boxes, yet their bits 0x10 and 0x80 are still stored.
TEST_F(BlockModifierPage, EveryControlComposesItsBits) {
    const std::vector<StoredFlagsCase> cases = {
        {{{IDC_KVB_BM_START_MATCH_CASE}, {IDC_KVB_BM_START_REGEXP}}, kShownFlags - 0x10 + 0x100},
        {{{IDC_KVB_BM_START_MATCH_CASE}, {IDC_KVB_BM_START_LINE_START}, {IDC_KVB_BM_START_WHOLE}},
         kShownFlags - 0x10 + 0x20 + 0x40},
        {{{IDC_KVB_BM_END_REGEXP},
          {IDC_KVB_BM_END_MATCH_CASE},
          {IDC_KVB_BM_END_LINE_START},
          {IDC_KVB_BM_END_WHOLE}},
         kShownFlags - 0x1000000 + 0x100000 + 0x200000 + 0x400000},
        {{{IDC_KVB_BM_START_MODE, 0},
          {IDC_KVB_BM_END_MODE, 1},
          {IDC_KVB_BM_ACTION, 0},
          {IDC_KVB_BM_PROCESS_ALL}},
         kShownFlags - 1 - 0x20000 + 0x10000 - 0x2000 - 0x10000000},
    };
    ExpectStoredFlags(*this, kStored, cases);
}

TEST_F(BlockModifierPage, EnablingFollowsTheModesAndBoxes) {
    // Each row of flags below has one entry per id in this list, in the same order; a control
    // added here needs a new entry in every row.
    const std::vector<int> watched = {
        IDC_KVB_BM_START_MATCH_CASE, IDC_KVB_BM_START_LINE_START, IDC_KVB_BM_START_WHOLE,
        IDC_KVB_BM_START_REGEXP,     IDC_KVB_BM_START_INCLUDE,    IDC_KVB_BM_START_TEXT,
        IDC_KVB_REGEXP_OPTIONS,      IDC_KVB_BM_END_MATCH_CASE,   IDC_KVB_BM_END_REGEXP,
        IDC_KVB_REGEXP_END_OPTIONS,  IDC_KVB_BM_NEW_TEXT,         IDC_KVB_BM_SOURCE_NAME,
        IDC_KVB_BM_PROCESS_ALL};
    // Each row starts again from kStored. In the third, "whole" replaces match case and the result
    // equals the stored row, so either of them holds the start regular expression box off. In the
    // fourth, the end options stay enabled although the end mode is 0, because the end regular
    // expression box is still ticked.
    const std::vector<EnablingCase> cases = {
        // Stored: start match case, end regular expressions, a variable.
        {{}, {true, true, true, false, true, true, false, false, true, true, true, true, true}},
        {{{IDC_KVB_BM_START_MATCH_CASE}, {IDC_KVB_BM_START_REGEXP}},
         {false, false, false, true, true, true, true, false, true, true, true, true, true}},
        {{{IDC_KVB_BM_START_MATCH_CASE}, {IDC_KVB_BM_START_WHOLE}},
         {true, true, true, false, true, true, false, false, true, true, true, true, true}},
        {{{IDC_KVB_BM_START_MODE, 0},
          {IDC_KVB_BM_END_MODE, 0},
          {IDC_KVB_BM_ACTION, 0},
          {IDC_KVB_SOURCE_LIST, 0}},
         {false, false, false, false, false, false, false, false, false, true, false, false, true}},
        {{{IDC_KVB_SOURCE_LIST, 8}},
         {true, true, true, false, true, true, false, false, true, true, true, true, true}},
    };
    ExpectEnabling(*this, kStored, watched, cases);
}

TEST_F(BlockModifierPage, SourcesMapBothWaysAndAnUnlistedOneSurvivesOk) {
    ExpectSourceMapping(*this, kStored,
                        Replaced(kStored, "Flags=1367483025", "Flags=" + std::to_string(kShownFlags)),
                        "Source=7", IDC_KVB_BM_SOURCE_NAME);
}

TEST_F(BlockModifierPage, OptionWordsAndCancel) {
    // The two clicks swap match case for the regular expression at the start. The end already has
    // one, so both option controls are enabled.
    ExpectOptionWordsAndCancel(*this, kStored, kIds,
                               {{IDC_KVB_BM_START_MATCH_CASE}, {IDC_KVB_BM_START_REGEXP}});
}

// The sheet is resizable: it remembers its size under the component's script name.
TEST_F(BlockModifierPage, HelpIdsAndTheRememberedSize) {
    CKVBBlockModifierConfig page;
    ExpectHelpIds(page.GetHelpIdMap(), IDD_KVB_BLOCK_MODIFIER, 23);
    EXPECT_STREQ(page.GetHelpPage(), "html/BlockModifier.htm");
    Load(kStored);
    Configure(1, [](QDialog& window) {
        window.resize(window.width() + 120, window.height() + 80);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // Starting at zero makes the size checks below fail if nothing is read.
    LONG width = 0;
    LONG height = 0;
    // The key carries the InternalScriptName word, "BlockModifier", and not the ScriptName
    // "BlockModifier1" of kStored.
    EXPECT_TRUE(KVBGetUserRegistryLong("Software\\Orvane\\Velmora\\BlockModifierDialog", "Width", width));
    EXPECT_TRUE(KVBGetUserRegistryLong("Software\\Orvane\\Velmora\\BlockModifierDialog", "Height", height));
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
}

} // namespace

} // namespace block_modifier_page_test
