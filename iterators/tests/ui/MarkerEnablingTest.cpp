/*
 * Opens the real sheet of each marker component over a chosen Flags word, acts on it as a user
 * would, and compares which controls are enabled. Each test supplies a sheet, an ordered list of
 * control ids and a table of cases, and Check runs that table through the fixture's Make, Put and
 * Configure. Every case gets a new component, so nothing carries over from the case before.
 * Expected states are strings matched by position to the id list, so a change to the list's order
 * or length means changing every string of that test.
 */
#include "iterators/tests/ui/MarkerSheetTestSupport.h"

using vlm::ui::testing::Click;

namespace {

// A click on a box, or with item at least 0 a choice in a list.
struct Action {
    // The default item of -1 makes {kRegexp} a click, while {kStartMode, 0} picks the first entry
    // of the list.
    int id;
    int item = -1;
};

// The actions run in the order given, and an empty list checks the sheet just as it opens. In the
// tables the adjacent literals of enabled join into one string, split by marker for reading.
struct EnablingCase {
    LONG flags;
    std::vector<Action> actions;
    // One '1' (enabled) or '0' per observed control, in the page's observed order.
    std::string enabled;
};

// Adds the table runner and the lookup of a sheet by caption to the shared fixture.
class MarkerEnabling : public MarkerSheetFixture {
protected:
    // For each case: the sheet opened over flags, the actions done, then the observed controls' states.
    void Check(const MarkerSheet& sheet, const std::vector<int>& observed,
               const std::vector<EnablingCase>& cases) {
        // Make has to come before Put, which writes through the interface pointers that Make
        // fills.
        for (const EnablingCase& c : cases) {
            Make(sheet);
            MarkerSettings settings;
            // Only the flags differ from the defaults. The marker texts stay empty, so the
            // expected states come from the flags and the actions, not from any text.
            settings.flags = c.flags;
            Put(settings);
            std::string enabled;
            // The driver runs while Configure is still waiting on the modal sheet, so it can
            // append to the local string that is compared after the call.
            Configure([&](QDialog& window) {
                for (const Action& action : c.actions) {
                    // Index 0 is a real choice, hence the test for at least 0 rather than for a
                    // nonzero item.
                    if (action.item >= 0)
                        Select(window, action.id, action.item);
                    else
                        EXPECT_TRUE(Click(&window, action.id)) << action.id;
                }
                // Read after the last action and before the window closes, one digit for each id.
                for (const int id : observed)
                    enabled += Enabled(window, id) ? '1' : '0';
                // Ends the modal sheet as a cancel, which lets Configure return.
                window.reject();
            });
            // The flags are printed in hex so that a failing case can be found in the table as it
            // is written there.
            EXPECT_EQ(enabled, c.enabled) << sheet.caption << " flags " << std::hex << c.flags << " after "
                                          << c.actions.size() << " actions";
        }
    }
    // Compares captions as strings, not as pointers. The reference stays valid because the sheets
    // sit in a static vector.
    static const MarkerSheet& Sheet(const char* caption) {
        for (const MarkerSheet& sheet : AllMarkerSheets())
            if (std::string(sheet.caption) == caption)
                return sheet;
        // A mistyped caption throws, which fails the test at once instead of checking the wrong
        // sheet.
        throw std::invalid_argument(caption);
    }
};

// The low half of Flags holds the start marker's settings and the high half the end marker's. A
// marker without a mode has all its controls off, and the options button is on only while regular
// expressions are chosen.
TEST_F(MarkerEnabling, BlockParser) {
    // Both ids belong to the start marker. The end marker is covered through flags alone.
    constexpr int kStartMode = IDC_KVB_BLOCK_PARSER_START_MODE, kRegexp = IDC_KVB_BLOCK_PARSER_START_REGEXP;
    // Per marker: text, "Match Case", "Line Start Only", "Whole Text", "Use Wildcards", "Use Regular
    // Expressions", options button, "Include Defined Text into Result".
    const std::vector<int> observed = {
        IDC_KVB_BLOCK_PARSER_START_TEXT,
        IDC_KVB_BLOCK_PARSER_START_MATCH_CASE,
        IDC_KVB_BLOCK_PARSER_START_LINE_START,
        IDC_KVB_BLOCK_PARSER_START_WHOLE_TEXT,
        IDC_KVB_BLOCK_PARSER_START_WILDCARDS,
        IDC_KVB_BLOCK_PARSER_START_REGEXP,
        IDC_KVB_REGEXP_OPTIONS,
        IDC_KVB_BLOCK_PARSER_START_INCLUDE,
        IDC_KVB_BLOCK_PARSER_END_TEXT,
        IDC_KVB_BLOCK_PARSER_END_MATCH_CASE,
        IDC_KVB_BLOCK_PARSER_END_LINE_START,
        IDC_KVB_BLOCK_PARSER_END_WHOLE_TEXT,
        IDC_KVB_BLOCK_PARSER_END_WILDCARDS,
        IDC_KVB_BLOCK_PARSER_END_REGEXP,
        IDC_KVB_REGEXP_END_OPTIONS,
        IDC_KVB_BLOCK_PARSER_END_INCLUDE,
    };
    // Flags 0x201 is start mode 1 with the regular expression bit 0x200, which leaves the text,
    // that box, the options button and the include box: 10000111. Clicking the box over 0x1 must
    // give the same digits, and choosing mode 0 over 0x201 must clear them all. Wildcards, bit
    // 0x20 in 0x21, shut out regular expressions but leave the other match boxes on.
    Check(Sheet("Block Parser"), observed,
          {
              {0,
               {},
               "00000000"
               "00000000"},
              {0x1,
               {},
               "11111101"
               "00000000"},
              {0x201,
               {},
               "10000111"
               "00000000"},
              {0x21,
               {},
               "11111001"
               "00000000"},
              {0x1,
               {{kRegexp}},
               "10000111"
               "00000000"},
              {0x201,
               {{kStartMode, 0}},
               "00000000"
               "00000000"},
              {0x2020000,
               {},
               "00000000"
               "10000111"},
              {0x220000,
               {},
               "00000000"
               "11111001"},
          });
}

// Like the Block Parser but without wildcards, so there are seven digits for each marker. Here the
// cases show "Match Case" and "Whole Text" each turning "Use Regular Expressions" off.
TEST_F(MarkerEnabling, BlockIterator) {
    constexpr int kMatchCase = IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE;
    constexpr int kRegexp = IDC_KVB_BLOCK_ITERATOR_START_REGEXP;
    // Per marker: text, "Match Case", "Line Start Only", "Whole Text", "Use Regular Expressions",
    // options button, "Include Defined Text into Result".
    const std::vector<int> observed = {
        IDC_KVB_BLOCK_ITERATOR_START_TEXT,
        IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE,
        IDC_KVB_BLOCK_ITERATOR_START_LINE_START,
        IDC_KVB_BLOCK_ITERATOR_START_WHOLE_TEXT,
        IDC_KVB_BLOCK_ITERATOR_START_REGEXP,
        IDC_KVB_REGEXP_OPTIONS,
        IDC_KVB_BLOCK_ITERATOR_START_INCLUDE,
        IDC_KVB_BLOCK_ITERATOR_END_TEXT,
        IDC_KVB_BLOCK_ITERATOR_END_MATCH_CASE,
        IDC_KVB_BLOCK_ITERATOR_END_LINE_START,
        IDC_KVB_BLOCK_ITERATOR_END_WHOLE_TEXT,
        IDC_KVB_BLOCK_ITERATOR_END_REGEXP,
        IDC_KVB_REGEXP_END_OPTIONS,
        IDC_KVB_BLOCK_ITERATOR_END_INCLUDE,
    };
    // The case with three clicks sets "Match Case", clears it, then chooses regular expressions,
    // so it passes only if the second click enables that box again. The word 0x220000 also appears
    // in the Block Parser test, but its bit 0x200000 means "Line Start Only" for this sheet and
    // wildcards for that one.
    Check(Sheet("Block Iterator"), observed,
          {
              {0,
               {},
               "0000000"
               "0000000"},
              {0x1,
               {},
               "1111101"
               "0000000"},
              {0x101,
               {},
               "1000111"
               "0000000"},
              {0x41,
               {},
               "1111001"
               "0000000"},
              {0x1,
               {{kMatchCase}},
               "1111001"
               "0000000"},
              {0x1,
               {{kMatchCase}, {kMatchCase}, {kRegexp}},
               "1000111"
               "0000000"},
              {0x1020000,
               {},
               "0000000"
               "1000111"},
              {0x220000,
               {},
               "0000000"
               "1111001"},
          });
}

// "Return Full String" needs at least one marker mode and no include box ticked, and ticking it
// turns both include boxes off. "Remove Spaces" and "Ignore Empty Strings" stay enabled in every
// case, even with no marker.
TEST_F(MarkerEnabling, LineParser) {
    constexpr int kStartMode = IDC_KVB_LINE_PARSER_START_MODE, kEndMode = IDC_KVB_LINE_PARSER_END_MODE;
    // kInclude is the end marker's box, unlike kStartMode, which belongs to the start marker.
    constexpr int kFull = IDC_KVB_LINE_PARSER_FULL_STRING, kInclude = IDC_KVB_LINE_PARSER_END_INCLUDE;
    // "Return Full String"; per marker: text, "Match Case", "Use Wildcards", "Use Regular Expressions",
    // "Include Defined Text into Result", options button, "Remove Spaces"; "Ignore Empty Strings".
    const std::vector<int> observed = {
        kFull,
        IDC_KVB_LINE_PARSER_START_TEXT,
        IDC_KVB_LINE_PARSER_START_MATCH_CASE,
        IDC_KVB_LINE_PARSER_START_WILDCARDS,
        IDC_KVB_LINE_PARSER_START_REGEXP,
        IDC_KVB_LINE_PARSER_START_INCLUDE,
        IDC_KVB_REGEXP_OPTIONS,
        IDC_KVB_LINE_PARSER_START_REMOVE_SPACES,
        IDC_KVB_LINE_PARSER_END_TEXT,
        IDC_KVB_LINE_PARSER_END_MATCH_CASE,
        IDC_KVB_LINE_PARSER_END_WILDCARDS,
        IDC_KVB_LINE_PARSER_END_REGEXP,
        IDC_KVB_LINE_PARSER_END_INCLUDE,
        IDC_KVB_REGEXP_END_OPTIONS,
        IDC_KVB_LINE_PARSER_END_REMOVE_SPACES,
        IDC_KVB_LINE_PARSER_IGNORE_EMPTY,
    };
    // Flags 0x801 ticks the start marker's include box (0x800), so the first digit is 0. Flags
    // 0x2001 ticks the full string box (0x2000), so the include digit goes to 0 instead: 1111001.
    // In 0x12001 both modes are set and then both chosen as 0, which disables the full string box
    // although its bit was set on opening.
    Check(Sheet("Line Parser"), observed,
          {
              {0,
               {},
               "0"
               "0000001"
               "0000001"
               "1"},
              {0x1,
               {},
               "1"
               "1111101"
               "0000001"
               "1"},
              {0x401,
               {},
               "1"
               "1001111"
               "0000001"
               "1"},
              // The options button follows "Use Regular Expressions" alone, even without a marker.
              {0x400,
               {},
               "0"
               "0000011"
               "0000001"
               "1"},
              {0x11,
               {},
               "1"
               "1110101"
               "0000001"
               "1"},
              {0x21,
               {},
               "1"
               "1110101"
               "0000001"
               "1"},
              {0x801,
               {},
               "0"
               "1111101"
               "0000001"
               "1"},
              {0x2001,
               {},
               "1"
               "1111001"
               "0000001"
               "1"},
              {0x10001,
               {{kFull}},
               "1"
               "1111001"
               "1111001"
               "1"},
              {0x10001,
               {{kInclude}},
               "0"
               "1111101"
               "1111101"
               "1"},
              {0x12001,
               {{kStartMode, 0}, {kEndMode, 0}},
               "0"
               "0000001"
               "0000001"
               "1"},
              {0x4010000,
               {},
               "1"
               "0000001"
               "1001111"
               "1"},
          });
}

// Two rules differ from the Line Parser: "Remove Spaces" is off without a marker, and the options
// button follows the marker rather than the regular expression box.
TEST_F(MarkerEnabling, LineIterator) {
    constexpr int kStartMode = IDC_KVB_LINE_ITERATOR_START_MODE;
    constexpr int kFull = IDC_KVB_LINE_ITERATOR_FULL_STRING, kRegexp = IDC_KVB_LINE_ITERATOR_START_REGEXP;
    // "Return Full String"; per marker: text, "Remove Spaces", options button, "Match Case", "Use
    // Regular Expressions", "Include Defined Text into Result"; "Ignore Empty Strings".
    const std::vector<int> observed = {
        kFull,
        IDC_KVB_LINE_ITERATOR_START_TEXT,
        IDC_KVB_LINE_ITERATOR_START_REMOVE_SPACES,
        IDC_KVB_REGEXP_OPTIONS,
        IDC_KVB_LINE_ITERATOR_START_MATCH_CASE,
        IDC_KVB_LINE_ITERATOR_START_REGEXP,
        IDC_KVB_LINE_ITERATOR_START_INCLUDE,
        IDC_KVB_LINE_ITERATOR_END_TEXT,
        IDC_KVB_LINE_ITERATOR_END_REMOVE_SPACES,
        IDC_KVB_REGEXP_END_OPTIONS,
        IDC_KVB_LINE_ITERATOR_END_MATCH_CASE,
        IDC_KVB_LINE_ITERATOR_END_REGEXP,
        IDC_KVB_LINE_ITERATOR_END_INCLUDE,
        IDC_KVB_LINE_ITERATOR_IGNORE_EMPTY,
    };
    // Flags 0x1 enables all six start controls, the options button included. "Match Case" (0x10)
    // and regular expressions (0x40) shut each other out: 0x11 gives 111101 and 0x41 gives 111011.
    // The last case sets the end marker's include bit 0x800000, so the full string box is off as
    // it is for the start marker's 0x81.
    Check(Sheet("Line Iterator"), observed,
          {
              {0,
               {},
               "0"
               "000000"
               "000000"
               "1"},
              {0x1,
               {},
               "1"
               "111111"
               "000000"
               "1"},
              {0x41,
               {},
               "1"
               "111011"
               "000000"
               "1"},
              {0x11,
               {},
               "1"
               "111101"
               "000000"
               "1"},
              {0x1,
               {{kRegexp}},
               "1"
               "111011"
               "000000"
               "1"},
              {0x81,
               {},
               "0"
               "111111"
               "000000"
               "1"},
              {0x1,
               {{kFull}},
               "1"
               "111110"
               "000000"
               "1"},
              {0x201,
               {{kStartMode, 0}},
               "0"
               "000000"
               "000000"
               "1"},
              {0x10000,
               {},
               "1"
               "000000"
               "111111"
               "1"},
              {0x810000,
               {},
               "0"
               "000000"
               "111111"
               "1"},
          });
}

} // namespace
