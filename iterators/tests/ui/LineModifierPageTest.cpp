/*
 * Checks the line modifier's settings sheet: what it shows for a stored component, which flags
 * each control composes, which controls are enabled and what is left in the registry. The tests
 * load kStored, operate the open sheet and compare the saved text or the control states with
 * values derived from kShownFlags. The flag bits are not those of the block modifier: here 0x20 is
 * the start regular expression, 0x10000000 is "ignore empty" and 0x800000 drops blanks, so
 * expected values cannot be copied from one test to the other.
 */
#include "framework/registration/RegistryAccess.h"
#include "iterators/LineModifier.h"
#include "iterators/LineModifierConfig.h"
#include "iterators/tests/ui/ModifierPageTestSupport.h"

#include <QTabWidget>

namespace line_modifier_page_test {

using vlm::ui::testing::Click;

namespace {

// Start at a regular expression (mode 1, 0x20) that is part of the string (0x40), replace (0x2000) up
// to the end text or the line's end (mode 3) compared with case (0x100000), dropping blanks before it
// (0x800000), in every line (0x20000000); 0x40000100 are bits the page does not show.
const std::string kStored = "component {C7057EF9-5D58-4FF1-87BD-E6092625DA60}\r\n"
                            "{\r\n"
                            " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n"
                            " {\r\n"
                            "  RenderTitle='Card number'\r\n"
                            "  ScriptName='LineModifier1'\r\n"
                            "  Category=512\r\n"
                            "  Safe=0\r\n"
                            "  IsSafeable=1\r\n"
                            "  Flags=1620255073\r\n"
                            "  String='****'\r\n"
                            "  InternalFlags=0\r\n"
                            "  InternalScriptName='LineModifier'\r\n"
                            "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                            "  {\r\n"
                            "   StartRegexpFlags=16777216\r\n"
                            "   EndRegexpFlags=0\r\n"
                            "  }\r\n"
                            " }\r\n"
                            " Source=6\r\n"
                            " SourceName='X-Card'\r\n"
                            " StartText='card: [0-9]+'\r\n"
                            " EndText=';'\r\n"
                            "}\r\n";
// The stored 1620255073 is 0x60932161; without 0x40000100 it leaves this value, written as
// 546512993 in the saved text.
constexpr LONG kShownFlags = 0x20932061;

const ModifierPageIds kIds{IDC_KVB_LM_SOURCE_NAME, IDC_KVB_LM_START_TEXT, IDC_KVB_LM_END_TEXT,
                           IDC_KVB_LM_NEW_TEXT,    IDC_KVB_LM_START_MODE, IDC_KVB_LM_END_MODE,
                           IDC_KVB_LM_ACTION};

class LineModifierPage : public ComponentSheet<CKVBLineModifier, IKVBModifier> {};

TEST_F(LineModifierPage, ShowsTheSettingsAndOkStoresThemWithoutTheHiddenBits) {
    Load(kStored);
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Line Modifier");
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        EXPECT_EQ(ComboText(window, IDC_KVB_SOURCE_LIST), "Header Field");
        EXPECT_EQ(ComboText(window, IDC_KVB_LM_START_MODE), "Defined Text");
        EXPECT_EQ(ComboText(window, IDC_KVB_LM_END_MODE), "Defined Text or End of Line");
        // Item 2 differs from the selected item 3 only in its wording, and kStored does not select
        // it, so its text is read from the list directly.
        EXPECT_EQ(Control<QComboBox>(window, IDC_KVB_LM_END_MODE)->itemText(2),
                  "Defined Text at End of Line");
        EXPECT_EQ(ComboText(window, IDC_KVB_LM_ACTION), "Replace String");
        EXPECT_EQ(EditText(window, IDC_KVB_LM_SOURCE_NAME), "X-Card");
        EXPECT_EQ(EditText(window, IDC_KVB_LM_START_TEXT), "card: [0-9]+");
        EXPECT_EQ(EditText(window, IDC_KVB_LM_END_TEXT), ";");
        EXPECT_EQ(EditText(window, IDC_KVB_LM_NEW_TEXT), "****");
        // Ticked are the boxes of 0x20, 0x40, 0x100000, 0x800000 and 0x20000000. Regular
        // expression and match case exclude each other on either side: the start has the first,
        // the end the second.
        const std::pair<int, bool> boxes[] = {
            {IDC_KVB_LM_START_MATCH_CASE, false}, {IDC_KVB_LM_START_REGEXP, true},
            {IDC_KVB_LM_START_INCLUDE, true},     {IDC_KVB_LM_START_SPACES, false},
            {IDC_KVB_LM_END_MATCH_CASE, true},    {IDC_KVB_LM_END_REGEXP, false},
            {IDC_KVB_LM_END_INCLUDE, false},      {IDC_KVB_LM_END_SPACES, true},
            {IDC_KVB_LM_PROCESS_ALL, true},       {IDC_KVB_LM_IGNORE_EMPTY, false},
        };
        for (const auto& [id, on] : boxes)
            EXPECT_EQ(Checked(window, id), on) << id;
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // Both regular expression words and the texts have to survive OK; a page that lost one of them
    // would fail here although its flags were right.
    EXPECT_EQ(Saved(), Replaced(kStored, "Flags=1620255073", "Flags=" + std::to_string(kShownFlags)));
}

// Each click or choice, then the flags composed when the page closes.
TEST_F(LineModifierPage, EveryControlComposesItsBits) {
    // The empty case is a plain OK. In the second the regular expression box is cleared first,
    // because match case is disabled until then: 0x20932061 - 1 + 2 - 0x20 + 0x10 = 0x20932052.
    // The third gives 0x30102061, where the end's match case bit 0x100000 stays although the end
    // mode is 0. In the last, action 3 turns 0x2000 into 0x3000, and the result is 0x00D330E1.
    const std::vector<StoredFlagsCase> cases = {
        {{}, kShownFlags},
        {{{IDC_KVB_LM_START_MODE, 2}, {IDC_KVB_LM_START_REGEXP}, {IDC_KVB_LM_START_MATCH_CASE}},
         kShownFlags - 1 + 2 - 0x20 + 0x10},
        {{{IDC_KVB_LM_END_MODE, 0}, {IDC_KVB_LM_END_SPACES}, {IDC_KVB_LM_IGNORE_EMPTY}},
         kShownFlags - 0x30000 - 0x800000 + 0x10000000},
        {{{IDC_KVB_LM_ACTION, 3},
          {IDC_KVB_LM_PROCESS_ALL},
          {IDC_KVB_LM_START_SPACES},
          {IDC_KVB_LM_END_INCLUDE}},
         kShownFlags + 0x1000 - 0x20000000 + 0x80 + 0x400000},
    };
    ExpectStoredFlags(*this, kStored, cases);
}

TEST_F(LineModifierPage, EnablingFollowsTheModesAndBoxes) {
    // The positions in this list are the positions in the rows below, so both must be changed
    // together.
    const std::vector<int> watched = {
        IDC_KVB_LM_START_MATCH_CASE, IDC_KVB_LM_START_REGEXP, IDC_KVB_LM_START_INCLUDE,
        IDC_KVB_LM_START_TEXT,       IDC_KVB_REGEXP_OPTIONS,  IDC_KVB_LM_START_SPACES,
        IDC_KVB_LM_END_MATCH_CASE,   IDC_KVB_LM_END_REGEXP,   IDC_KVB_LM_END_TEXT,
        IDC_KVB_REGEXP_END_OPTIONS,  IDC_KVB_LM_NEW_TEXT,     IDC_KVB_LM_SOURCE_NAME,
        IDC_KVB_LM_IGNORE_EMPTY};
    // The fourth row does three things at once: the end side changes from match case to a regular
    // expression, which enables its options; action 0 disables the new text; source 0 disables the
    // source name. With source 11, in the last row, the name stays enabled as it does for the
    // stored header field.
    const std::vector<EnablingCase> cases = {
        // Stored: start regexp, end match case, header field.
        {{}, {false, true, true, true, true, true, true, false, true, false, true, true, true}},
        // "Begin of Line" closes the start side but "Ignore Spaces"; the options stay with the ticked box.
        {{{IDC_KVB_LM_START_MODE, 0}},
         {false, false, false, false, true, true, true, false, true, false, true, true, true}},
        {{{IDC_KVB_LM_START_REGEXP}, {IDC_KVB_LM_START_MATCH_CASE}},
         {true, false, true, true, false, true, true, false, true, false, true, true, true}},
        {{{IDC_KVB_LM_END_MATCH_CASE},
          {IDC_KVB_LM_END_REGEXP},
          {IDC_KVB_LM_ACTION, 0},
          {IDC_KVB_SOURCE_LIST, 0}},
         {false, true, true, true, true, true, false, true, true, true, false, false, true}},
        {{{IDC_KVB_SOURCE_LIST, 11}},
         {false, true, true, true, true, true, true, false, true, false, true, true, true}},
    };
    ExpectEnabling(*this, kStored, watched, cases);
}

TEST_F(LineModifierPage, SourcesMapBothWaysAndAnUnlistedOneSurvivesOk) {
    // The expected text is the one with the reduced flags, since even an OK that changes nothing
    // drops the hidden bits. "Source=6" occurs once in kStored; the SourceName line does not
    // contain it.
    ExpectSourceMapping(*this, kStored,
                        Replaced(kStored, "Flags=1620255073", "Flags=" + std::to_string(kShownFlags)),
                        "Source=6", IDC_KVB_LM_SOURCE_NAME);
}

TEST_F(LineModifierPage, OptionWordsAndCancel) {
    // Here it is the end side that needs the swap, as the start already has a regular expression;
    // after both clicks the two option controls are enabled.
    ExpectOptionWordsAndCancel(*this, kStored, kIds, {{IDC_KVB_LM_END_MATCH_CASE}, {IDC_KVB_LM_END_REGEXP}});
}

TEST_F(LineModifierPage, HelpIdsAndNoRememberedSize) {
    CKVBLineModifierConfig page;
    ExpectHelpIds(page.GetHelpIdMap(), IDD_KVB_LINE_MODIFIER, 22);
    EXPECT_STREQ(page.GetHelpPage(), "html/LineModifier.htm");
    Load(kStored);
    // The sheet is opened and closed with OK, the same way out that makes the block modifier's
    // sheet store its size, so the missing value below is not due to a cancelled window.
    Configure(1, [](QDialog& window) { EXPECT_TRUE(Click(&window, IDOK)); });
    LONG width = 0;
    EXPECT_FALSE(KVBGetUserRegistryLong("Software\\Orvane\\Velmora\\LineModifierDialog", "Width", width));
}

} // namespace

} // namespace line_modifier_page_test
