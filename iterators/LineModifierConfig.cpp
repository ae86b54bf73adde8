/*
 * Builds the settings page of the Line Modifier and ties its controls to the bits of the flags.
 * Boxes and Lists hand out the tables that pair check boxes with bits and drop-down lists with bit
 * fields, CreateControls lays out the controls under the same ids, and UpdateControls opens or
 * closes them according to the current choices. The three must agree on the ids and on the order
 * of the list entries.
 */
#include "iterators/LineModifierConfig.h"

#include "iterators/LineModifierFlags.h"

#include <QBoxLayout>
#include <QCheckBox>

#include <vector>

namespace {

namespace line_flags = vlm::line_modifier_flags;

// EndBit moves a start bit to its place for the end marker, 16 bits higher: MatchCase goes from
// 0x10 to 0x100000. This lets both markers share one set of names.
constexpr KVBModifierBox kBoxes[] = {
    {IDC_KVB_LM_START_MATCH_CASE, line_flags::kMatchCase},
    {IDC_KVB_LM_START_REGEXP, line_flags::kRegExp},
    {IDC_KVB_LM_START_INCLUDE, line_flags::kIncludeText},
    {IDC_KVB_LM_START_SPACES, line_flags::kRemoveSpaces},
    {IDC_KVB_LM_END_MATCH_CASE, line_flags::EndBit(line_flags::kMatchCase)},
    {IDC_KVB_LM_END_REGEXP, line_flags::EndBit(line_flags::kRegExp)},
    {IDC_KVB_LM_END_INCLUDE, line_flags::EndBit(line_flags::kIncludeText)},
    {IDC_KVB_LM_END_SPACES, line_flags::EndBit(line_flags::kRemoveSpaces)},
    {IDC_KVB_LM_IGNORE_EMPTY, line_flags::kLineIgnoreEmpty},
    {IDC_KVB_LM_PROCESS_ALL, line_flags::kProcessAll},
};
// The second value is the lowest bit of the field that holds the list's position. End position 3,
// for instance, is 0x30000 in the flags.
constexpr KVBModifierList kLists[] = {
    {IDC_KVB_LM_START_MODE, line_flags::kStartShift},
    {IDC_KVB_LM_ACTION, line_flags::kActionShift},
    {IDC_KVB_LM_END_MODE, line_flags::kEndShift},
};

// Packs both ids into one number under the top bit: dialog 1 with control 2 gives 0x80010002. The
// control must fit in 16 bits and the dialog in 15, or the parts would overlap.
constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

} // namespace

std::span<const KVBModifierBox> CKVBLineModifierPage::Boxes() const {
    return kBoxes;
}

std::span<const KVBModifierList> CKVBLineModifierPage::Lists() const {
    return kLists;
}

const DWORD* CKVBLineModifierPage::GetHelpIdMap() {
    // A control added to the page needs an entry here to get a help id of its own.
    static constexpr int kOwn[] = {
        IDC_KVB_LM_SOURCE_NAME,   IDC_KVB_LM_START_GROUP,      IDC_KVB_LM_START_MODE,
        IDC_KVB_LM_START_TEXT,    IDC_KVB_LM_START_MATCH_CASE, IDC_KVB_LM_START_REGEXP,
        IDC_KVB_LM_START_INCLUDE, IDC_KVB_LM_START_SPACES,     IDC_KVB_LM_END_GROUP,
        IDC_KVB_LM_END_MODE,      IDC_KVB_LM_END_TEXT,         IDC_KVB_LM_END_MATCH_CASE,
        IDC_KVB_LM_END_REGEXP,    IDC_KVB_LM_END_INCLUDE,      IDC_KVB_LM_END_SPACES,
        IDC_KVB_LM_ACTION_GROUP,  IDC_KVB_LM_ACTION,           IDC_KVB_LM_NEW_TEXT,
        IDC_KVB_LM_PROCESS_ALL,   IDC_KVB_LM_IGNORE_EMPTY,
    };
    // Filled once, on the first call, and not changed afterwards, so the pointer returned below
    // stays valid.
    static const std::vector<DWORD> map = [] {
        // The source label and list take their help ids from a dialog of their own, not from
        // IDD_KVB_LINE_MODIFIER.
        std::vector<DWORD> pairs = {IDC_KVB_SOURCE_LABEL, HelpId(IDD_KVB_SOURCE_HELP, IDC_KVB_SOURCE_LABEL),
                                    IDC_KVB_SOURCE_LIST, HelpId(IDD_KVB_SOURCE_HELP, IDC_KVB_SOURCE_LIST)};
        for (const int id : kOwn) {
            pairs.push_back(static_cast<DWORD>(id));
            pairs.push_back(HelpId(IDD_KVB_LINE_MODIFIER, id));
        }
        // The caller gets a bare pointer without a length, so a pair of zeros marks the end of the
        // table.
        pairs.push_back(0);
        pairs.push_back(0);
        return pairs;
    }();
    return map.data();
}

// The entries of each list stand in the order of the mode or action numbers that ModifyText reads,
// so a new entry must not be put between them.
void CKVBLineModifierPage::CreateControls(QWidget* window) {
    QBoxLayout* column = KVBModifierPageColumn(window, IDI_KVB_LINE_MODIFIER);
    KVBAddSourceRow(window, column, IDC_KVB_LM_SOURCE_NAME);
    KVBAddModifierGroup(window, column,
                        {IDC_KVB_LM_START_GROUP,
                         "New String Start After",
                         IDC_KVB_LM_START_MODE,
                         {"Begin of Line", "Defined Text", "Defined Text at Begin of Line"},
                         IDC_KVB_LM_START_TEXT,
                         {{IDC_KVB_LM_START_MATCH_CASE, "Match Case"},
                          {IDC_KVB_LM_START_REGEXP, "Use Regular Expressions"},
                          {IDC_KVB_LM_START_INCLUDE, "Include Defined Text into New String"},
                          {IDC_KVB_LM_START_SPACES, "Ignore Spaces"}},
                         IDC_KVB_REGEXP_OPTIONS,
                         IDC_KVB_LM_START_REGEXP},
                        1);
    KVBAddModifierGroup(
        window, column,
        {IDC_KVB_LM_END_GROUP,
         "New String Continue Until",
         IDC_KVB_LM_END_MODE,
         {"End of Line", "Defined Text", "Defined Text at End of Line", "Defined Text or End of Line"},
         IDC_KVB_LM_END_TEXT,
         {{IDC_KVB_LM_END_MATCH_CASE, "Match Case"},
          {IDC_KVB_LM_END_REGEXP, "Use Regular Expressions"},
          {IDC_KVB_LM_END_INCLUDE, "Include Defined Text into New String"},
          {IDC_KVB_LM_END_SPACES, "Ignore Spaces"}},
         IDC_KVB_REGEXP_END_OPTIONS,
         IDC_KVB_LM_END_REGEXP},
        1);
    // The two zeros stand where the other groups name their options button and expression box,
    // which this group does not have. The empty lines box sets kLineIgnoreEmpty, which the search
    // applies to each string after trimming, not just to whole lines.
    KVBAddModifierGroup(
        window, column,
        {IDC_KVB_LM_ACTION_GROUP,
         "New String Action",
         IDC_KVB_LM_ACTION,
         {"Delete String", "Insert Text Before String", "Replace String", "Insert Text After String"},
         IDC_KVB_LM_NEW_TEXT,
         {{IDC_KVB_LM_PROCESS_ALL, "Process All Strings"}, {IDC_KVB_LM_IGNORE_EMPTY, "Ignore Empty Lines"}},
         0,
         0},
        1);
}

void CKVBLineModifierPage::UpdateControls() {
    const struct Side {
        int mode, text, matchCase, regexp, include, options;
    } sides[] = {
        {IDC_KVB_LM_START_MODE, IDC_KVB_LM_START_TEXT, IDC_KVB_LM_START_MATCH_CASE, IDC_KVB_LM_START_REGEXP,
         IDC_KVB_LM_START_INCLUDE, IDC_KVB_REGEXP_OPTIONS},
        {IDC_KVB_LM_END_MODE, IDC_KVB_LM_END_TEXT, IDC_KVB_LM_END_MATCH_CASE, IDC_KVB_LM_END_REGEXP,
         IDC_KVB_LM_END_INCLUDE, IDC_KVB_REGEXP_END_OPTIONS},
    };
    for (const Side& side : sides) {
        // Position 0 is the beginning or end of the line, which needs no text to compare. The
        // space boxes are left alone here because blanks are trimmed in that mode too.
        const bool defined = Position(side.mode) != 0;
        // Match case and expressions exclude each other; the ticked box stays open so that it can
        // be cleared.
        Enable(side.matchCase, defined && !Checked(side.regexp));
        Enable(side.regexp, defined && !Checked(side.matchCase));
        Enable(side.include, defined);
        Enable(side.text, defined);
        // Unlike the controls above, the options button depends on the expression tick and not on
        // the mode.
        Enable(side.options, Checked(side.regexp));
    }
    // Action 0 deletes the string and writes no new text, so the field has no use then.
    Enable(IDC_KVB_LM_NEW_TEXT, Position(IDC_KVB_LM_ACTION) != 0);
}
