/*
 * Builds the settings page from Qt widgets and carries its values between the public members and
 * the controls. OnInitDialog splits flags into the indexes and booleans that DoDataExchange
 * transfers, then attaches the rich edits, the code-page list and the file grid to the widgets
 * CreateControls made. A change of the action or of the name box runs UpdateControls, which reads
 * the controls before it enables what the action uses. OnDestroy packs the values back, so flags,
 * codePage and fileList hold the user's choice only after the window has gone.
 */
#include "iterators/AttachModifierConfig.h"

#include "framework/ui/GridVariableCell.h"
#include "framework/ui/Resources.h"
#include "iterators/CodePageChoice.h"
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

// An entry's position is the action number stored in bits 0-3 of flags, so reordering the list
// would change what saved settings mean.
constexpr const char* kActions[] = {"Delete All Attachments", "Delete Custom Attachments",
                                    "Add File Attachment", "Add Text Attachment"};
// The position is likewise the stored value, here in bits 16-19 of flags.
constexpr const char* kEncodings[] = {"None", "Quoted Printable", "Base 64"};
// These three are positions in kActions and are compared with actionIndex_, so they must move
// together with that list.
constexpr int kDeleteCustom = 1;
constexpr int kAttachAddFiles = 2;
constexpr int kAttachAddText = 3;

// The dialog number starts at bit 16 and the control number fills the bits below: dialog 1070
// (0x42E) and control 757 (0x2F5) give 0x842E02F5.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_ATTACH_MODIFIER) << 16) | static_cast<DWORD>(control);
}

// A value outside the list gives -1, which leaves the combo box without a selection: action 7 with
// four entries gives -1, action 3 gives 3.
int ListPosition(LONG value, std::size_t count) {
    return value >= 0 && value < static_cast<LONG>(count) ? static_cast<int>(value) : -1;
}

} // namespace

CKVBAttachModifierConfig::CKVBAttachModifierConfig() : CKVBPropertyPageWithToolbar("General") {}

const DWORD* CKVBAttachModifierConfig::GetHelpIdMap() {
    // Pairs of control id and help id, closed by a pair of zeros. The array is static because the
    // caller gets a pointer into it.
    static constexpr DWORD map[] = {
        IDC_KVB_ATTACH_ACTION_LABEL,
        HelpId(IDC_KVB_ATTACH_ACTION_LABEL),
        IDC_KVB_ATTACH_ACTION,
        HelpId(IDC_KVB_ATTACH_ACTION),
        IDC_KVB_ATTACH_MASK,
        HelpId(IDC_KVB_ATTACH_MASK),
        IDC_KVB_ATTACH_TEXT,
        HelpId(IDC_KVB_ATTACH_TEXT),
        IDC_KVB_ATTACH_USE_NAME,
        HelpId(IDC_KVB_ATTACH_USE_NAME),
        IDC_KVB_ATTACH_NAME,
        HelpId(IDC_KVB_ATTACH_NAME),
        IDC_KVB_ATTACH_ENCODING,
        HelpId(IDC_KVB_ATTACH_ENCODING),
        IDC_KVB_ATTACH_ENCODING_LABEL,
        HelpId(IDC_KVB_ATTACH_ENCODING_LABEL),
        IDC_KVB_ATTACH_CODE_PAGE,
        HelpId(IDC_KVB_ATTACH_CODE_PAGE),
        IDC_KVB_ATTACH_FILES,
        HelpId(IDC_KVB_ATTACH_FILES),
        IDC_KVB_ATTACH_EIGHT_BIT,
        HelpId(IDC_KVB_ATTACH_EIGHT_BIT),
        IDC_KVB_ATTACH_MASK_LABEL,
        HelpId(IDC_KVB_ATTACH_MASK_LABEL),
        IDC_KVB_ATTACH_CODE_PAGE_LABEL,
        HelpId(IDC_KVB_ATTACH_CODE_PAGE_LABEL),
        IDC_KVB_ATTACH_TEXT_GROUP,
        HelpId(IDC_KVB_ATTACH_TEXT_GROUP),
        0,
        0,
    };
    return map;
}

void CKVBAttachModifierConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // The id set here is what GetDlgItem, SubclassDlgItem and the data exchange use to find the
    // widget later.
    const auto add = [](QGridLayout* grid, QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        grid->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_ATTACH_MODIFIER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(layout, new QLabel("Action:", window), IDC_KVB_ATTACH_ACTION_LABEL, 0, 1);
    auto* actions = new QComboBox(window);
    for (const char* action : kActions)
        actions->addItem(action);
    add(layout, actions, IDC_KVB_ATTACH_ACTION, 0, 2);
    add(layout, new QLabel("Custom Mask:", window), IDC_KVB_ATTACH_MASK_LABEL, 1, 1);
    add(layout, new QTextEdit(window), IDC_KVB_ATTACH_MASK, 1, 2);

    auto* group = new QGroupBox("Text Attachment", window);
    // The file grid takes the height the sheet gains.
    group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    add(layout, group, IDC_KVB_ATTACH_TEXT_GROUP, 2, 1, 2);
    auto* inner = new QGridLayout(group);
    add(inner, new QTextEdit(group), IDC_KVB_ATTACH_TEXT, 0, 0, 2);
    add(inner, new QCheckBox("Attachment Name:", group), IDC_KVB_ATTACH_USE_NAME, 1, 0);
    add(inner, new QTextEdit(group), IDC_KVB_ATTACH_NAME, 1, 1);
    add(inner, new QLabel("Encode Text Using:", group), IDC_KVB_ATTACH_ENCODING_LABEL, 2, 0);
    auto* encodings = new QComboBox(group);
    for (const char* encoding : kEncodings)
        encodings->addItem(encoding);
    add(inner, encodings, IDC_KVB_ATTACH_ENCODING, 2, 1);
    add(inner, new QLabel("Default Encoding:", group), IDC_KVB_ATTACH_CODE_PAGE_LABEL, 3, 0);
    // Left empty here; OnInitDialog fills it once the stored code page is known.
    add(inner, new QComboBox(group), IDC_KVB_ATTACH_CODE_PAGE, 3, 1);
    inner->setColumnStretch(1, 1);

    add(layout, new vlm::ui::GridWindow(window), IDC_KVB_ATTACH_FILES, 3, 1, 2);
    add(layout, new QCheckBox("Allow 8-bit Characters in Headers", window), IDC_KVB_ATTACH_EIGHT_BIT, 4, 1,
        2);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
}

BOOL CKVBAttachModifierConfig::OnInitDialog() {
    // The fields are set before the base class's OnInitDialog because this page makes no transfer
    // to the controls itself. Flags 0x20013 give action 3, encoding 2, the name box ticked and the
    // 8-bit box clear.
    actionIndex_ = ListPosition(flags & kActionMask, std::size(kActions));
    encodingIndex_ = ListPosition((flags >> kEncodingShift) & kEncodingMask, std::size(kEncodings));
    useName_ = flags & kUseName ? TRUE : FALSE;
    eightBit_ = flags & kEightBitHeaders ? TRUE : FALSE;
    CKVBPropertyPageWithToolbar::OnInitDialog();
    maskEdit_.SubclassDlgItem(IDC_KVB_ATTACH_MASK, this);
    textEdit_.SubclassDlgItem(IDC_KVB_ATTACH_TEXT, this);
    nameEdit_.SubclassDlgItem(IDC_KVB_ATTACH_NAME, this);
    // The code page has no line in DoDataExchange: it is shown here and read back in OnDestroy.
    if (codePages_.SubclassDlgItem(IDC_KVB_ATTACH_CODE_PAGE, this))
        KVBShowCodePages(codePages_, KVBProposedCodePage(codePage));

    InitGridFromText(fileList, "Setup File Attachments", IDC_KVB_ATTACH_FILES, IDC_KVB_ATTACH_CODE_PAGE);
    SetRowsMoving(FALSE);
    CKVBGridPage& grid = GetGrid();
    // Row 0 is left as it is. The cell type is set before the state, so that the state goes to the
    // cell that stays.
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        grid.SetCellType(row, 0, CKVBGridVariableCell2::runtimeClass);
        grid.SetItemState(row, 0, KVB_CELL_FILE);
    }

    // Connected only now, so that filling and selecting in the combo box does not run
    // UpdateControls, which would read controls not yet set up.
    if (auto* actions = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_ATTACH_ACTION)))
        QObject::connect(actions, &QComboBox::currentIndexChanged, ConnectionContext(),
                         [this](int) { UpdateControls(); });
    UpdateControls();
    return TRUE;
}

void CKVBAttachModifierConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_ATTACH_ACTION, actionIndex_);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_MASK, customMask);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_TEXT, attachmentText);
    vlm::ui::DDX_Check(dx, IDC_KVB_ATTACH_USE_NAME, useName_);
    vlm::ui::DDX_Text(dx, IDC_KVB_ATTACH_NAME, attachmentName);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_ATTACH_ENCODING, encodingIndex_);
    vlm::ui::DDX_Check(dx, IDC_KVB_ATTACH_EIGHT_BIT, eightBit_);
}

// The tick box reports through this command route, while the action list uses the Qt signal
// connected in OnInitDialog.
BOOL CKVBAttachModifierConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_ATTACH_USE_NAME) {
        UpdateControls();
        return TRUE;
    }
    return CKVBPropertyPageWithToolbar::OnCmdMsg(id, code, state);
}

// Reads the controls first, since the tests below go by the fields. With no action selected (-1)
// none of the tests holds and all these controls are disabled.
void CKVBAttachModifierConfig::UpdateControls() {
    UpdateData(TRUE);
    const bool text = actionIndex_ == kAttachAddText;
    Enable(IDC_KVB_ATTACH_MASK, actionIndex_ == kDeleteCustom);
    for (const int id :
         {IDC_KVB_ATTACH_TEXT, IDC_KVB_ATTACH_USE_NAME, IDC_KVB_ATTACH_ENCODING, IDC_KVB_ATTACH_CODE_PAGE})
        Enable(id, text);
    Enable(IDC_KVB_ATTACH_NAME, text && useName_);
    Enable(IDC_KVB_ATTACH_EIGHT_BIT, actionIndex_ == kAttachAddFiles || text);
    EnableGrid(actionIndex_ == kAttachAddFiles);
}

void CKVBAttachModifierConfig::Enable(int id, bool enabled) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled);
}

void CKVBAttachModifierConfig::OnDestroy() {
    // Has to come before the base class's OnDestroy, while the controls can still be read.
    UpdateData(TRUE);
    // Both fallbacks take their bits from the old flags, so they must be worked out before flags
    // is assigned. Text action 3 with encoding 1 and the name box ticked gives 0x10013.
    const LONG action = actionIndex_ >= 0 ? actionIndex_ : flags & kActionMask;
    const LONG encoding = encodingIndex_ >= 0 ? encodingIndex_ : (flags >> kEncodingShift) & kEncodingMask;
    flags = action | (encoding << kEncodingShift) | (useName_ ? kUseName : 0) |
            (eightBit_ ? kEightBitHeaders : 0);
    codePage = KVBChosenCodePage(codePages_, codePage);
    GridToText(fileList);
    CKVBPropertyPageWithToolbar::OnDestroy();
}
