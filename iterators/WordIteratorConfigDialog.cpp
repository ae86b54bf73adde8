/*
 * Builds the Word Iterator's settings page in code and carries its settings between the public
 * members, a private dialog state and the controls. OnInitDialog unpacks flags and source into
 * that state, DoDataExchange moves the state to or from the controls, and OnDestroy fetches the
 * controls a last time and packs everything back. The start and end conditions run through the
 * same helpers, told apart by a Side with control ids and a bit shift. Enabling is recomputed from
 * what the controls show at that moment, because the members lag behind until the next exchange.
 */
#include "iterators/WordIteratorConfigDialog.h"

#include "framework/ui/Resources.h"
#include "parsers/SourceList.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <array>

namespace {
// An entry's position is the mode number stored in flags, so reordering either list changes what
// saved settings mean. Entry 0 must stay the mode without a text of its own, because UpdateSide
// tests for index 0.
constexpr const char* kStartModes[] = {"Begin of Word", "Defined Text", "Defined Text at Begin of Word"};
constexpr const char* kEndModes[] = {"End of Word", "Defined Text", "Defined Text at End of Word"};
// Counted on the start list but used for the end list too, both to fill its combo box and to check
// a stored mode, so the two lists must keep the same length.
constexpr int kModeCount = static_cast<int>(std::size(kStartModes));
constexpr int kEndShift = 16;

// The dialog number goes into the upper half and the control id into the lower, so an id must fit
// in 16 bits. For the name field, 1045 (0x415) and 1160 (0x488) give 0x84150488.
constexpr DWORD WordIteratorHelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_WORD_ITERATOR) << 16) | static_cast<DWORD>(control);
}

// A control missing from this list gets no pair in the help map. The map takes its size from the
// list, so adding an id here is enough.
constexpr int kHelpControls[] = {
    IDC_KVB_WORDITER_NAME,
    IDC_KVB_WORDITER_NAME_GROUP,
    IDC_KVB_WORDITER_NUMBER,
    IDC_KVB_WORDITER_NUMBER_GROUP,
    IDC_KVB_WORDITER_SOURCE,
    IDC_KVB_WORDITER_SOURCE_NAME,
    IDC_KVB_WORDITER_START_MODE,
    IDC_KVB_WORDITER_START_TEXT,
    IDC_KVB_WORDITER_START_MATCH_CASE,
    IDC_KVB_WORDITER_START_REGEXP,
    IDC_KVB_REGEXP_OPTIONS,
    IDC_KVB_WORDITER_START_INCLUDE,
    IDC_KVB_WORDITER_START_REMOVE_SPACES,
    IDC_KVB_WORDITER_END_MODE,
    IDC_KVB_WORDITER_END_TEXT,
    IDC_KVB_WORDITER_END_MATCH_CASE,
    IDC_KVB_WORDITER_END_REGEXP,
    IDC_KVB_REGEXP_END_OPTIONS,
    IDC_KVB_WORDITER_END_INCLUDE,
    IDC_KVB_WORDITER_END_REMOVE_SPACES,
    IDC_KVB_WORDITER_IGNORE_EMPTY,
};
} // namespace

// The end side's mode and bits are the start side's shifted by 16 (0x10 -> 0x100000).
const CKVBWordIteratorPage::Side CKVBWordIteratorPage::kStart = {IDC_KVB_WORDITER_START_MODE,
                                                                 IDC_KVB_WORDITER_START_TEXT,
                                                                 IDC_KVB_WORDITER_START_MATCH_CASE,
                                                                 IDC_KVB_WORDITER_START_REGEXP,
                                                                 IDC_KVB_WORDITER_START_INCLUDE,
                                                                 IDC_KVB_WORDITER_START_REMOVE_SPACES,
                                                                 IDC_KVB_REGEXP_OPTIONS,
                                                                 0};
// The initialisers are positional and follow Side's fields, where the options button comes after
// "Remove Spaces" although it is shown above it. With this shift, end mode 2 is stored as 0x20000
// and the regular expression bit as 0x200000.
const CKVBWordIteratorPage::Side CKVBWordIteratorPage::kEnd = {
    IDC_KVB_WORDITER_END_MODE,       IDC_KVB_WORDITER_END_TEXT,
    IDC_KVB_WORDITER_END_MATCH_CASE, IDC_KVB_WORDITER_END_REGEXP,
    IDC_KVB_WORDITER_END_INCLUDE,    IDC_KVB_WORDITER_END_REMOVE_SPACES,
    IDC_KVB_REGEXP_END_OPTIONS,      kEndShift};

CKVBWordIteratorPage::CKVBWordIteratorPage() : CKVBVariablePage("General") {}

const DWORD* CKVBWordIteratorPage::GetHelpIdMap() {
    static const auto map = [] {
        // Room for one pair more than there are controls: 21 controls need 42 values and the array
        // has 44. The last pair keeps the zeros from the initialiser and marks the end, since the
        // returned pointer carries no length.
        std::array<DWORD, 2 * (std::size(kHelpControls) + 1)> pairs{};
        std::size_t at = 0;
        for (const int control : kHelpControls) {
            pairs[at++] = static_cast<DWORD>(control);
            pairs[at++] = WordIteratorHelpId(control);
        }
        return pairs;
    }();
    // The array is a function static, filled on the first call, so the pointer stays valid after
    // the return.
    return map.data();
}

// The ids given to the controls here are what GetDlgItem and the exchange functions look for
// later, so a control without its id would drop out of loading, saving and enabling. Qt's parent
// objects own the widgets, hence no deletes.
void CKVBWordIteratorPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // An id of 0 means the control is never looked up, as for the plain labels.
    const auto place = [](QGridLayout* grid, QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id)
            vlm::ui::SetControlId(control, id);
        grid->addWidget(control, row, col, 1, colSpan);
    };
    const auto squareButton = [window] {
        auto* button = new QPushButton(window);
        button->setFixedSize(button->sizeHint().height(), button->sizeHint().height());
        return button;
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_WORD_ITERATOR).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    place(layout, new QLabel("Result Variable:", window), 0, 0, 1);
    place(layout, new QLineEdit(window), IDC_KVB_WORDITER_NAME, 0, 2);
    place(layout, squareButton(), IDC_KVB_WORDITER_NAME_GROUP, 0, 3);
    place(layout, new QLabel("Iteration Variable:", window), 0, 1, 1);
    place(layout, new QLineEdit(window), IDC_KVB_WORDITER_NUMBER, 1, 2);
    place(layout, squareButton(), IDC_KVB_WORDITER_NUMBER_GROUP, 1, 3);
    place(layout, new QLabel("Source:", window), 0, 2, 1);
    auto* sources = new QComboBox(window);
    // A position in this list is not the source number itself. KVBSourceListIndex and
    // KVBSourceAtListIndex translate between the two when the page loads and stores.
    KVBFillSourceList(*sources);
    place(layout, sources, IDC_KVB_WORDITER_SOURCE, 2, 2, 2);
    auto* sourceName = new QTextEdit(window);
    sourceName->setFixedHeight(sourceName->fontMetrics().height() * 2);
    place(layout, sourceName, IDC_KVB_WORDITER_SOURCE_NAME, 3, 1, 3);

    // Each side is one cell of the outer grid with a grid of its own inside. All ids come from the
    // Side, so the two groups cannot drift apart in layout.
    const auto addSide = [&](const Side& side, const char* title, const char* const* modes, int row) {
        auto* group = new QGroupBox(title, window);
        layout->addWidget(group, row, 1, 1, 3);
        auto* grid = new QGridLayout(group);
        auto* list = new QComboBox(group);
        for (int i = 0; i < kModeCount; ++i)
            list->addItem(modes[i]);
        place(grid, list, side.modeId, 0, 0, 3);
        auto* text = new QTextEdit(group);
        text->setFixedHeight(text->fontMetrics().height() * 2);
        place(grid, text, side.textId, 1, 0, 3);
        place(grid, new QCheckBox("Match Case", group), side.matchCaseId, 2, 0);
        place(grid, new QCheckBox("Use Regular Expressions", group), side.regexpId, 2, 1);
        auto* options = new QPushButton(group);
        options->setFixedSize(options->sizeHint().height(), options->sizeHint().height());
        place(grid, options, side.optionsId, 2, 2);
        place(grid, new QCheckBox("Include Defined Text into Result", group), side.includeId, 3, 0, 2);
        place(grid, new QCheckBox("Remove Spaces", group), side.removeSpacesId, 3, 2);
        grid->setColumnStretch(1, 1);
    };
    addSide(kStart, "Start After", kStartModes, 4);
    addSide(kEnd, "Continue Until", kEndModes, 5);
    place(layout, new QCheckBox("Ignore Empty Words", window), IDC_KVB_WORDITER_IGNORE_EMPTY, 6, 1, 3);
    layout->setColumnStretch(2, 1);
    // Row 7 holds nothing and takes the spare height, which keeps the rows above it together at
    // the top.
    layout->setRowStretch(7, 1);
}

// Shifting first lets the start side's masks serve both sides. With flags 0x210012 the start side
// reads mode 2 and match case, and the end side, from 0x21, reads mode 1 and regular expressions.
// The unsigned cast keeps a set top bit from being spread by the shift.
void CKVBWordIteratorPage::LoadSide(const Side& side, LONG flags, SideState& state) {
    const ULONG bits = static_cast<ULONG>(flags) >> side.shift;
    const ULONG mode = bits & kModeMask;
    // Modes 3 to 15 fit the mask but have no entry, so they become -1. SideBits takes that as the
    // sign to keep the stored mode.
    state.mode = mode < static_cast<ULONG>(kModeCount) ? static_cast<int>(mode) : -1;
    state.matchCase = bits & kMatchCase ? TRUE : FALSE;
    state.regexp = bits & kRegExp ? TRUE : FALSE;
    state.include = bits & kIncludeText ? TRUE : FALSE;
    state.removeSpaces = bits & kRemoveSpace ? TRUE : FALSE;
}

// The reverse of LoadSide; storedFlags must still be the flags the page was loaded from. If they
// are 0x50000 and no end mode was picked, mode 5 is taken from them, and a ticked "Remove Spaces"
// makes that 0x85, returned as 0x850000.
LONG CKVBWordIteratorPage::SideBits(const Side& side, const SideState& state, LONG storedFlags) {
    ULONG bits = state.mode >= 0 ? static_cast<ULONG>(state.mode)
                                 : (static_cast<ULONG>(storedFlags) >> side.shift) & kModeMask;
    if (state.matchCase)
        bits |= kMatchCase;
    if (state.regexp)
        bits |= kRegExp;
    if (state.include)
        bits |= kIncludeText;
    if (state.removeSpaces)
        bits |= kRemoveSpace;
    return static_cast<LONG>(bits << side.shift);
}

BOOL CKVBWordIteratorPage::OnInitDialog() {
    // The state is decoded before the base class runs, so that any transfer to the controls from
    // there on shows the stored settings and not the defaults.
    LoadSide(kStart, flags, start_);
    LoadSide(kEnd, flags, end_);
    ignoreEmpty_ = flags & kIgnoreEmptyWords ? TRUE : FALSE;
    sourceIndex_ = KVBSourceListIndex(source);
    CKVBVariablePage::OnInitDialog();
    nameEdit_.SubclassDlgItem(IDC_KVB_WORDITER_NAME, this);
    numberEdit_.SubclassDlgItem(IDC_KVB_WORDITER_NUMBER, this);
    nameGroup_.SubclassDlgItem(IDC_KVB_WORDITER_NAME_GROUP, this);
    numberGroup_.SubclassDlgItem(IDC_KVB_WORDITER_NUMBER_GROUP, this);
    sourceNameEdit_.SubclassDlgItem(IDC_KVB_WORDITER_SOURCE_NAME, this);
    startTextEdit_.SubclassDlgItem(IDC_KVB_WORDITER_START_TEXT, this);
    endTextEdit_.SubclassDlgItem(IDC_KVB_WORDITER_END_TEXT, this);
    // The combo boxes report through Qt's signal, while the check boxes arrive in OnCmdMsg. The
    // context object limits the connection, and with it the captured this, to that object's
    // lifetime.
    for (const int id : {IDC_KVB_WORDITER_SOURCE, IDC_KVB_WORDITER_START_MODE, IDC_KVB_WORDITER_END_MODE})
        if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(id)))
            QObject::connect(list, &QComboBox::currentIndexChanged, ConnectionContext(),
                             [this](int) { UpdateControls(); });
    // Needed once by hand, because Qt emits no signal when the loaded index equals the one already
    // shown.
    UpdateControls();
    return TRUE;
}

void CKVBWordIteratorPage::ExchangeSide(vlm::ui::DataExchange& dx, const Side& side, SideState& state) {
    vlm::ui::DDX_CBIndex(dx, side.modeId, state.mode);
    vlm::ui::DDX_Check(dx, side.matchCaseId, state.matchCase);
    vlm::ui::DDX_Check(dx, side.regexpId, state.regexp);
    vlm::ui::DDX_Check(dx, side.includeId, state.include);
    vlm::ui::DDX_Check(dx, side.removeSpacesId, state.removeSpaces);
}

// The same calls serve both directions, as dx decides. Only the decoded state is exchanged here:
// flags and source keep their old values until OnDestroy.
void CKVBWordIteratorPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_WORDITER_NAME, name);
    vlm::ui::DDX_Text(dx, IDC_KVB_WORDITER_NUMBER, number);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_WORDITER_SOURCE, sourceIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_WORDITER_SOURCE_NAME, sourceName);
    vlm::ui::DDX_Text(dx, IDC_KVB_WORDITER_START_TEXT, startText);
    vlm::ui::DDX_Text(dx, IDC_KVB_WORDITER_END_TEXT, endText);
    ExchangeSide(dx, kStart, start_);
    ExchangeSide(dx, kEnd, end_);
    vlm::ui::DDX_Check(dx, IDC_KVB_WORDITER_IGNORE_EMPTY, ignoreEmpty_);
}

BOOL CKVBWordIteratorPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        switch (id) {
        case IDC_KVB_WORDITER_NAME_GROUP:
            ShowGroupMenu(IDC_KVB_WORDITER_NAME, IDC_KVB_WORDITER_NAME_GROUP);
            return TRUE;
        case IDC_KVB_WORDITER_NUMBER_GROUP:
            ShowGroupMenu(IDC_KVB_WORDITER_NUMBER, IDC_KVB_WORDITER_NUMBER_GROUP);
            return TRUE;
        // These boxes lock or unlock other controls, so a click must refresh the enabling. The
        // remaining boxes affect nothing else and go to the base class.
        case IDC_KVB_WORDITER_START_MATCH_CASE:
        case IDC_KVB_WORDITER_START_REGEXP:
        case IDC_KVB_WORDITER_END_MATCH_CASE:
        case IDC_KVB_WORDITER_END_REGEXP:
            UpdateControls();
            return TRUE;
        default:
            break;
        }
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

void CKVBWordIteratorPage::ShowGroupMenu(int editId, int buttonId) {
    std::string text;
    // Read from the control itself, since the member may not yet hold what the user has just
    // typed.
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(editId)))
        text = vlm::ui::FromQString(edit->text());
    ShowVariableGroupMenu(editId, buttonId, text);
}

bool CKVBWordIteratorPage::Ticked(int id) {
    auto* box = qobject_cast<QCheckBox*>(GetDlgItem(id));
    return box && box->isChecked();
}

void CKVBWordIteratorPage::Enable(int id, bool enabled) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled);
}

void CKVBWordIteratorPage::UpdateSide(const Side& side) {
    auto* list = qobject_cast<QComboBox*>(GetDlgItem(side.modeId));
    // Only index 0 switches the text off. A stored mode without an entry shows index -1 and counts
    // as defined text, so its text stays editable.
    const bool defined = !list || list->currentIndex() != 0;
    const bool matchCase = Ticked(side.matchCaseId);
    const bool regexp = Ticked(side.regexpId);
    Enable(side.textId, defined);
    Enable(side.includeId, defined);
    // Each of the two boxes locks the other while ticked, so the user has to clear one before
    // choosing the other.
    Enable(side.matchCaseId, defined && !regexp);
    Enable(side.regexpId, defined && !matchCase);
    Enable(side.optionsId, regexp);
}

void CKVBWordIteratorPage::UpdateControls() {
    UpdateSide(kStart);
    UpdateSide(kEnd);
    const auto* sources = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_WORDITER_SOURCE));
    // Uses the combo box's current index and not sourceIndex_, which changes only with the next
    // exchange.
    KVBFollowSourceChoice(KVBSourceAtListIndex(sources ? sources->currentIndex() : -1),
                          GetDlgItem(IDC_KVB_WORDITER_SOURCE_NAME), sourceNameEdit_);
}

// The order matters: the controls are read while they still exist, the typed names are saved
// before they are reduced to identifiers, and source is settled before the source name that
// depends on it.
void CKVBWordIteratorPage::OnDestroy() {
    UpdateData(TRUE);
    nameText = name;
    numberText = number;
    name = KVBVariableIdentifier(name);
    number = KVBVariableIdentifier(number);
    // A negative index means that the stored source has no entry and none was picked, so source is
    // left alone.
    if (sourceIndex_ >= 0)
        source = KVBSourceAtListIndex(sourceIndex_);
    sourceName = KVBStoredSourceName(source, sourceName);
    // Both calls read the old flags before the assignment replaces them. Start mode 1 with match
    // case (0x11), end mode 0 with "Remove Spaces" (0x800000) and ignored empty words (0x100) give
    // 0x800111.
    flags = SideBits(kStart, start_, flags) | SideBits(kEnd, end_, flags) |
            (ignoreEmpty_ ? kIgnoreEmptyWords : 0);
    CKVBVariablePage::OnDestroy();
}
