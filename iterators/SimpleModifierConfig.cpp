/*
 * Edits the modifier's source, name and flags on one settings page. OnInitDialog turns the public
 * fields into a list index and an array of ticks, DoDataExchange moves these to and from the
 * controls, and OnDestroy turns them back into the public fields. The action table ties the boxes
 * together: one index picks the box, its flag bit and its tick, on the way in and on the way out.
 */
#include "iterators/SimpleModifierConfig.h"

#include "framework/ui/Resources.h"
#include "parsers/SourceList.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTextEdit>

namespace {
// The Source label and list share their help with dialog 1042's.
constexpr DWORD kSharedHelpDialog = 1042;

// Builds a help id with the top bit set, the dialog from bit 16 up and the control in the low 16
// bits. Dialog 1072 (0x430) and control 787 (0x313) give 0x84300313. A control id above 0xFFFF
// would run into the dialog's bits.
constexpr DWORD SimpleModifierHelpId(DWORD dialog, int control) {
    return 0x80000000u | (dialog << 16) | static_cast<DWORD>(control);
}
constexpr DWORD SimpleModifierHelpId(int control) {
    return SimpleModifierHelpId(IDD_KVB_SIMPLE_MODIFIER, control);
}
} // namespace

// The position in this table is also the position in ticked_, so entries can change places freely.
// A new entry needs both array sizes in the class raised and a pair in the help map.
const CKVBSimpleModifierConfig::Action CKVBSimpleModifierConfig::kActions[11] = {
    {787, 0x80, "Remove Left Spaces"},
    {788, 0x200, "Remove Right Spaces"},
    {786, 0x20, "Remove Duplicate Spaces"},
    {789, 0x40, "Remove All Empty Lines"},
    {796, 0x800, "Remove Leading Empty Lines"},
    {797, 0x1000, "Remove Two or More Empty Lines"},
    {798, 0x2000, "Remove Trailing Empty Lines"},
    {790, 0x4000, "Remove New Line Characters"},
    {792, 0x100, "Convert to Lowercase"},
    {793, 0x400, "Convert to Uppercase"},
    {791, 0x10, "Capitalize Words"},
};

CKVBSimpleModifierConfig::CKVBSimpleModifierConfig() : CKVBVariablePage("General") {}

const DWORD* CKVBSimpleModifierConfig::GetHelpIdMap() {
    // Pairs of control id and help id, closed by two zeros. The table is static because the caller
    // gets a pointer to it that must outlive this call.
    static const DWORD map[] = {
        IDC_KVB_SIMPLEMOD_SOURCE_LABEL,
        SimpleModifierHelpId(kSharedHelpDialog, IDC_KVB_SIMPLEMOD_SOURCE_LABEL),
        IDC_KVB_SIMPLEMOD_SOURCE,
        SimpleModifierHelpId(kSharedHelpDialog, IDC_KVB_SIMPLEMOD_SOURCE),
        IDC_KVB_SIMPLEMOD_SOURCE_NAME,
        SimpleModifierHelpId(IDC_KVB_SIMPLEMOD_SOURCE_NAME),
        IDC_KVB_SIMPLEMOD_ACTIONS,
        SimpleModifierHelpId(IDC_KVB_SIMPLEMOD_ACTIONS),
        787,
        SimpleModifierHelpId(787),
        788,
        SimpleModifierHelpId(788),
        786,
        SimpleModifierHelpId(786),
        789,
        SimpleModifierHelpId(789),
        796,
        SimpleModifierHelpId(796),
        797,
        SimpleModifierHelpId(797),
        798,
        SimpleModifierHelpId(798),
        790,
        SimpleModifierHelpId(790),
        792,
        SimpleModifierHelpId(792),
        793,
        SimpleModifierHelpId(793),
        791,
        SimpleModifierHelpId(791),
        0,
        0,
    };
    return map;
}

void CKVBSimpleModifierConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // The id set here is what GetDlgItem and the data exchange later use to find the control.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_SIMPLE_MODIFIER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Source:", window), IDC_KVB_SIMPLEMOD_SOURCE_LABEL, 0, 1);
    auto* sources = new QComboBox(window);
    KVBFillSourceList(*sources);
    add(sources, IDC_KVB_SIMPLEMOD_SOURCE, 0, 2);
    auto* name = new QTextEdit(window);
    name->setFixedHeight(name->fontMetrics().height() * 2);
    add(name, IDC_KVB_SIMPLEMOD_SOURCE_NAME, 1, 1, 2);

    auto* actions = new QGroupBox("Modifier Actions", window);
    add(actions, IDC_KVB_SIMPLEMOD_ACTIONS, 2, 1, 2);
    auto* boxes = new QGridLayout(actions);
    constexpr int kRows = 6;
    for (int i = 0; i < static_cast<int>(std::size(kActions)); ++i) {
        auto* box = new QCheckBox(kActions[i].text, actions);
        vlm::ui::SetControlId(box, kActions[i].id);
        // Fills the first column from the top, then the second: index 5 lands in row 5 of column
        // 0, index 7 in row 1 of column 1.
        boxes->addWidget(box, i % kRows, i / kRows);
    }
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
}

BOOL CKVBSimpleModifierConfig::OnInitDialog() {
    sourceIndex_ = KVBSourceListIndex(source);
    // Flags of 0x220 tick the entries at 1 (0x200) and 2 (0x20) and clear the others. This and the
    // list index are set before the base call, so an exchange it runs finds them ready.
    for (std::size_t i = 0; i < std::size(kActions); ++i)
        ticked_[i] = flags & kActions[i].bit ? TRUE : FALSE;
    CKVBVariablePage::OnInitDialog();
    nameEdit_.SubclassDlgItem(IDC_KVB_SIMPLEMOD_SOURCE_NAME, this);
    if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_SIMPLEMOD_SOURCE)))
        QObject::connect(list, &QComboBox::currentIndexChanged, ConnectionContext(),
                         [this](int) { OnSourceChanged(); });
    OnSourceChanged();
    return TRUE;
}

// The name is exchanged with the public field directly, while the list and the boxes go through
// sourceIndex_ and ticked_, as their values need translating.
void CKVBSimpleModifierConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_SIMPLEMOD_SOURCE, sourceIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_SIMPLEMOD_SOURCE_NAME, sourceName);
    for (std::size_t i = 0; i < std::size(kActions); ++i)
        vlm::ui::DDX_Check(dx, kActions[i].id, ticked_[i]);
}

void CKVBSimpleModifierConfig::OnSourceChanged() {
    const auto* sources = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_SIMPLEMOD_SOURCE));
    KVBFollowSourceChoice(KVBSourceAtListIndex(sources ? sources->currentIndex() : -1),
                          GetDlgItem(IDC_KVB_SIMPLEMOD_SOURCE_NAME), nameEdit_);
}

void CKVBSimpleModifierConfig::OnDestroy() {
    // Reads the controls into the members first; everything below works on those members, and the
    // base class is called last.
    UpdateData(TRUE);
    if (sourceIndex_ >= 0)
        source = KVBSourceAtListIndex(sourceIndex_);
    // Uses source after the line above has updated it, so the name is stored in the form that
    // suits the new choice and not the old one.
    sourceName = KVBStoredSourceName(source, sourceName);
    // Starts from zero so that a cleared box also clears its bit: ticks at 0 and 8 give 0x80 |
    // 0x100 = 0x180.
    flags = 0;
    for (std::size_t i = 0; i < std::size(kActions); ++i)
        if (ticked_[i])
            flags |= kActions[i].bit;
    CKVBVariablePage::OnDestroy();
}
