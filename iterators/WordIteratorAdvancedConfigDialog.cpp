/*
 * Edits the qualifier, the delimiter characters and four option bits of the Word Iterator.
 * OnInitDialog unpacks advancedFlags into one BOOL per box, DoDataExchange moves these and the two
 * texts to and from the controls, and OnDestroy packs the bits again. In between, OnCmdMsg reacts
 * to the two boxes that govern a text control and has UpdateControls enable or disable it.
 */
#include "iterators/WordIteratorAdvancedConfigDialog.h"

#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>

namespace {
// Puts the dialog number in the upper word, below the top bit, and the control number in the
// lower: 1047 and 1152 give 0x84170480.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_WORD_ITERATOR_ADVANCED) << 16) |
           static_cast<DWORD>(control);
}
// The qualifier is one character: the iterator uses the first only.
constexpr int kQualifierLength = 1;
} // namespace

CKVBWordIteratorAdvancedConfigDialog::CKVBWordIteratorAdvancedConfigDialog() : CKVBPropertyPage("Advanced") {}

const DWORD* CKVBWordIteratorAdvancedConfigDialog::GetHelpIdMap() {
    // Pairs of control id and help id, closed by a pair of zeros. The array is static because the
    // caller receives a pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_WORDITER_USE_QUALIFIERS,
        HelpId(IDC_KVB_WORDITER_USE_QUALIFIERS),
        IDC_KVB_WORDITER_QUALIFIER,
        HelpId(IDC_KVB_WORDITER_QUALIFIER),
        IDC_KVB_WORDITER_USE_DELIMITERS,
        HelpId(IDC_KVB_WORDITER_USE_DELIMITERS),
        IDC_KVB_WORDITER_DELIMITER,
        HelpId(IDC_KVB_WORDITER_DELIMITER),
        IDC_KVB_WORDITER_CONTAIN_NEWLINE,
        HelpId(IDC_KVB_WORDITER_CONTAIN_NEWLINE),
        IDC_KVB_WORDITER_CONTAIN_SPACES,
        HelpId(IDC_KVB_WORDITER_CONTAIN_SPACES),
        0,
        0,
    };
    return map;
}

void CKVBWordIteratorAdvancedConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Each control gets its id here, since the data exchange and GetDlgItem find controls by id.
    const auto add = [&](QWidget* control, int id, int row, int col) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col);
    };
    add(new QCheckBox("Use Text Qualifiers", window), IDC_KVB_WORDITER_USE_QUALIFIERS, 0, 0);
    auto* qualifiers = new QComboBox(window);
    // The list must be editable before lineEdit() is used below; a QComboBox that is not editable
    // returns null there.
    qualifiers->setEditable(true);
    qualifiers->addItem("'");
    qualifiers->addItem("\"");
    qualifiers->lineEdit()->setMaxLength(kQualifierLength);
    add(qualifiers, IDC_KVB_WORDITER_QUALIFIER, 0, 1);
    add(new QCheckBox("Use Custom Delemiter(s)", window), IDC_KVB_WORDITER_USE_DELIMITERS, 1, 0);
    add(new QLineEdit(window), IDC_KVB_WORDITER_DELIMITER, 1, 1);
    add(new QCheckBox("Words May Contain New Line", window), IDC_KVB_WORDITER_CONTAIN_NEWLINE, 2, 0);
    add(new QCheckBox("Words May Contain Spaces", window), IDC_KVB_WORDITER_CONTAIN_SPACES, 3, 0);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(4, 1);
}

BOOL CKVBWordIteratorAdvancedConfigDialog::OnInitDialog() {
    // A flags value of 0x6 ticks the qualifier and new-line boxes. The BOOLs are set before the
    // base call, while UpdateControls comes after it because it reads the boxes themselves.
    useQualifiers_ = advancedFlags & kUseQualifiers ? TRUE : FALSE;
    useDelimiters_ = advancedFlags & kUseDelimiters ? TRUE : FALSE;
    containNewLine_ = advancedFlags & kContainNewLine ? TRUE : FALSE;
    containSpaces_ = advancedFlags & kContainSpaces ? TRUE : FALSE;
    CKVBPropertyPage::OnInitDialog();
    UpdateControls();
    return TRUE;
}

void CKVBWordIteratorAdvancedConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, IDC_KVB_WORDITER_USE_QUALIFIERS, useQualifiers_);
    vlm::ui::DDX_Text(dx, IDC_KVB_WORDITER_QUALIFIER, qualifier);
    vlm::ui::DDX_Check(dx, IDC_KVB_WORDITER_USE_DELIMITERS, useDelimiters_);
    vlm::ui::DDX_Text(dx, IDC_KVB_WORDITER_DELIMITER, delimiter);
    vlm::ui::DDX_Check(dx, IDC_KVB_WORDITER_CONTAIN_NEWLINE, containNewLine_);
    vlm::ui::DDX_Check(dx, IDC_KVB_WORDITER_CONTAIN_SPACES, containSpaces_);
}

BOOL CKVBWordIteratorAdvancedConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    // Only these two boxes govern another control; every other message goes to the base class.
    if (code == vlm::ui::CN_COMMAND &&
        (id == IDC_KVB_WORDITER_USE_QUALIFIERS || id == IDC_KVB_WORDITER_USE_DELIMITERS)) {
        UpdateControls();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBWordIteratorAdvancedConfigDialog::UpdateControls() {
    // Asks the box on screen, because the BOOL members change only at a data exchange. A control
    // that is missing or is not a check box counts as not ticked.
    const auto ticked = [this](int id) {
        auto* box = qobject_cast<QCheckBox*>(GetDlgItem(id));
        return box && box->isChecked();
    };
    if (QWidget* list = GetDlgItem(IDC_KVB_WORDITER_QUALIFIER))
        list->setEnabled(ticked(IDC_KVB_WORDITER_USE_QUALIFIERS));
    if (QWidget* field = GetDlgItem(IDC_KVB_WORDITER_DELIMITER))
        field->setEnabled(ticked(IDC_KVB_WORDITER_USE_DELIMITERS));
}

void CKVBWordIteratorAdvancedConfigDialog::OnDestroy() {
    // The controls are read first, so the BOOLs tested below hold the user's last choices.
    UpdateData(TRUE);
    // Starting from 0 drops bits that have no box: a stored 0x16 with the boxes untouched comes
    // back as 0x6. The two texts are kept whether or not their boxes are ticked.
    advancedFlags = 0;
    if (useDelimiters_)
        advancedFlags |= kUseDelimiters;
    if (useQualifiers_)
        advancedFlags |= kUseQualifiers;
    if (containNewLine_)
        advancedFlags |= kContainNewLine;
    if (containSpaces_)
        advancedFlags |= kContainSpaces;
    CKVBPropertyPage::OnDestroy();
}
