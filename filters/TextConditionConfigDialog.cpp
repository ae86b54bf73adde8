/*
 * Builds the settings page and translates between the stored settings word and separate control
 * states. OnInitDialog splits flags into members, DoDataExchange moves them to or from the
 * controls, and UpdateControls reads the controls back and greys them to suit. OnDestroy reads
 * them a last time and packs the members into flags and source for the caller. A new setting
 * therefore needs a line in the split, in the exchange and in the packing.
 */
#include "filters/TextConditionConfigDialog.h"

#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

namespace {

// Positions in kSources, which are also the stored source numbers; UpdateControls enables the name
// box for these two.
constexpr int kHeaderField = 6;
constexpr int kCustomVariable = 7;
// The action stored when the list shows none.
constexpr LONG kNoAction = 0xF;

// The list position is stored as the source number, so reordering or inserting entries would
// change the meaning of stored conditions.
constexpr const char* kSources[] = {"Subject",         "Body",           "Sender Email", "Sender Name",
                                    "Recipient Email", "Recipient Name", "Header Field", "Custom Variable"};
// In the order of the KVBTextAction constants, since the position goes into the low four bits of
// flags unchanged.
constexpr const char* kActions[] = {"Empty", "Equals Defined Text", "Contains Defined Text",
                                    "Begin With Defined Text", "End With Defined Text"};

// Packs a marker bit, the dialog number and the control number into one word: dialog 212 (0xD4)
// and control 385 (0x181) give 0x80D40181.
constexpr DWORD TextConditionHelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_TEXT_CONDITION) << 16) | static_cast<DWORD>(control);
}

// A radio button: loading only ever ticks one, as unticking the one of a group is refused.
void ExchangeRadio(vlm::ui::DataExchange& dx, int id, BOOL& value) {
    auto* radio = qobject_cast<QRadioButton*>(dx.Control(id));
    if (!radio)
        return;
    if (dx.Saving())
        value = radio->isChecked() ? TRUE : FALSE;
    else if (value)
        radio->setChecked(true);
}

// Gives -1, no selection, for a number outside the list. A stored action 9 against five entries
// becomes -1, and OnDestroy then stores 15.
int ListPosition(LONG value, std::size_t count) {
    return value >= 0 && value < static_cast<LONG>(count) ? static_cast<int>(value) : -1;
}

} // namespace

CKVBTextConditionPage::CKVBTextConditionPage() : CKVBVariablePage("General") {}

const DWORD* CKVBTextConditionPage::GetHelpIdMap() {
    // Pairs of control id and help id, closed by a pair of zeros. The array is static so that the
    // returned pointer stays valid.
    static constexpr DWORD map[] = {
        IDC_KVB_TEXT_SOURCE_LABEL,
        TextConditionHelpId(IDC_KVB_TEXT_SOURCE_LABEL),
        IDC_KVB_TEXT_SOURCE,
        TextConditionHelpId(IDC_KVB_TEXT_SOURCE),
        IDC_KVB_TEXT_SOURCE_NAME,
        TextConditionHelpId(IDC_KVB_TEXT_SOURCE_NAME),
        IDC_KVB_TEXT_MET,
        TextConditionHelpId(IDC_KVB_TEXT_MET),
        IDC_KVB_TEXT_NOT_MET,
        TextConditionHelpId(IDC_KVB_TEXT_NOT_MET),
        IDC_KVB_TEXT_MATCH_CASE,
        TextConditionHelpId(IDC_KVB_TEXT_MATCH_CASE),
        IDC_KVB_TEXT_USE_WILDCARDS,
        TextConditionHelpId(IDC_KVB_TEXT_USE_WILDCARDS),
        IDC_KVB_TEXT_USE_REGEXP,
        TextConditionHelpId(IDC_KVB_TEXT_USE_REGEXP),
        0,
        0,
    };
    return map;
}

void CKVBTextConditionPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // The id set here is the only link to a control later on: the exchange, Enable and the edit
    // wrappers all look controls up by it.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_TEXT_CONDITION).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Source:", window), IDC_KVB_TEXT_SOURCE_LABEL, 0, 1);
    auto* sources = new QComboBox(window);
    for (const char* name : kSources)
        sources->addItem(name);
    add(sources, IDC_KVB_TEXT_SOURCE, 0, 2, 2);
    add(new QTextEdit(window), IDC_KVB_TEXT_SOURCE_NAME, 1, 1, 3);
    add(new QRadioButton("This criterion is met if data", window), IDC_KVB_TEXT_MET, 2, 1, 3);
    add(new QRadioButton("This criterion is NOT met if data", window), IDC_KVB_TEXT_NOT_MET, 3, 1, 3);
    auto* actions = new QComboBox(window);
    for (const char* name : kActions)
        actions->addItem(name);
    add(actions, IDC_KVB_TEXT_ACTION, 4, 1, 3);
    add(new QLabel("Defined text", window), -1, 5, 1, 3);
    add(new QTextEdit(window), IDC_KVB_TEXT_DATA, 6, 1, 3);
    add(new QCheckBox("Match Case", window), IDC_KVB_TEXT_MATCH_CASE, 7, 1, 3);
    add(new QCheckBox("Use Wildcards", window), IDC_KVB_TEXT_USE_WILDCARDS, 8, 1, 3);
    add(new QCheckBox("Use Regular Expressions", window), IDC_KVB_TEXT_USE_REGEXP, 9, 1, 2);
    auto* options = new QPushButton(window);
    // Makes the button square, with its natural height as the side.
    options->setFixedSize(options->sizeHint().height(), options->sizeHint().height());
    add(options, IDC_KVB_REGEXP_OPTIONS, 9, 3);
    layout->setAlignment(options, Qt::AlignLeft);
    layout->setColumnStretch(3, 1);
    // Spare height goes to the row of the defined text, so the other rows keep their size when the
    // page grows.
    layout->setRowStretch(6, 1);
}

BOOL CKVBTextConditionPage::OnInitDialog() {
    // The members must be filled before the base call, because UpdateControls below overwrites
    // them with what the controls show. As an example, flags 0x112 give action 2, met_ and
    // matchCase_, and OnDestroy packs them into 0x112 again.
    sourceIndex_ = ListPosition(source, std::size(kSources));
    action_ = ListPosition(flags & KVBTextActionMask, std::size(kActions));
    met_ = flags & KVBTextCriterionMet ? TRUE : FALSE;
    notMet_ = flags & KVBTextCriterionNotMet ? TRUE : FALSE;
    matchCase_ = flags & KVBTextMatchCase ? TRUE : FALSE;
    useWildcards_ = flags & KVBTextUseWildcards ? TRUE : FALSE;
    useRegexp_ = flags & KVBTextRegExp ? TRUE : FALSE;
    CKVBVariablePage::OnInitDialog();
    // Attached before UpdateControls runs, as that sets the variable name mode on nameEdit_.
    nameEdit_.SubclassDlgItem(IDC_KVB_TEXT_SOURCE_NAME, this);
    nameEdit_.SetPlaceholderForm(FALSE);
    textEdit_.SubclassDlgItem(IDC_KVB_TEXT_DATA, this);
    // Connected late, so that index changes during setup do not call UpdateControls, which would
    // read half-loaded controls into the members.
    for (const int id : {IDC_KVB_TEXT_SOURCE, IDC_KVB_TEXT_ACTION})
        if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(id)))
            QObject::connect(list, &QComboBox::currentIndexChanged, ConnectionContext(),
                             [this](int) { UpdateControls(); });
    UpdateControls();
    return TRUE;
}

// The two strings are exchanged directly with the public members; the other values use private
// copies, which reach source and flags only in OnDestroy.
void CKVBTextConditionPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_TEXT_SOURCE, sourceIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_TEXT_SOURCE_NAME, sourceName);
    ExchangeRadio(dx, IDC_KVB_TEXT_MET, met_);
    ExchangeRadio(dx, IDC_KVB_TEXT_NOT_MET, notMet_);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_TEXT_ACTION, action_);
    vlm::ui::DDX_Text(dx, IDC_KVB_TEXT_DATA, text);
    vlm::ui::DDX_Check(dx, IDC_KVB_TEXT_MATCH_CASE, matchCase_);
    vlm::ui::DDX_Check(dx, IDC_KVB_TEXT_USE_WILDCARDS, useWildcards_);
    vlm::ui::DDX_Check(dx, IDC_KVB_TEXT_USE_REGEXP, useRegexp_);
}

BOOL CKVBTextConditionPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    // Only boxes that affect the enabling are handled here. The "met" radio buttons are left out
    // because nothing is greyed by them.
    if (code == vlm::ui::CN_COMMAND && (id == IDC_KVB_TEXT_MATCH_CASE || id == IDC_KVB_TEXT_USE_WILDCARDS ||
                                        id == IDC_KVB_TEXT_USE_REGEXP)) {
        UpdateControls();
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

void CKVBTextConditionPage::UpdateControls() {
    // Saves the controls first, so the rules below judge what is on screen now.
    UpdateData(TRUE);
    const bool named = sourceIndex_ == kHeaderField || sourceIndex_ == kCustomVariable;
    const bool tested = action_ != KVBTextActionEmpty;
    const bool regexp = useRegexp_ != FALSE;
    nameEdit_.SetVariableNameMode(sourceIndex_ == kCustomVariable);
    Enable(IDC_KVB_TEXT_SOURCE_NAME, named);
    Enable(IDC_KVB_TEXT_DATA, tested);
    Enable(IDC_KVB_TEXT_MATCH_CASE, !regexp && tested);
    Enable(IDC_KVB_TEXT_USE_WILDCARDS, !regexp && tested);
    // With a ticked box and the action "Empty", clearing the box enables the action list again and
    // greys the box itself, until another action is chosen.
    Enable(IDC_KVB_TEXT_USE_REGEXP, regexp || (!matchCase_ && !useWildcards_ && tested));
    Enable(IDC_KVB_TEXT_ACTION, !regexp);
    Enable(IDC_KVB_REGEXP_OPTIONS, regexp);
}

void CKVBTextConditionPage::Enable(int id, bool enabled) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled);
}

void CKVBTextConditionPage::OnDestroy() {
    // Has to come before the base call, while the controls can still be read.
    UpdateData(TRUE);
    if (sourceIndex_ >= 0)
        source = sourceIndex_;
    // Assigned rather than merged, so bits this page does not know are dropped: a stored 0x801
    // comes back as 0x1.
    flags = action_ >= 0 ? action_ : kNoAction;
    // A greyed box still counts while ticked, so "Match Case" is kept when the action is "Empty".
    if (matchCase_)
        flags |= KVBTextMatchCase;
    if (useWildcards_)
        flags |= KVBTextUseWildcards;
    if (useRegexp_)
        flags |= KVBTextRegExp;
    if (met_)
        flags |= KVBTextCriterionMet;
    if (notMet_)
        flags |= KVBTextCriterionNotMet;
    CKVBVariablePage::OnDestroy();
}
