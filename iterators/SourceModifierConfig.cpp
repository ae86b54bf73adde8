/*
 * Edits the action, content type, body, encoding and code page of the modifier on one page.
 * OnInitDialog splits flags into two list positions and a tick, and OnDestroy joins them again. In
 * between, UpdateControls runs at the start and on each change of the action, to enable the fields
 * that the chosen action uses. The code page list goes its own way through helper calls instead of
 * the data exchange.
 */
#include "iterators/SourceModifierConfig.h"

#include "framework/ui/Resources.h"
#include "iterators/CodePageChoice.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>

namespace {

// The position of an entry is the action number stored in flags, so the order must match the
// Action values in SourceModifier.cpp. New entries belong at the end.
constexpr const char* kSourceActions[] = {"Add New Message Part",
                                          "Replace Message Part",
                                          "Delete Message Part",
                                          "Keep Message Part",
                                          "Add New Alternative Message Part",
                                          "Replace Alternative Message Part",
                                          "Delete Alternative Message Part",
                                          "Keep Alternative Message Part"};
// Here too the position is the stored value: 0, 1 or 2 in the encoding bits.
constexpr const char* kEncodings[] = {"None", "Quoted Printable", "Base 64"};

// The actions that build a new part from the body.
bool BuildsAPart(int action) {
    // Add and Replace, first for the message's own parts (0, 1), then for the alternatives (4, 5).
    // Delete and Keep only look for a part, and -1 (nothing selected) counts as not building.
    return action == 0 || action == 1 || action == 4 || action == 5;
}

// The top bit, the dialog from bit 16 up and the control in the low 16 bits, so a control id must
// stay below 0x10000.
constexpr DWORD SourceModifierHelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_SOURCE_MODIFIER) << 16) | static_cast<DWORD>(control);
}

// Turns a stored value into a list position, or -1 if the list has no such entry: with three
// encodings, 2 stays 2 and 3 becomes -1. OnDestroy relies on the -1 to keep the stored value.
int SourceListPosition(LONG value, std::size_t count) {
    return value >= 0 && value < static_cast<LONG>(count) ? static_cast<int>(value) : -1;
}

} // namespace

CKVBSourceModifierConfig::CKVBSourceModifierConfig() : CKVBVariablePage("General") {}

const DWORD* CKVBSourceModifierConfig::GetHelpIdMap() {
    // Control id and help id in turn, ended by a pair of zeros; static, as the pointer is handed
    // out.
    static constexpr DWORD map[] = {
        IDC_KVB_PARTS_ACTION_LABEL,
        SourceModifierHelpId(IDC_KVB_PARTS_ACTION_LABEL),
        IDC_KVB_PARTS_ACTION,
        SourceModifierHelpId(IDC_KVB_PARTS_ACTION),
        IDC_KVB_PARTS_TYPE_LABEL,
        SourceModifierHelpId(IDC_KVB_PARTS_TYPE_LABEL),
        IDC_KVB_PARTS_TYPE,
        SourceModifierHelpId(IDC_KVB_PARTS_TYPE),
        IDC_KVB_PARTS_BODY_LABEL,
        SourceModifierHelpId(IDC_KVB_PARTS_BODY_LABEL),
        IDC_KVB_PARTS_BODY,
        SourceModifierHelpId(IDC_KVB_PARTS_BODY),
        IDC_KVB_PARTS_ENCODING_LABEL,
        SourceModifierHelpId(IDC_KVB_PARTS_ENCODING_LABEL),
        IDC_KVB_PARTS_ENCODING,
        SourceModifierHelpId(IDC_KVB_PARTS_ENCODING),
        IDC_KVB_PARTS_CODE_PAGE_LABEL,
        SourceModifierHelpId(IDC_KVB_PARTS_CODE_PAGE_LABEL),
        IDC_KVB_PARTS_CODE_PAGE,
        SourceModifierHelpId(IDC_KVB_PARTS_CODE_PAGE),
        IDC_KVB_PARTS_EIGHT_BIT,
        SourceModifierHelpId(IDC_KVB_PARTS_EIGHT_BIT),
        0,
        0,
    };
    return map;
}

void CKVBSourceModifierConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    // Adds the items in table order, which makes the list index equal to the stored value. The
    // parameter is generic because the two tables differ in length.
    const auto list = [&](const auto& items) {
        auto* combo = new QComboBox(window);
        for (const char* item : items)
            combo->addItem(item);
        return combo;
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_SOURCE_MODIFIER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Action:", window), IDC_KVB_PARTS_ACTION_LABEL, 0, 1);
    add(list(kSourceActions), IDC_KVB_PARTS_ACTION, 0, 2);
    add(new QLabel("Content Type:", window), IDC_KVB_PARTS_TYPE_LABEL, 1, 1);
    add(new QTextEdit(window), IDC_KVB_PARTS_TYPE, 1, 2);
    add(new QLabel("Part Body", window), IDC_KVB_PARTS_BODY_LABEL, 2, 1, 2);
    add(new QTextEdit(window), IDC_KVB_PARTS_BODY, 3, 1, 2);
    add(new QLabel("Encode Text Using:", window), IDC_KVB_PARTS_ENCODING_LABEL, 4, 1);
    add(list(kEncodings), IDC_KVB_PARTS_ENCODING, 4, 2);
    add(new QLabel("Default Encoding:", window), IDC_KVB_PARTS_CODE_PAGE_LABEL, 5, 1);
    // Left empty here; OnInitDialog fills it through codePages_.
    add(new QComboBox(window), IDC_KVB_PARTS_CODE_PAGE, 5, 2);
    add(new QCheckBox("Allow 8-bit Characters in Headers", window), IDC_KVB_PARTS_EIGHT_BIT, 6, 1, 2);
    layout->setColumnStretch(2, 1);
    // Row 3 holds the part body, so this field takes the spare height when the sheet grows.
    layout->setRowStretch(3, 1);
}

BOOL CKVBSourceModifierConfig::OnInitDialog() {
    // The positions and the tick are worked out before the base call, so an exchange it runs finds
    // them ready.
    actionIndex_ = SourceListPosition(flags & kActionMask, std::size(kSourceActions));
    encodingIndex_ = SourceListPosition((flags >> kEncodingShift) & kEncodingMask, std::size(kEncodings));
    eightBit_ = flags & kEightBitHeaders ? TRUE : FALSE;
    CKVBVariablePage::OnInitDialog();
    typeEdit_.SubclassDlgItem(IDC_KVB_PARTS_TYPE, this);
    typeEdit_.SetVariableNameMode(FALSE);
    bodyEdit_.SubclassDlgItem(IDC_KVB_PARTS_BODY, this);
    // The list is filled only if codePages_ could be attached to its control.
    if (codePages_.SubclassDlgItem(IDC_KVB_PARTS_CODE_PAGE, this))
        KVBShowCodePages(codePages_, KVBProposedCodePage(codePage));
    if (auto* actions = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_PARTS_ACTION)))
        QObject::connect(actions, &QComboBox::currentIndexChanged, ConnectionContext(),
                         [this](int) { UpdateControls(); });
    // The connection above reports later changes only, so the state for the stored action is set
    // by this call.
    UpdateControls();
    return TRUE;
}

void CKVBSourceModifierConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_PARTS_ACTION, actionIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_PARTS_TYPE, mimeType);
    vlm::ui::DDX_Text(dx, IDC_KVB_PARTS_BODY, body);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_PARTS_ENCODING, encodingIndex_);
    vlm::ui::DDX_Check(dx, IDC_KVB_PARTS_EIGHT_BIT, eightBit_);
}

void CKVBSourceModifierConfig::UpdateControls() {
    // Fetches the current choice first, as actionIndex_ would otherwise still hold the previous
    // action. The content type is left out of the loop below because each action needs it, to find
    // a part or to build one.
    UpdateData(TRUE);
    const bool builds = BuildsAPart(actionIndex_);
    for (const int id :
         {IDC_KVB_PARTS_BODY, IDC_KVB_PARTS_ENCODING, IDC_KVB_PARTS_CODE_PAGE, IDC_KVB_PARTS_EIGHT_BIT})
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(builds);
}

void CKVBSourceModifierConfig::OnDestroy() {
    UpdateData(TRUE);
    // With nothing selected the stored number is kept, so an action of 9 or an encoding of 3,
    // which the lists cannot show, survives opening and closing the page. Both lines read the old
    // flags and so must come before the assignment.
    const LONG action = actionIndex_ >= 0 ? actionIndex_ : flags & kActionMask;
    const LONG encoding = encodingIndex_ >= 0 ? encodingIndex_ : (flags >> kEncodingShift) & kEncodingMask;
    // Built from these three fields alone, so other bits of flags end up as 0.
    flags = action | (eightBit_ ? kEightBitHeaders : 0) | (encoding << kEncodingShift);
    codePage = KVBChosenCodePage(codePages_, codePage);
    CKVBVariablePage::OnDestroy();
}
