/*
 * Shows and edits a regular expression rule's settings on two property pages, one for the rewrite
 * itself and one for the options word. On both, OnInitDialog turns the stored values into control
 * values, DoDataExchange moves those between members and controls, and OnDestroy turns them back
 * into the public members. For the method and the action the list position is itself the stored
 * number, and -1 stands for a stored value that has no item. The second page is driven by one
 * table whose index picks the control, its bit and its member.
 */
#include "iterators/RegexpModifierConfig.h"

#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "iterators/RegexpAdvancedFlags.h"
#include "parsers/SourceList.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/GridCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTextEdit>

namespace {

// The order is part of the stored format: OnDestroy writes the chosen position to method, and
// position 1 has to stay the whole-text match.
constexpr const char* kRegexpMethods[] = {"Regular Expression Search", "Regular Expression Match"};
// Positions are the action numbers in bits 0-3 of flags, so reordering the entries would change
// what stored rules do.
constexpr const char* kActions[] = {"Delete Results", "Insert Text Before Results", "Replace Results",
                                    "Insert Text After Results"};
constexpr int kDeleteResults = 0;
// The source list's "Header Field" and "Custom Variable".

constexpr DWORD HelpId(int dialog, int control) {
    // The dialog starts at bit 16 and the control fills the low 16 bits, so a control id has to
    // stay below 65536. Dialog 1067 (0x42B) with control 733 (0x2DD) gives 0x842B02DD.
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

// The list position of value, -1 when the list of count items has none for it.
int ListPosition(LONG value, std::size_t count) {
    return value >= 0 && value < static_cast<LONG>(count) ? static_cast<int>(value) : -1;
}

void AddItems(QComboBox* list, const auto& items) {
    for (const char* item : items)
        list->addItem(item);
}

// The boxes of the Advanced page in their order, each with the bit it shows.
struct FlagBox {
    int id;
    const char* text;
    LONG bit;
};
// Row i belongs to boxes_[i] and to grid row i of the group. The collation box has the same number
// as the General page's method list (214), so these ids tell controls apart only within one page.
constexpr FlagBox kFlagBoxes[] = {
    {IDC_KVB_RXMOD_NOT_BOL, "Result not Begin of Line", KVBAdvancedNotBOL},
    {IDC_KVB_RXMOD_NOT_EOL, "Result not End of Line", KVBAdvancedNotEOL},
    {IDC_KVB_RXMOD_NOT_BOW, "Result not Begin of Word", KVBAdvancedNotBOW},
    {IDC_KVB_RXMOD_NOT_EOW, "Result not End of Word", KVBAdvancedNotEOW},
    {IDC_KVB_RXMOD_DOT_NOT_NEWLINE, "Dot not Match Newline", KVBAdvancedDotMatchesNewline},
    {IDC_KVB_RXMOD_DOT_NOT_NULL, "Dot not Match Null", KVBAdvancedNotDotNull},
    {IDC_KVB_RXMOD_MATCH_ANY, "Match Any Results", KVBAdvancedMatchAny},
    {IDC_KVB_RXMOD_MATCH_PARTIAL, "Match Partial Results", KVBAdvancedMatchPartial},
    {IDC_KVB_RXMOD_IGNORE_CASE, "Ignore Case", KVBAdvancedIgnoreCase},
    {IDC_KVB_RXMOD_LOCALE_COLLATE, "Use Locale Specific Collation", KVBAdvancedLocaleCollate},
};
// The loops over boxes_ run to the header's kBoxes and index this table too, so that constant and
// this count have to change together; with fewer rows they would read past the table's end.
static_assert(std::size(kFlagBoxes) == 10);
// The box that is ticked while its bit is clear.
constexpr LONG kInvertedBit = KVBAdvancedDotMatchesNewline;

} // namespace

CKVBRegexpModifierConfig::CKVBRegexpModifierConfig() : CKVBPropertyPageWithToolbar("General") {}

const DWORD* CKVBRegexpModifierConfig::GetHelpIdMap() {
    constexpr int dialog = IDD_KVB_REGEXP_MODIFIER;
    // Pairs of control id and help id, closed by a pair of zeros. Static, because the caller gets
    // a pointer that has to outlive the call.
    static constexpr DWORD map[] = {
        IDC_KVB_RXMOD_SOURCE_LABEL,
        HelpId(IDD_KVB_SOURCE_LIST_HELP, IDC_KVB_RXMOD_SOURCE_LABEL),
        IDC_KVB_RXMOD_SOURCE,
        HelpId(IDD_KVB_SOURCE_LIST_HELP, IDC_KVB_RXMOD_SOURCE),
        IDC_KVB_RXMOD_SOURCE_NAME,
        HelpId(dialog, IDC_KVB_RXMOD_SOURCE_NAME),
        IDC_KVB_RXMOD_EXPRESSION_LABEL,
        HelpId(dialog, IDC_KVB_RXMOD_EXPRESSION_LABEL),
        IDC_KVB_RXMOD_EXPRESSION,
        HelpId(dialog, IDC_KVB_RXMOD_EXPRESSION),
        IDC_KVB_RXMOD_ACTION_LABEL,
        HelpId(dialog, IDC_KVB_RXMOD_ACTION_LABEL),
        IDC_KVB_RXMOD_ACTION,
        HelpId(dialog, IDC_KVB_RXMOD_ACTION),
        IDC_KVB_RXMOD_NEW_TEXTS,
        HelpId(dialog, IDC_KVB_RXMOD_NEW_TEXTS),
        IDC_KVB_RXMOD_PROCESS_ALL,
        HelpId(dialog, IDC_KVB_RXMOD_PROCESS_ALL),
        0,
        0,
    };
    return map;
}

void CKVBRegexpModifierConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // The id set here is what the data exchange and GetDlgItem later find the control by. Column 0
    // holds the icon, column 1 the labels, columns 2 and 3 the inputs.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_REGEXP_MODIFIER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Source:", window), IDC_KVB_RXMOD_SOURCE_LABEL, 0, 1);
    auto* sources = new QComboBox(window);
    KVBFillSourceList(*sources);
    add(sources, IDC_KVB_RXMOD_SOURCE, 0, 2);
    add(new QTextEdit(window), IDC_KVB_RXMOD_SOURCE_NAME, 0, 3);
    // This label gets -1 instead of an id of its own, as nothing on the page looks it up.
    add(new QLabel("Method:", window), -1, 1, 1);
    auto* methods = new QComboBox(window);
    AddItems(methods, kRegexpMethods);
    add(methods, IDC_KVB_RXMOD_METHOD, 1, 2, 2);
    add(new QLabel("Expression:", window), IDC_KVB_RXMOD_EXPRESSION_LABEL, 2, 1);
    add(new QTextEdit(window), IDC_KVB_RXMOD_EXPRESSION, 2, 2, 2);
    add(new QLabel("Text Action:", window), IDC_KVB_RXMOD_ACTION_LABEL, 3, 1);
    auto* actions = new QComboBox(window);
    AddItems(actions, kActions);
    add(actions, IDC_KVB_RXMOD_ACTION, 3, 2, 2);
    add(new vlm::ui::GridWindow(window), IDC_KVB_RXMOD_NEW_TEXTS, 4, 1, 3);
    add(new QCheckBox("Process All Matches", window), IDC_KVB_RXMOD_PROCESS_ALL, 5, 1, 3);
    // Spare width goes to the column of the name edit and spare height to the row of the new
    // texts, so the other rows keep their height when the sheet grows.
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(4, 1);
}

BOOL CKVBRegexpModifierConfig::OnInitDialog() {
    // The positions are worked out before the base class call, so that they are ready when the
    // controls are first filled from the members.
    sourceIndex_ = KVBSourceListIndex(source);
    methodIndex_ = ListPosition(method, std::size(kRegexpMethods));
    // Flags 0x12 gives position 2 and a ticked box. Flags 0x17 holds action 7, which has no item,
    // so the position is -1 and nothing is selected.
    actionIndex_ = ListPosition(flags & kActionMask, std::size(kActions));
    processAll_ = flags & kProcessAll ? TRUE : FALSE;
    CKVBPropertyPageWithToolbar::OnInitDialog();
    nameEdit_.SubclassDlgItem(IDC_KVB_RXMOD_SOURCE_NAME, this);
    nameEdit_.SetPlaceholderForm(FALSE);
    expressionEdit_.SubclassDlgItem(IDC_KVB_RXMOD_EXPRESSION, this);

    InitGridFromText(newTexts, "New Text Strings", IDC_KVB_RXMOD_NEW_TEXTS, IDC_KVB_RXMOD_ACTION);
    SetRowsMoving(FALSE);
    CKVBGridPage& grid = GetGrid();
    // Starts at 1, so row 0 keeps its own cell type.
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        grid.SetCellType(row, 0, CKVBGridVariableCell2::runtimeClass);
        grid.SetItemState(row, 0, KVB_CELL_VARIABLE);
    }

    // Connected only now because currentIndexChanged also fires when code sets the index; an
    // earlier connection could run UpdateControls before the edits and the grid are set up. The
    // call after the loop sets the first state.
    for (const int id : {IDC_KVB_RXMOD_SOURCE, IDC_KVB_RXMOD_ACTION})
        if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(id)))
            QObject::connect(list, &QComboBox::currentIndexChanged, ConnectionContext(),
                             [this](int) { UpdateControls(); });
    UpdateControls();
    return TRUE;
}

void CKVBRegexpModifierConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_RXMOD_SOURCE, sourceIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_RXMOD_SOURCE_NAME, sourceName);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_RXMOD_METHOD, methodIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_RXMOD_EXPRESSION, expression);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_RXMOD_ACTION, actionIndex_);
    vlm::ui::DDX_Check(dx, IDC_KVB_RXMOD_PROCESS_ALL, processAll_);
}

void CKVBRegexpModifierConfig::UpdateControls() {
    // Reads the controls first, since the members still hold the choice from before the change.
    UpdateData(TRUE);
    KVBFollowSourceChoice(KVBSourceAtListIndex(sourceIndex_), GetDlgItem(IDC_KVB_RXMOD_SOURCE_NAME),
                          nameEdit_);
    // An action without an item (-1) differs from 0 too, so its new texts stay editable.
    EnableGrid(actionIndex_ != kDeleteResults);
}

void CKVBRegexpModifierConfig::OnDestroy() {
    // Has to come before the base class call, while the controls can still be read.
    UpdateData(TRUE);
    if (sourceIndex_ >= 0)
        source = KVBSourceAtListIndex(sourceIndex_);
    // Uses source after its update above, so the name is stored in the form that fits the newly
    // chosen source.
    sourceName = KVBStoredSourceName(source, sourceName);
    if (methodIndex_ >= 0)
        method = methodIndex_;
    // The right side still reads the old flags: with 0x17 stored and no action picked, 7 is kept
    // and the box adds 0x10 again. Bits above 0x1F are not carried over.
    flags = (actionIndex_ >= 0 ? actionIndex_ : flags & kActionMask) | (processAll_ ? kProcessAll : 0);
    GridToText(newTexts);
    CKVBPropertyPageWithToolbar::OnDestroy();
}

CKVBRegexpModifierAdvancedConfig::CKVBRegexpModifierAdvancedConfig() : CKVBVariablePage("Advanced") {}

const DWORD* CKVBRegexpModifierAdvancedConfig::GetHelpIdMap() {
    constexpr int dialog = IDD_KVB_REGEXP_MODIFIER_ADVANCED;
    static constexpr DWORD map[] = {
        IDC_KVB_RXMOD_NOT_BOL,
        HelpId(dialog, IDC_KVB_RXMOD_NOT_BOL),
        IDC_KVB_RXMOD_NOT_EOL,
        HelpId(dialog, IDC_KVB_RXMOD_NOT_EOL),
        IDC_KVB_RXMOD_NOT_BOW,
        HelpId(dialog, IDC_KVB_RXMOD_NOT_BOW),
        IDC_KVB_RXMOD_NOT_EOW,
        HelpId(dialog, IDC_KVB_RXMOD_NOT_EOW),
        IDC_KVB_RXMOD_DOT_NOT_NEWLINE,
        HelpId(dialog, IDC_KVB_RXMOD_DOT_NOT_NEWLINE),
        IDC_KVB_RXMOD_DOT_NOT_NULL,
        HelpId(dialog, IDC_KVB_RXMOD_DOT_NOT_NULL),
        IDC_KVB_RXMOD_MATCH_ANY,
        HelpId(dialog, IDC_KVB_RXMOD_MATCH_ANY),
        IDC_KVB_RXMOD_MATCH_PARTIAL,
        HelpId(dialog, IDC_KVB_RXMOD_MATCH_PARTIAL),
        IDC_KVB_RXMOD_FLAGS_GROUP,
        HelpId(dialog, IDC_KVB_RXMOD_FLAGS_GROUP),
        0,
        0,
    };
    return map;
}

void CKVBRegexpModifierAdvancedConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* group = new QGroupBox("Expression Flags", window);
    vlm::ui::SetControlId(group, IDC_KVB_RXMOD_FLAGS_GROUP);
    auto* boxes = new QGridLayout(group);
    for (std::size_t i = 0; i < std::size(kFlagBoxes); ++i) {
        auto* box = new QCheckBox(kFlagBoxes[i].text, group);
        vlm::ui::SetControlId(box, kFlagBoxes[i].id);
        boxes->addWidget(box, static_cast<int>(i), 0);
    }
    layout->addWidget(group, 0, 0);
    layout->setRowStretch(1, 1);
}

BOOL CKVBRegexpModifierAdvancedConfig::OnInitDialog() {
    for (int i = 0; i < kBoxes; ++i) {
        const bool set = (advancedFlags & kFlagBoxes[i].bit) != 0;
        // The comparison works as an exclusive or that flips the one inverted box. For a word of 0
        // an ordinary box gives false != false, unticked, and the newline box false != true,
        // ticked.
        boxes_[i] = set != (kFlagBoxes[i].bit == kInvertedBit) ? TRUE : FALSE;
    }
    return CKVBVariablePage::OnInitDialog();
}

void CKVBRegexpModifierAdvancedConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    for (int i = 0; i < kBoxes; ++i)
        vlm::ui::DDX_Check(dx, kFlagBoxes[i].id, boxes_[i]);
}

void CKVBRegexpModifierAdvancedConfig::OnDestroy() {
    UpdateData(TRUE);
    // Starting from 0 lets an unticked box clear its bit; it also drops bits that no box shows.
    advancedFlags = 0;
    for (int i = 0; i < kBoxes; ++i) {
        const bool ticked = boxes_[i] != FALSE;
        // The same flip backwards: a ticked newline box gives true != true and leaves its bit
        // clear, an unticked one sets it.
        if (ticked != (kFlagBoxes[i].bit == kInvertedBit))
            advancedFlags |= kFlagBoxes[i].bit;
    }
    CKVBVariablePage::OnDestroy();
}
