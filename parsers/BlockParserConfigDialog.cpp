/*
 * Describes the Block Parser's settings page as constant tables and hands them to the base class
 * CKVBDialogWith2Regexp, once for the start marker and once for the end marker. The check tables
 * tie each box to its bit in the descriptor's flags. Only what the tables cannot express is code
 * here: the help ids, some of them borrowed from another dialog, and the rules for which controls
 * are enabled.
 */
#include "parsers/BlockParserConfigDialog.h"

namespace {

// The Block Iterator's page, whose help the source list borrows.
constexpr int kBlockIteratorDialog = 1042;

// The position in each list agrees with the mode number in the flags, so entries must not be
// reordered: 0 needs no marker text, while 1 and the end list's 2 do.
constexpr const char* kStartModes[] = {"Begin of Data", "Defined Text"};
constexpr const char* kEndModes[] = {"End of Data", "Defined Text", "Defined Text or End of Source"};

constexpr KVBMarkerCheck kStartCompare[] = {
    {IDC_KVB_BLOCK_PARSER_START_MATCH_CASE, "Match Case", 0x10},
    {IDC_KVB_BLOCK_PARSER_START_LINE_START, "Line Start Only", 0x80},
    {IDC_KVB_BLOCK_PARSER_START_WHOLE_TEXT, "Whole Text", 0x40},
    {IDC_KVB_BLOCK_PARSER_START_WILDCARDS, "Use Wildcards", 0x20},
    {IDC_KVB_BLOCK_PARSER_START_REGEXP, "Use Regular Expressions", 0x200},
};
constexpr KVBMarkerCheck kStartAfter[] = {
    {IDC_KVB_BLOCK_PARSER_START_INCLUDE, "Include Defined Text into Result", 0x400},
};
// The start marker's bits shifted left by 16: Match Case 0x10 becomes 0x100000 and regular
// expressions 0x200 become 0x2000000. A change in one table needs its counterpart in the other.
constexpr KVBMarkerCheck kEndCompare[] = {
    {IDC_KVB_BLOCK_PARSER_END_MATCH_CASE, "Match Case", 0x100000},
    {IDC_KVB_BLOCK_PARSER_END_LINE_START, "Line Start Only", 0x800000},
    {IDC_KVB_BLOCK_PARSER_END_WHOLE_TEXT, "Whole Text", 0x400000},
    {IDC_KVB_BLOCK_PARSER_END_WILDCARDS, "Use Wildcards", 0x200000},
    {IDC_KVB_BLOCK_PARSER_END_REGEXP, "Use Regular Expressions", 0x2000000},
};
constexpr KVBMarkerCheck kEndAfter[] = {
    {IDC_KVB_BLOCK_PARSER_END_INCLUDE, "Include Defined Text into Result", 0x4000000},
};
// These two concern the block as a whole, so they have a single bit each and no shifted twin for
// the end marker.
constexpr KVBMarkerCheck kOptions[] = {
    {IDC_KVB_BLOCK_PARSER_REMOVE_EMPTY_LINES, "Remove Empty Lines", 0x100},
    {IDC_KVB_BLOCK_PARSER_IGNORE_EMPTY_BLOCKS, "Ignore Empty Blocks", 0x800},
};

// The values are matched to the fields by position. The regular expression box appears twice for
// each marker, in its compare table and again on its own next to the options control that depends
// on it.
const KVBMarkerPageControls kControls{
    IDI_KVB_BLOCK_PARSER,
    "html/BlockParser.htm",
    {IDC_KVB_BLOCK_PARSER_NAME_LABEL, "Name:", IDC_KVB_BLOCK_PARSER_NAME, IDC_KVB_BLOCK_PARSER_GROUP},
    {},
    IDC_KVB_BLOCK_PARSER_SOURCE_LABEL,
    IDC_KVB_BLOCK_PARSER_SOURCE,
    IDC_KVB_BLOCK_PARSER_SOURCE_NAME,
    {IDC_KVB_BLOCK_PARSER_START_GROUP, "Block Start After", IDC_KVB_BLOCK_PARSER_START_MODE, kStartModes,
     IDC_KVB_BLOCK_PARSER_START_TEXT, kStartCompare, IDC_KVB_BLOCK_PARSER_START_REGEXP,
     IDC_KVB_REGEXP_OPTIONS, kStartAfter},
    {IDC_KVB_BLOCK_PARSER_END_GROUP, "Block Continue Until", IDC_KVB_BLOCK_PARSER_END_MODE, kEndModes,
     IDC_KVB_BLOCK_PARSER_END_TEXT, kEndCompare, IDC_KVB_BLOCK_PARSER_END_REGEXP, IDC_KVB_REGEXP_END_OPTIONS,
     kEndAfter},
    kOptions,
};

} // namespace

CKVBBlockParserConfigDialog::CKVBBlockParserConfigDialog() : CKVBDialogWith2Regexp(kControls) {}

// The source list and its label share their help with the Block Iterator's page (dialog 1042).
const DWORD* CKVBBlockParserConfigDialog::GetHelpIdMap() {
    // Built at the first call and kept for the life of the program, so the pointer returned stays
    // valid for the caller.
    static const std::vector<DWORD> map = KVBMarkerHelpIds({
        {IDD_KVB_BLOCK_PARSER,
         {IDC_KVB_BLOCK_PARSER_NAME_LABEL,
          IDC_KVB_BLOCK_PARSER_NAME,
          IDC_KVB_BLOCK_PARSER_GROUP,
          IDC_KVB_BLOCK_PARSER_SOURCE_NAME,
          IDC_KVB_BLOCK_PARSER_START_GROUP,
          IDC_KVB_BLOCK_PARSER_START_MODE,
          IDC_KVB_BLOCK_PARSER_START_TEXT,
          IDC_KVB_BLOCK_PARSER_START_MATCH_CASE,
          IDC_KVB_BLOCK_PARSER_START_LINE_START,
          IDC_KVB_BLOCK_PARSER_START_WHOLE_TEXT,
          IDC_KVB_BLOCK_PARSER_START_WILDCARDS,
          IDC_KVB_BLOCK_PARSER_START_REGEXP,
          IDC_KVB_REGEXP_OPTIONS,
          IDC_KVB_BLOCK_PARSER_START_INCLUDE,
          IDC_KVB_BLOCK_PARSER_END_GROUP,
          IDC_KVB_BLOCK_PARSER_END_MODE,
          IDC_KVB_BLOCK_PARSER_END_TEXT,
          IDC_KVB_BLOCK_PARSER_END_MATCH_CASE,
          IDC_KVB_BLOCK_PARSER_END_LINE_START,
          IDC_KVB_BLOCK_PARSER_END_WHOLE_TEXT,
          IDC_KVB_BLOCK_PARSER_END_WILDCARDS,
          IDC_KVB_BLOCK_PARSER_END_REGEXP,
          IDC_KVB_REGEXP_END_OPTIONS,
          IDC_KVB_BLOCK_PARSER_END_INCLUDE,
          IDC_KVB_BLOCK_PARSER_REMOVE_EMPTY_LINES,
          IDC_KVB_BLOCK_PARSER_IGNORE_EMPTY_BLOCKS}},
        {kBlockIteratorDialog, {IDC_KVB_BLOCK_PARSER_SOURCE_LABEL, IDC_KVB_BLOCK_PARSER_SOURCE}},
    });
    return map.data();
}

// Works out every state afresh from the current modes and boxes, so it does not matter which
// control changed last. With start mode 1 and regular expressions checked, the text, Include and
// the options are enabled, while Match Case, Line Start, Whole Text and Wildcards are not.
void CKVBBlockParserConfigDialog::ApplyEnablingRules() {
    struct Marker {
        int mode, text, matchCase, lineStart, wholeText, wildcards, regexp, options, include;
    };
    const Marker markers[] = {
        {StartMode(), IDC_KVB_BLOCK_PARSER_START_TEXT, IDC_KVB_BLOCK_PARSER_START_MATCH_CASE,
         IDC_KVB_BLOCK_PARSER_START_LINE_START, IDC_KVB_BLOCK_PARSER_START_WHOLE_TEXT,
         IDC_KVB_BLOCK_PARSER_START_WILDCARDS, IDC_KVB_BLOCK_PARSER_START_REGEXP, IDC_KVB_REGEXP_OPTIONS,
         IDC_KVB_BLOCK_PARSER_START_INCLUDE},
        {EndMode(), IDC_KVB_BLOCK_PARSER_END_TEXT, IDC_KVB_BLOCK_PARSER_END_MATCH_CASE,
         IDC_KVB_BLOCK_PARSER_END_LINE_START, IDC_KVB_BLOCK_PARSER_END_WHOLE_TEXT,
         IDC_KVB_BLOCK_PARSER_END_WILDCARDS, IDC_KVB_BLOCK_PARSER_END_REGEXP, IDC_KVB_REGEXP_END_OPTIONS,
         IDC_KVB_BLOCK_PARSER_END_INCLUDE},
    };
    for (const Marker& m : markers) {
        // Mode 0 takes the beginning or end of the data and has no marker, so the whole group is
        // disabled.
        const bool on = m.mode > 0;
        const bool regexp = IsChecked(m.regexp);
        Enable(m.text, on);
        Enable(m.include, on);
        for (const int id : {m.matchCase, m.lineStart, m.wholeText, m.wildcards})
            Enable(id, on && !regexp);
        // Wildcards and regular expressions are two ways to read the same marker text, so checking
        // either one disables the other.
        Enable(m.regexp, on && !IsChecked(m.wildcards));
        Enable(m.options, on && regexp);
    }
}
