/*
 * Describes the settings page of the line search as data and keeps its controls consistent. The
 * tables tie check boxes to bits of the flag word, and kControls joins them with the mode lists,
 * text fields and option buttons into the description that the constructor hands to the base
 * class. ApplyEnablingRules reads the current modes and ticks and disables combinations that
 * exclude each other, without changing a tick itself. GetHelpIdMap tells which dialog's help each
 * control uses.
 */
#include "parsers/LineParserConfigDialog.h"

namespace {

// The pages whose help some controls borrow: the Block Parser's and the Block Iterator's.
constexpr int kBlockParserDialog = 210;
constexpr int kBlockIteratorDialog = 1042;

// The order follows the mode numbers that the search reads: 0 needs no text, 1 finds the text
// anywhere, 2 wants it at the line's edge.
constexpr const char* kStartModes[] = {"Begin of Line", "Defined Text", "Defined Text at Begin of Line"};
constexpr const char* kEndModes[] = {"End of Line", "Defined Text", "Defined Text at End of Line"};

// The bits here and in the tables below must equal those the parser reads, or a tick would set a
// different switch.
constexpr KVBMarkerCheck kStartCompare[] = {
    {IDC_KVB_LINE_PARSER_START_MATCH_CASE, "Match Case", 0x10},
    {IDC_KVB_LINE_PARSER_START_WILDCARDS, "Use Wildcards", 0x20},
    {IDC_KVB_LINE_PARSER_START_REGEXP, "Use Regular Expressions", 0x400},
};
constexpr KVBMarkerCheck kStartAfter[] = {
    {IDC_KVB_LINE_PARSER_START_INCLUDE, "Include Defined Text into Result", 0x800},
    {IDC_KVB_LINE_PARSER_START_REMOVE_SPACES, "Remove Spaces", 0x40},
};
constexpr KVBMarkerCheck kEndCompare[] = {
    {IDC_KVB_LINE_PARSER_END_MATCH_CASE, "Match Case", 0x100000},
    {IDC_KVB_LINE_PARSER_END_WILDCARDS, "Use Wildcards", 0x200000},
    {IDC_KVB_LINE_PARSER_END_REGEXP, "Use Regular Expressions", 0x4000000},
};
constexpr KVBMarkerCheck kEndAfter[] = {
    {IDC_KVB_LINE_PARSER_END_INCLUDE, "Include Defined Text into Result", 0x8000000},
    {IDC_KVB_LINE_PARSER_END_REMOVE_SPACES, "Remove Spaces", 0x400000},
};
constexpr KVBMarkerCheck kOptions[] = {
    {IDC_KVB_LINE_PARSER_FULL_STRING, "Return Full String", 0x2000},
    {IDC_KVB_LINE_PARSER_IGNORE_EMPTY, "Ignore Empty Strings", 0x1000},
};

// The start marker uses the button IDC_KVB_REGEXP_OPTIONS and the end marker
// IDC_KVB_REGEXP_END_OPTIONS; ApplyEnablingRules relies on the same pairing.
const KVBMarkerPageControls kControls{
    IDI_KVB_LINE_PARSER,
    "html/LineParser.htm",
    {IDC_KVB_LINE_PARSER_NAME_LABEL, "Name:", IDC_KVB_LINE_PARSER_NAME, IDC_KVB_LINE_PARSER_GROUP},
    {},
    IDC_KVB_LINE_PARSER_SOURCE_LABEL,
    IDC_KVB_LINE_PARSER_SOURCE,
    IDC_KVB_LINE_PARSER_SOURCE_NAME,
    {IDC_KVB_LINE_PARSER_START_GROUP, "Start After", IDC_KVB_LINE_PARSER_START_MODE, kStartModes,
     IDC_KVB_LINE_PARSER_START_TEXT, kStartCompare, IDC_KVB_LINE_PARSER_START_REGEXP, IDC_KVB_REGEXP_OPTIONS,
     kStartAfter, true},
    {IDC_KVB_LINE_PARSER_END_GROUP, "Continue Until", IDC_KVB_LINE_PARSER_END_MODE, kEndModes,
     IDC_KVB_LINE_PARSER_END_TEXT, kEndCompare, IDC_KVB_LINE_PARSER_END_REGEXP, IDC_KVB_REGEXP_END_OPTIONS,
     kEndAfter, true},
    kOptions,
};

} // namespace

CKVBLineParserConfigDialog::CKVBLineParserConfigDialog() : CKVBDialogWith2Regexp(kControls) {}

const DWORD* CKVBLineParserConfigDialog::GetHelpIdMap() {
    // Static, so that the returned pointer stays valid after the call; the map is built once, on
    // the first call.
    static const std::vector<DWORD> map = KVBMarkerHelpIds({
        {kBlockParserDialog,
         {IDC_KVB_LINE_PARSER_NAME_LABEL, IDC_KVB_LINE_PARSER_NAME, IDC_KVB_LINE_PARSER_SOURCE_NAME}},
        {kBlockIteratorDialog, {IDC_KVB_LINE_PARSER_SOURCE_LABEL, IDC_KVB_LINE_PARSER_SOURCE}},
        {IDD_KVB_LINE_PARSER,
         {IDC_KVB_LINE_PARSER_START_MODE, IDC_KVB_LINE_PARSER_START_TEXT, IDC_KVB_LINE_PARSER_FULL_STRING,
          IDC_KVB_LINE_PARSER_IGNORE_EMPTY, IDC_KVB_LINE_PARSER_START_INCLUDE,
          IDC_KVB_LINE_PARSER_END_INCLUDE, IDC_KVB_LINE_PARSER_START_MATCH_CASE,
          IDC_KVB_LINE_PARSER_START_WILDCARDS, IDC_KVB_LINE_PARSER_START_REMOVE_SPACES,
          IDC_KVB_LINE_PARSER_START_REGEXP, IDC_KVB_LINE_PARSER_END_MATCH_CASE,
          IDC_KVB_LINE_PARSER_END_WILDCARDS, IDC_KVB_LINE_PARSER_END_REMOVE_SPACES,
          IDC_KVB_LINE_PARSER_END_MODE, IDC_KVB_LINE_PARSER_END_TEXT, IDC_KVB_LINE_PARSER_END_REGEXP,
          IDC_KVB_LINE_PARSER_START_GROUP, IDC_KVB_LINE_PARSER_END_GROUP}},
    });
    return map.data();
}

void CKVBLineParserConfigDialog::ApplyEnablingRules() {
    const bool startInclude = IsChecked(IDC_KVB_LINE_PARSER_START_INCLUDE);
    const bool endInclude = IsChecked(IDC_KVB_LINE_PARSER_END_INCLUDE);
    const bool fullString = IsChecked(IDC_KVB_LINE_PARSER_FULL_STRING);
    // The full line replaces the found part, whatever the Include boxes add to it, so ticking
    // either side disables the other.
    Enable(IDC_KVB_LINE_PARSER_FULL_STRING,
           (StartMode() > 0 || EndMode() > 0) && !startInclude && !endInclude);
    // mode holds the current mode number; the other members hold control ids.
    struct Marker {
        int mode, text, matchCase, wildcards, regexp, options, include;
    };
    const Marker markers[] = {
        {StartMode(), IDC_KVB_LINE_PARSER_START_TEXT, IDC_KVB_LINE_PARSER_START_MATCH_CASE,
         IDC_KVB_LINE_PARSER_START_WILDCARDS, IDC_KVB_LINE_PARSER_START_REGEXP, IDC_KVB_REGEXP_OPTIONS,
         IDC_KVB_LINE_PARSER_START_INCLUDE},
        {EndMode(), IDC_KVB_LINE_PARSER_END_TEXT, IDC_KVB_LINE_PARSER_END_MATCH_CASE,
         IDC_KVB_LINE_PARSER_END_WILDCARDS, IDC_KVB_LINE_PARSER_END_REGEXP, IDC_KVB_REGEXP_END_OPTIONS,
         IDC_KVB_LINE_PARSER_END_INCLUDE},
    };
    for (const Marker& m : markers) {
        const bool on = m.mode > 0;
        const bool regexp = IsChecked(m.regexp);
        Enable(m.text, on);
        Enable(m.matchCase, on && !regexp);
        Enable(m.wildcards, on && !regexp);
        // Example: in mode 1 with Match Case ticked, the expression box is disabled until Match
        // Case is cleared. Once the expression box is ticked, Match Case and Use Wildcards are
        // disabled instead.
        Enable(m.regexp, on && !IsChecked(m.wildcards) && !IsChecked(m.matchCase));
        Enable(m.include, on && !fullString);
        Enable(m.options, regexp);
    }
}
