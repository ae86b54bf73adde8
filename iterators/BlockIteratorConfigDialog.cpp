#include "iterators/BlockIteratorConfigDialog.h"

namespace {

constexpr const char* kStartModes[] = {"Begin of Data", "Defined Text"};
constexpr const char* kEndModes[] = {"End of Data", "Defined Text", "Defined Text or End of Source"};

constexpr KVBMarkerCheck kStartCompare[] = {
    {IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE, "Match Case", 0x10},
    {IDC_KVB_BLOCK_ITERATOR_START_LINE_START, "Line Start Only", 0x20},
    {IDC_KVB_BLOCK_ITERATOR_START_WHOLE_TEXT, "Whole Text", 0x40},
    {IDC_KVB_BLOCK_ITERATOR_START_REGEXP, "Use Regular Expressions", 0x100},
};
constexpr KVBMarkerCheck kStartAfter[] = {
    {IDC_KVB_BLOCK_ITERATOR_START_INCLUDE, "Include Defined Text into Result", 0x80},
};
constexpr KVBMarkerCheck kEndCompare[] = {
    {IDC_KVB_BLOCK_ITERATOR_END_MATCH_CASE, "Match Case", 0x100000},
    {IDC_KVB_BLOCK_ITERATOR_END_LINE_START, "Line Start Only", 0x200000},
    {IDC_KVB_BLOCK_ITERATOR_END_WHOLE_TEXT, "Whole Text", 0x400000},
    {IDC_KVB_BLOCK_ITERATOR_END_REGEXP, "Use Regular Expressions", 0x1000000},
};
constexpr KVBMarkerCheck kEndAfter[] = {
    {IDC_KVB_BLOCK_ITERATOR_END_INCLUDE, "Include Defined Text into Result", 0x800000},
};
constexpr KVBMarkerCheck kOptions[] = {
    {IDC_KVB_BLOCK_ITERATOR_REMOVE_EMPTY_LINES, "Remove Empty Lines", 0x200},
    {IDC_KVB_BLOCK_ITERATOR_IGNORE_EMPTY_BLOCKS, "Ignore Empty Blocks", 0x800},
};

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

void CKVBBlockIteratorConfigDialog::ApplyEnablingRules() {
    struct Marker {
        int mode, text, matchCase, lineStart, wholeText, regexp, options, include;
    };
    const Marker markers[] = {
        {StartMode(), IDC_KVB_BLOCK_ITERATOR_START_TEXT, IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE,
         IDC_KVB_BLOCK_ITERATOR_START_LINE_START, IDC_KVB_BLOCK_ITERATOR_START_WHOLE_TEXT,
         IDC_KVB_BLOCK_ITERATOR_START_REGEXP, IDC_KVB_REGEXP_OPTIONS, IDC_KVB_BLOCK_ITERATOR_START_INCLUDE},
        {EndMode(), IDC_KVB_BLOCK_ITERATOR_END_TEXT, IDC_KVB_BLOCK_ITERATOR_END_MATCH_CASE,
         IDC_KVB_BLOCK_ITERATOR_END_LINE_START, IDC_KVB_BLOCK_ITERATOR_END_WHOLE_TEXT,
         IDC_KVB_BLOCK_ITERATOR_END_REGEXP, IDC_KVB_REGEXP_END_OPTIONS, IDC_KVB_BLOCK_ITERATOR_END_INCLUDE},
    };
    for (const Marker& m : markers) {
        const bool on = m.mode > 0;
        const bool regexp = IsChecked(m.regexp);
        const bool compared = IsChecked(m.matchCase) || IsChecked(m.lineStart) || IsChecked(m.wholeText);
        Enable(m.text, on);
        Enable(m.include, on);
        for (const int id : {m.matchCase, m.lineStart, m.wholeText})
            Enable(id, on && !regexp);
        Enable(m.regexp, on && !compared);
        Enable(m.options, on && regexp);
    }
}
