/*
 * Describes one settings page as data and keeps its controls consistent. The tables of captions,
 * control ids and flag bits are gathered in kControls, which the constructor hands to the base
 * class. ApplyEnablingRules then works out from the current modes and ticks which controls are
 * open, treating the start and end markers by the same rules. GetHelpIdMap supplies the table of
 * help ids for the page's controls.
 */
#include "iterators/LineIteratorConfigDialog.h"

namespace {

// The place of an entry is its mode number. Mode 0 needs no text, which is why ApplyEnablingRules
// tests for a mode above 0. Reordering the entries would give the numbers another meaning.
constexpr const char* kStartModes[] = {"Begin of Line", "Defined Text", "Defined Text at Begin of Line"};
constexpr const char* kEndModes[] = {"End of Line", "Defined Text", "Defined Text at End of Line"};

constexpr KVBMarkerCheck kStartCompare[] = {
    {IDC_KVB_LINE_ITERATOR_START_MATCH_CASE, "Match Case", 0x10},
    {IDC_KVB_LINE_ITERATOR_START_REGEXP, "Use Regular Expressions", 0x40},
};
// The bits differ from those of the Line Modifier, where 0x20 is RegExp and 0x80 RemoveSpaces, so
// the two sets must not be mixed.
constexpr KVBMarkerCheck kStartAfter[] = {
    {IDC_KVB_LINE_ITERATOR_START_INCLUDE, "Include Defined Text into Result", 0x80},
    {IDC_KVB_LINE_ITERATOR_START_REMOVE_SPACES, "Remove Spaces", 0x20},
};
// An end bit is the start bit shifted left by 16: 0x10 becomes 0x100000 and 0x40 becomes 0x400000.
constexpr KVBMarkerCheck kEndCompare[] = {
    {IDC_KVB_LINE_ITERATOR_END_MATCH_CASE, "Match Case", 0x100000},
    {IDC_KVB_LINE_ITERATOR_END_REGEXP, "Use Regular Expressions", 0x400000},
};
constexpr KVBMarkerCheck kEndAfter[] = {
    {IDC_KVB_LINE_ITERATOR_END_INCLUDE, "Include Defined Text into Result", 0x800000},
    {IDC_KVB_LINE_ITERATOR_END_REMOVE_SPACES, "Remove Spaces", 0x200000},
};
constexpr KVBMarkerCheck kOptions[] = {
    {IDC_KVB_LINE_ITERATOR_FULL_STRING, "Return Full String", 0x200},
    {IDC_KVB_LINE_ITERATOR_IGNORE_EMPTY, "Ignore Empty Strings", 0x100},
};

// The values go by position and many are plain ints, so two swapped ids would still compile.
const KVBMarkerPageControls kControls{
    IDI_KVB_LINE_ITERATOR,
    "html/LineIterator.htm",
    {IDC_KVB_LINE_ITERATOR_NAME_LABEL, "Result Variable:", IDC_KVB_LINE_ITERATOR_NAME,
     IDC_KVB_LINE_ITERATOR_NAME_GROUP},
    {IDC_KVB_LINE_ITERATOR_NUMBER_LABEL, "Iteration Variable:", IDC_KVB_LINE_ITERATOR_NUMBER,
     IDC_KVB_LINE_ITERATOR_NUMBER_GROUP},
    IDC_KVB_LINE_ITERATOR_SOURCE_LABEL,
    IDC_KVB_LINE_ITERATOR_SOURCE,
    IDC_KVB_LINE_ITERATOR_SOURCE_NAME,
    {IDC_KVB_LINE_ITERATOR_START_GROUP, "Start After", IDC_KVB_LINE_ITERATOR_START_MODE, kStartModes,
     IDC_KVB_LINE_ITERATOR_START_TEXT, kStartCompare, IDC_KVB_LINE_ITERATOR_START_REGEXP,
     IDC_KVB_REGEXP_OPTIONS, kStartAfter, true},
    {IDC_KVB_LINE_ITERATOR_END_GROUP, "Continue Until", IDC_KVB_LINE_ITERATOR_END_MODE, kEndModes,
     IDC_KVB_LINE_ITERATOR_END_TEXT, kEndCompare, IDC_KVB_LINE_ITERATOR_END_REGEXP,
     IDC_KVB_REGEXP_END_OPTIONS, kEndAfter, true},
    kOptions,
};

} // namespace

CKVBLineIteratorConfigDialog::CKVBLineIteratorConfigDialog() : CKVBDialogWith2Regexp(kControls) {}

// The picture answers with no popup help.
const DWORD* CKVBLineIteratorConfigDialog::GetHelpIdMap() {
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // after the call.
    static const std::vector<DWORD> map = KVBMarkerHelpIds(
        {
            {IDD_KVB_LINE_ITERATOR,
             {IDC_KVB_LINE_ITERATOR_NAME_LABEL,
              IDC_KVB_LINE_ITERATOR_NAME,
              IDC_KVB_LINE_ITERATOR_NUMBER_LABEL,
              IDC_KVB_LINE_ITERATOR_NUMBER,
              IDC_KVB_LINE_ITERATOR_SOURCE_LABEL,
              IDC_KVB_LINE_ITERATOR_SOURCE,
              IDC_KVB_LINE_ITERATOR_SOURCE_NAME,
              IDC_KVB_LINE_ITERATOR_START_MODE,
              IDC_KVB_LINE_ITERATOR_START_TEXT,
              IDC_KVB_LINE_ITERATOR_START_MATCH_CASE,
              IDC_KVB_LINE_ITERATOR_START_REGEXP,
              IDC_KVB_LINE_ITERATOR_START_INCLUDE,
              IDC_KVB_LINE_ITERATOR_START_REMOVE_SPACES,
              IDC_KVB_LINE_ITERATOR_END_MODE,
              IDC_KVB_LINE_ITERATOR_END_TEXT,
              IDC_KVB_LINE_ITERATOR_END_MATCH_CASE,
              IDC_KVB_LINE_ITERATOR_END_REGEXP,
              IDC_KVB_LINE_ITERATOR_END_INCLUDE,
              IDC_KVB_LINE_ITERATOR_END_REMOVE_SPACES,
              IDC_KVB_LINE_ITERATOR_FULL_STRING,
              IDC_KVB_LINE_ITERATOR_IGNORE_EMPTY,
              IDC_KVB_LINE_ITERATOR_END_GROUP,
              IDC_KVB_LINE_ITERATOR_START_GROUP}},
        },
        {static_cast<DWORD>(-1), 0xFFFFFFFFu});
    return map.data();
}

void CKVBLineIteratorConfigDialog::ApplyEnablingRules() {
    const bool startInclude = IsChecked(IDC_KVB_LINE_ITERATOR_START_INCLUDE);
    const bool endInclude = IsChecked(IDC_KVB_LINE_ITERATOR_END_INCLUDE);
    const bool fullString = IsChecked(IDC_KVB_LINE_ITERATOR_FULL_STRING);
    // Full string and the include boxes shut each other out: with start mode 1 and nothing ticked
    // both are open, and ticking either side closes the other.
    Enable(IDC_KVB_LINE_ITERATOR_FULL_STRING,
           (StartMode() > 0 || EndMode() > 0) && !startInclude && !endInclude);
    struct Marker {
        int mode, text, removeSpaces, options, matchCase, regexp, include;
    };
    // One row per marker lets the loop below apply the same rules to both; the values go by
    // position in the order of Marker's fields.
    const Marker markers[] = {
        {StartMode(), IDC_KVB_LINE_ITERATOR_START_TEXT, IDC_KVB_LINE_ITERATOR_START_REMOVE_SPACES,
         IDC_KVB_REGEXP_OPTIONS, IDC_KVB_LINE_ITERATOR_START_MATCH_CASE, IDC_KVB_LINE_ITERATOR_START_REGEXP,
         IDC_KVB_LINE_ITERATOR_START_INCLUDE},
        {EndMode(), IDC_KVB_LINE_ITERATOR_END_TEXT, IDC_KVB_LINE_ITERATOR_END_REMOVE_SPACES,
         IDC_KVB_REGEXP_END_OPTIONS, IDC_KVB_LINE_ITERATOR_END_MATCH_CASE, IDC_KVB_LINE_ITERATOR_END_REGEXP,
         IDC_KVB_LINE_ITERATOR_END_INCLUDE},
    };
    for (const Marker& m : markers) {
        const bool on = m.mode > 0;
        // The options button follows the mode alone here, whether or not the expression box is
        // ticked.
        for (const int id : {m.text, m.removeSpaces, m.options})
            Enable(id, on);
        // Each of the two boxes closes the other, and the ticked one stays open so that it can be
        // cleared again.
        Enable(m.matchCase, on && !IsChecked(m.regexp));
        Enable(m.regexp, on && !IsChecked(m.matchCase));
        Enable(m.include, on && !fullString);
    }
}
