/*
 * Builds the page that edits a block modifier's start, end, action and new text. Two tables tie
 * control ids to places in the Flags word, and CreateControls makes controls with those same ids,
 * so a control's id must agree in the table, the layout and the help map. UpdateControls then
 * greys controls from the current list positions and ticked boxes.
 */
#include "iterators/BlockModifierConfig.h"

#include "iterators/BlockMarkerFlags.h"

#include <QBoxLayout>

#include <vector>

namespace {

namespace block_flags = vlm::block_flags;

// The end marker has no constants of its own: EndBit moves the start marker's bit up by 16, so
// Match Case is 0x10 for the start and 0x100000 for the end. A box added on the page needs a row
// here to be tied to its bit.
constexpr KVBModifierBox kBoxes[] = {
    {IDC_KVB_BM_START_MATCH_CASE, block_flags::kMatchCase},
    {IDC_KVB_BM_START_LINE_START, block_flags::kLineStart},
    {IDC_KVB_BM_START_WHOLE, block_flags::kWholeText},
    {IDC_KVB_BM_START_INCLUDE, block_flags::kIncludeText},
    {IDC_KVB_BM_START_REGEXP, block_flags::kRegExp},
    {IDC_KVB_BM_END_MATCH_CASE, block_flags::EndBit(block_flags::kMatchCase)},
    {IDC_KVB_BM_END_LINE_START, block_flags::EndBit(block_flags::kLineStart)},
    {IDC_KVB_BM_END_WHOLE, block_flags::EndBit(block_flags::kWholeText)},
    {IDC_KVB_BM_END_INCLUDE, block_flags::EndBit(block_flags::kIncludeText)},
    {IDC_KVB_BM_END_REGEXP, block_flags::EndBit(block_flags::kRegExp)},
    {IDC_KVB_BM_PROCESS_ALL, block_flags::kProcessAll},
};
// A list's position is the number kept in its four-bit field, so the order of the item texts in
// CreateControls is part of the stored format. "Replace Block" is the third text, position 2, and
// gives 0x2000 at bits 12-15.
constexpr KVBModifierList kLists[] = {
    {IDC_KVB_BM_START_MODE, block_flags::kStartShift},
    {IDC_KVB_BM_ACTION, block_flags::kActionShift},
    {IDC_KVB_BM_END_MODE, block_flags::kEndShift},
};

// Packs the top bit, the dialog number from bit 16 up and the control id in the low 16 bits.
// Dialog 1065 (0x429) with control 704 (0x2C0) gives 0x842902C0. A control id above 0xFFFF would
// run into the dialog's bits.
constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

} // namespace

std::span<const KVBModifierBox> CKVBBlockModifierPage::Boxes() const {
    return kBoxes;
}

std::span<const KVBModifierList> CKVBBlockModifierPage::Lists() const {
    return kLists;
}

// Returns a flat array of pairs, control id first and help id second. A control missing from kOwn
// gets no pair, so a new control on the page has to be added there too.
const DWORD* CKVBBlockModifierPage::GetHelpIdMap() {
    static constexpr int kOwn[] = {
        IDC_KVB_BM_SOURCE_NAME,      IDC_KVB_BM_START_GROUP,      IDC_KVB_BM_START_MODE,
        IDC_KVB_BM_START_MATCH_CASE, IDC_KVB_BM_START_LINE_START, IDC_KVB_BM_START_WHOLE,
        IDC_KVB_BM_START_INCLUDE,    IDC_KVB_BM_START_REGEXP,     IDC_KVB_BM_START_TEXT,
        IDC_KVB_BM_END_GROUP,        IDC_KVB_BM_END_MODE,         IDC_KVB_BM_END_MATCH_CASE,
        IDC_KVB_BM_END_LINE_START,   IDC_KVB_BM_END_WHOLE,        IDC_KVB_BM_END_INCLUDE,
        IDC_KVB_BM_END_REGEXP,       IDC_KVB_BM_END_TEXT,         IDC_KVB_BM_ACTION_GROUP,
        IDC_KVB_BM_ACTION,           IDC_KVB_BM_NEW_TEXT,         IDC_KVB_BM_PROCESS_ALL,
    };
    // Built once, on the first call, and never changed afterwards, so the pointer handed out stays
    // valid for the rest of the run and is shared by all instances of the page.
    static const std::vector<DWORD> map = [] {
        // The source label and list take their help from a dialog number of their own, which is
        // why they stand outside kOwn, whose ids are all paired with this page's dialog.
        std::vector<DWORD> pairs = {IDC_KVB_SOURCE_LABEL, HelpId(IDD_KVB_SOURCE_HELP, IDC_KVB_SOURCE_LABEL),
                                    IDC_KVB_SOURCE_LIST, HelpId(IDD_KVB_SOURCE_HELP, IDC_KVB_SOURCE_LIST)};
        for (const int id : kOwn) {
            pairs.push_back(static_cast<DWORD>(id));
            pairs.push_back(HelpId(IDD_KVB_BLOCK_MODIFIER, id));
        }
        // The caller gets a bare pointer without a length, so the pair of zeros is what marks the
        // end and must stay last.
        pairs.push_back(0);
        pairs.push_back(0);
        return pairs;
    }();
    return map.data();
}

void CKVBBlockModifierPage::CreateControls(QWidget* window) {
    QBoxLayout* column = KVBModifierPageColumn(window, IDI_KVB_BLOCK_MODIFIER);
    KVBAddSourceRow(window, column, IDC_KVB_BM_SOURCE_NAME);
    // The texts stand in mode order: position 0 needs no marker and position 1 is the start marker
    // mode. The last two ids name the options button and the box it depends on.
    KVBAddModifierGroup(window, column,
                        {IDC_KVB_BM_START_GROUP,
                         "Block Start",
                         IDC_KVB_BM_START_MODE,
                         {"Begin of Source", "After Defined Text"},
                         IDC_KVB_BM_START_TEXT,
                         {{IDC_KVB_BM_START_MATCH_CASE, "Match Case"},
                          {IDC_KVB_BM_START_LINE_START, "Line Start Only"},
                          {IDC_KVB_BM_START_WHOLE, "Whole Text"},
                          {IDC_KVB_BM_START_REGEXP, "Use Regular Expressions"},
                          {IDC_KVB_BM_START_INCLUDE, "Include Defined Text into Block"}},
                         IDC_KVB_REGEXP_OPTIONS,
                         IDC_KVB_BM_START_REGEXP},
                        1);
    KVBAddModifierGroup(window, column,
                        {IDC_KVB_BM_END_GROUP,
                         "Block Continue Until",
                         IDC_KVB_BM_END_MODE,
                         {"End of Source", "Defined Text", "Defined Text or End of Source"},
                         IDC_KVB_BM_END_TEXT,
                         {{IDC_KVB_BM_END_MATCH_CASE, "Match Case"},
                          {IDC_KVB_BM_END_LINE_START, "Line Start Only"},
                          {IDC_KVB_BM_END_WHOLE, "Whole Text"},
                          {IDC_KVB_BM_END_REGEXP, "Use Regular Expressions"},
                          {IDC_KVB_BM_END_INCLUDE, "Include Defined Text into Block"}},
                         IDC_KVB_REGEXP_END_OPTIONS,
                         IDC_KVB_BM_END_REGEXP},
                        1);
    // The action has no expression to set up, so both the options button and its box are passed as
    // 0.
    KVBAddModifierGroup(
        window, column,
        {IDC_KVB_BM_ACTION_GROUP,
         "New Block Action",
         IDC_KVB_BM_ACTION,
         {"Delete Block", "Insert Text Before Block", "Replace Block", "Insert Text After Block"},
         IDC_KVB_BM_NEW_TEXT,
         {{IDC_KVB_BM_PROCESS_ALL, "Process All Blocks"}},
         0,
         0},
        1);
}

// Handles the start and the end with one set of rules by running the same loop over two rows of
// ids; only the new text is treated apart.
void CKVBBlockModifierPage::UpdateControls() {
    const struct Side {
        int mode, text, matchCase, lineStart, whole, regexp, include, options;
    } sides[] = {
        {IDC_KVB_BM_START_MODE, IDC_KVB_BM_START_TEXT, IDC_KVB_BM_START_MATCH_CASE,
         IDC_KVB_BM_START_LINE_START, IDC_KVB_BM_START_WHOLE, IDC_KVB_BM_START_REGEXP,
         IDC_KVB_BM_START_INCLUDE, IDC_KVB_REGEXP_OPTIONS},
        {IDC_KVB_BM_END_MODE, IDC_KVB_BM_END_TEXT, IDC_KVB_BM_END_MATCH_CASE, IDC_KVB_BM_END_LINE_START,
         IDC_KVB_BM_END_WHOLE, IDC_KVB_BM_END_REGEXP, IDC_KVB_BM_END_INCLUDE, IDC_KVB_REGEXP_END_OPTIONS},
    };
    for (const Side& side : sides) {
        // Position 0 is "Begin of Source" or "End of Source", neither of which has a marker to
        // describe.
        const bool defined = Position(side.mode) != 0;
        const bool regexp = Checked(side.regexp);
        // An expression and the plain comparison boxes exclude each other. With the end list at
        // position 2 and its expression box ticked, these three are grey while the marker text,
        // include box and options button are open.
        for (const int id : {side.matchCase, side.lineStart, side.whole})
            Enable(id, defined && !regexp);
        Enable(side.regexp,
               defined && !Checked(side.matchCase) && !Checked(side.lineStart) && !Checked(side.whole));
        Enable(side.include, defined);
        Enable(side.text, defined);
        Enable(side.options, regexp);
    }
    // Position 0 is "Delete Block", the one action that puts no text in.
    Enable(IDC_KVB_BM_NEW_TEXT, Position(IDC_KVB_BM_ACTION) != 0);
}
