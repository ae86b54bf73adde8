/*
 * Describes the Block Iterator's settings page as tables and keeps its controls enabled in step
 * with each other. The tables pair each check box with its bit in the Flags word, and kControls
 * joins them with the control ids for the shared marker page, which the constructor receives. What
 * the class adds itself is the help map and the enabling rules, which treat the start and end
 * markers alike. A new check box needs its entry in a table and in the help map, and one in
 * ApplyEnablingRules if it depends on a mode.
 */
#include "iterators/BlockIteratorConfigDialog.h"

#include "iterators/BlockMarkerFlags.h"

namespace {

namespace block_flags = vlm::block_flags;

// The order matters: a text's index equals its mode number in the Flags word, so "Defined Text" is
// 1 in both lists and "Defined Text or End of Source" is 2.
constexpr const char* kStartModes[] = {"Begin of Data", "Defined Text"};
constexpr const char* kEndModes[] = {"End of Data", "Defined Text", "Defined Text or End of Source"};

// The start marker's bits stand in the low half of the Flags word and are used unshifted.
constexpr KVBMarkerCheck kStartCompare[] = {
    {IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE, "Match Case", block_flags::kMatchCase},
    {IDC_KVB_BLOCK_ITERATOR_START_LINE_START, "Line Start Only", block_flags::kLineStart},
    {IDC_KVB_BLOCK_ITERATOR_START_WHOLE_TEXT, "Whole Text", block_flags::kWholeText},
    {IDC_KVB_BLOCK_ITERATOR_START_REGEXP, "Use Regular Expressions", block_flags::kRegExp},
};
// Kept apart from the comparison boxes because this bit does not choose how lines are compared,
// but whether the marker's own lines belong to the block.
constexpr KVBMarkerCheck kStartAfter[] = {
    {IDC_KVB_BLOCK_ITERATOR_START_INCLUDE, "Include Defined Text into Result", block_flags::kIncludeText},
};
// The same bits moved up by 16: Match Case is 0x10 for the start marker and 0x100000 here, Use
// Regular Expressions 0x100 and 0x1000000.
constexpr KVBMarkerCheck kEndCompare[] = {
    {IDC_KVB_BLOCK_ITERATOR_END_MATCH_CASE, "Match Case", block_flags::EndBit(block_flags::kMatchCase)},
    {IDC_KVB_BLOCK_ITERATOR_END_LINE_START, "Line Start Only", block_flags::EndBit(block_flags::kLineStart)},
    {IDC_KVB_BLOCK_ITERATOR_END_WHOLE_TEXT, "Whole Text", block_flags::EndBit(block_flags::kWholeText)},
    {IDC_KVB_BLOCK_ITERATOR_END_REGEXP, "Use Regular Expressions", block_flags::EndBit(block_flags::kRegExp)},
};
constexpr KVBMarkerCheck kEndAfter[] = {
    {IDC_KVB_BLOCK_ITERATOR_END_INCLUDE, "Include Defined Text into Result",
     block_flags::EndBit(block_flags::kIncludeText)},
};
// These switches belong to the whole iterator and not to one marker, so ApplyEnablingRules leaves
// them alone in every mode.
constexpr KVBMarkerCheck kOptions[] = {
    {IDC_KVB_BLOCK_ITERATOR_REMOVE_EMPTY_LINES, "Remove Empty Lines", block_flags::kRemoveEmptyLines},
    {IDC_KVB_BLOCK_ITERATOR_IGNORE_EMPTY_BLOCKS, "Ignore Empty Blocks", block_flags::kIgnoreEmptyBlocks},
};

// Filled by position, so the order of the entries must follow the fields of KVBMarkerPageControls;
// the start and end groups have the same shape and differ in ids, mode texts and tables.
const KVBMarkerPageControls kControls{
    IDI_KVB_BLOCK_ITERATOR,
    "html/BlockIterator.htm",
    {IDC_KVB_BLOCK_ITERATOR_NAME_LABEL, "Result Variable:", IDC_KVB_BLOCK_ITERATOR_NAME,
     IDC_KVB_BLOCK_ITERATOR_NAME_GROUP},
    {IDC_KVB_BLOCK_ITERATOR_NUMBER_LABEL, "Iteration Variable:", IDC_KVB_BLOCK_ITERATOR_NUMBER,
     IDC_KVB_BLOCK_ITERATOR_NUMBER_GROUP},
    IDC_KVB_BLOCK_ITERATOR_SOURCE_LABEL,
    IDC_KVB_BLOCK_ITERATOR_SOURCE,
    IDC_KVB_BLOCK_ITERATOR_SOURCE_NAME,
    {IDC_KVB_BLOCK_ITERATOR_START_GROUP, "Block Start After", IDC_KVB_BLOCK_ITERATOR_START_MODE, kStartModes,
     IDC_KVB_BLOCK_ITERATOR_START_TEXT, kStartCompare, IDC_KVB_BLOCK_ITERATOR_START_REGEXP,
     IDC_KVB_REGEXP_OPTIONS, kStartAfter},
    {IDC_KVB_BLOCK_ITERATOR_END_GROUP, "Block Continue Until", IDC_KVB_BLOCK_ITERATOR_END_MODE, kEndModes,
     IDC_KVB_BLOCK_ITERATOR_END_TEXT, kEndCompare, IDC_KVB_BLOCK_ITERATOR_END_REGEXP,
     IDC_KVB_REGEXP_END_OPTIONS, kEndAfter},
    kOptions,
};

} // namespace

CKVBBlockIteratorConfigDialog::CKVBBlockIteratorConfigDialog() : CKVBDialogWith2Regexp(kControls) {}

const DWORD* CKVBBlockIteratorConfigDialog::GetHelpIdMap() {
    // Built on the first call and kept for the life of the program, because the caller gets a bare
    // pointer into the vector; a local vector would leave that pointer dangling.
    static const std::vector<DWORD> map = KVBMarkerHelpIds({
        {IDD_KVB_BLOCK_ITERATOR,
         {IDC_KVB_BLOCK_ITERATOR_NAME_LABEL,
          IDC_KVB_BLOCK_ITERATOR_NAME,
          IDC_KVB_BLOCK_ITERATOR_NAME_GROUP,
          IDC_KVB_BLOCK_ITERATOR_NUMBER_LABEL,
          IDC_KVB_BLOCK_ITERATOR_NUMBER,
          IDC_KVB_BLOCK_ITERATOR_NUMBER_GROUP,
          IDC_KVB_BLOCK_ITERATOR_SOURCE_LABEL,
          IDC_KVB_BLOCK_ITERATOR_SOURCE,
          IDC_KVB_BLOCK_ITERATOR_SOURCE_NAME,
          IDC_KVB_BLOCK_ITERATOR_START_GROUP,
          IDC_KVB_BLOCK_ITERATOR_START_MODE,
          IDC_KVB_BLOCK_ITERATOR_START_TEXT,
          IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE,
          IDC_KVB_BLOCK_ITERATOR_START_LINE_START,
          IDC_KVB_BLOCK_ITERATOR_START_WHOLE_TEXT,
          IDC_KVB_BLOCK_ITERATOR_START_REGEXP,
          IDC_KVB_REGEXP_OPTIONS,
          IDC_KVB_BLOCK_ITERATOR_START_INCLUDE,
          IDC_KVB_BLOCK_ITERATOR_END_GROUP,
          IDC_KVB_BLOCK_ITERATOR_END_MODE,
          IDC_KVB_BLOCK_ITERATOR_END_TEXT,
          IDC_KVB_BLOCK_ITERATOR_END_MATCH_CASE,
          IDC_KVB_BLOCK_ITERATOR_END_LINE_START,
          IDC_KVB_BLOCK_ITERATOR_END_WHOLE_TEXT,
          IDC_KVB_BLOCK_ITERATOR_END_REGEXP,
          IDC_KVB_REGEXP_END_OPTIONS,
          IDC_KVB_BLOCK_ITERATOR_END_INCLUDE,
          IDC_KVB_BLOCK_ITERATOR_REMOVE_EMPTY_LINES,
          IDC_KVB_BLOCK_ITERATOR_IGNORE_EMPTY_BLOCKS}},
    });
    return map.data();
}

// Works from the current modes and ticks alone, so it can be run again after any change. With mode
// 1 and only Match Case ticked, the text, the include box and the three comparison boxes are
// enabled, while the expression box and its options button are not.
void CKVBBlockIteratorConfigDialog::ApplyEnablingRules() {
    struct Marker {
        int mode, text, matchCase, lineStart, wholeText, regexp, options, include;
    };
    // One row per marker lets a single loop apply the same rules to both; the ids must stand in
    // the order of Marker's fields.
    const Marker markers[] = {
        {StartMode(), IDC_KVB_BLOCK_ITERATOR_START_TEXT, IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE,
         IDC_KVB_BLOCK_ITERATOR_START_LINE_START, IDC_KVB_BLOCK_ITERATOR_START_WHOLE_TEXT,
         IDC_KVB_BLOCK_ITERATOR_START_REGEXP, IDC_KVB_REGEXP_OPTIONS, IDC_KVB_BLOCK_ITERATOR_START_INCLUDE},
        {EndMode(), IDC_KVB_BLOCK_ITERATOR_END_TEXT, IDC_KVB_BLOCK_ITERATOR_END_MATCH_CASE,
         IDC_KVB_BLOCK_ITERATOR_END_LINE_START, IDC_KVB_BLOCK_ITERATOR_END_WHOLE_TEXT,
         IDC_KVB_BLOCK_ITERATOR_END_REGEXP, IDC_KVB_REGEXP_END_OPTIONS, IDC_KVB_BLOCK_ITERATOR_END_INCLUDE},
    };
    for (const Marker& m : markers) {
        // Mode 0 has no marker text, so everything that describes a marker is switched off.
        const bool on = m.mode > 0;
        const bool regexp = IsChecked(m.regexp);
        // The include box is left out on purpose of this test: it goes with plain text and
        // expressions alike, so ticking it must not lock the expression box.
        const bool compared = IsChecked(m.matchCase) || IsChecked(m.lineStart) || IsChecked(m.wholeText);
        Enable(m.text, on);
        Enable(m.include, on);
        for (const int id : {m.matchCase, m.lineStart, m.wholeText})
            Enable(id, on && !regexp);
        // Expressions and the plain comparisons shut each other out: the ticked kind has to be
        // cleared before the other can be chosen.
        Enable(m.regexp, on && !compared);
        Enable(m.options, on && regexp);
    }
}
