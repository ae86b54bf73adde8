/*
 * Shows the dictionary filter's settings as a page of controls and packs them into one flags word
 * again when the page closes. OnInitDialog unpacks flags into member fields, and DoDataExchange
 * moves those fields to and from the controls. Each change of a list or a box leads to
 * UpdateControls, which reads the controls and then decides which of them are enabled. OnBrowse
 * and OnLoad replace the dictionary text, and OnDestroy rebuilds flags. The radio buttons take no
 * part in the data exchange: they are set and read directly.
 */
#include "filters/DictionaryFilterConfigDialog.h"

#include "filters/Dictionary.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

namespace {

// The "Source:" list: the field of each position.
constexpr LONG kFieldOfPosition[] = {0, 2, 3, 4, 5, 6, 7};
// These positions must follow the order in which CreateControls fills the two lists. Field numbers
// differ from positions because field 1 is not offered: Header Field is field 6 but position 5.
constexpr int kHeaderFieldPosition = 5;
constexpr int kVariablePosition = 6;
constexpr int kEmptyPosition = 0;
constexpr int kEqualsPosition = 1;

// Flags of 0x60000 hold field 6 and give position 5. Field 1 and fields 8 to 15 give -1, so the
// list shows no choice, and OnDestroy then keeps the stored field.
int PositionOfField(LONG flags) {
    const LONG field = (flags & KVBDictionaryFieldMask) >> KVBDictionaryFieldShift;
    for (int position = 0; position < static_cast<int>(std::size(kFieldOfPosition)); ++position)
        if (kFieldOfPosition[position] == field)
            return position;
    return -1;
}

// The dialog number goes into the bits from 16 up and the control into the low 16, under a set top
// bit. Dialog 0x410 with control 0x64 gives 0x84100064. A control number above 0xFFFF would run
// into the dialog's bits.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_DICTIONARY_FILTER) << 16) | static_cast<DWORD>(control);
}

} // namespace

// Builds the controls with their ids only; stored values come in later, through OnInitDialog. The
// ids matter because the data exchange, the enabling and the commands all find a control by its
// id.
void CKVBDictionaryFilterPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
        return control;
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_LINE_FILTER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);

    add(new QLabel("Source:", window), IDC_KVB_DICTIONARY_SOURCE_LABEL, 0, 1);
    auto* source = new QComboBox(window);
    // The order must match kFieldOfPosition, since only the position is exchanged with source_.
    source->addItems({"Subject", "Sender Email", "Sender Name", "Recipient Email", "Recipient Name",
                      "Header Field", "Custom Variable"});
    add(source, IDC_KVB_DICTIONARY_SOURCE, 0, 2);
    add(new QTextEdit(window), IDC_KVB_DICTIONARY_NAME, 0, 3, 2);
    add(new QRadioButton("This criterion is met if data", window), IDC_KVB_DICTIONARY_MET, 1, 1, 2);
    add(new QRadioButton("This criterion is NOT met if data", window), IDC_KVB_DICTIONARY_NOT_MET, 2, 1, 2);
    auto* action = new QComboBox(window);
    action->addItems({"Empty", "Equals String", "Contains String", "Begin With String", "End With String",
                      "Contains All Words From String", "Contains Any Word From String"});
    add(action, IDC_KVB_DICTIONARY_ACTION, 1, 3, 2);
    add(new QLabel("Dictionary Strings", window), IDC_KVB_DICTIONARY_LABEL, 3, 1, 2);
    add(new QPushButton("Load...", window), IDC_KVB_DICTIONARY_LOAD, 3, 3);
    add(new QPushButton("Browse...", window), IDC_KVB_DICTIONARY_BROWSE, 3, 4);
    add(new QTextEdit(window), IDC_KVB_DICTIONARY_TEXT, 4, 1, 4);
    add(new QCheckBox("Match Case", window), IDC_KVB_DICTIONARY_MATCH_CASE, 5, 1, 2);
    add(new QCheckBox("Load Dictionary From File", window), IDC_KVB_DICTIONARY_FROM_FILE, 5, 3, 2);
    add(new QCheckBox("Use Regular Expressions", window), IDC_KVB_DICTIONARY_REGEXP, 6, 1);
    auto* options = new QPushButton(window);
    options->setFixedSize(options->sizeHint().height(), options->sizeHint().height());
    add(options, IDC_KVB_REGEXP_OPTIONS, 6, 2);
    layout->setAlignment(options, Qt::AlignLeft);
    add(new QCheckBox("Static Word Dictionary", window), IDC_KVB_DICTIONARY_STATIC, 6, 3, 2);
    layout->setColumnStretch(2, 1);
    layout->setColumnStretch(3, 1);
    // Row 4 holds the dictionary text, so extra height goes to that box.
    layout->setRowStretch(4, 1);
}

BOOL CKVBDictionaryFilterPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    // The fields are filled before UpdateData(FALSE) copies them to the controls, and
    // UpdateControls comes last because it reads the controls back into the fields.
    source_ = PositionOfField(flags);
    action_ = KVBDictionaryPositionOfAction(flags);
    matchCase_ = (flags & KVBDictionaryMatchCase) ? TRUE : FALSE;
    regexp_ = (flags & KVBDictionaryRegExp) ? TRUE : FALSE;
    fromFile_ = (flags & KVBDictionaryFile) ? TRUE : FALSE;
    static_ = (flags & KVBDictionaryStaticWords) ? TRUE : FALSE;
    nameEdit_.SubclassDlgItem(IDC_KVB_DICTIONARY_NAME, this);
    textEdit_.SubclassDlgItem(IDC_KVB_DICTIONARY_TEXT, this);
    textEdit_.globalsOnly = TRUE;
    UpdateData(FALSE);
    // Both bits set: the one that changes the result shows.
    if (auto* met = qobject_cast<QRadioButton*>(GetDlgItem(IDC_KVB_DICTIONARY_MET)))
        met->setChecked(flags & KVBDictionaryCriterionMet);
    // Radio buttons with the same parent exclude each other, so checking this one second unchecks
    // the first. With neither bit set, neither button is checked.
    if (auto* notMet = qobject_cast<QRadioButton*>(GetDlgItem(IDC_KVB_DICTIONARY_NOT_MET)))
        notMet->setChecked(flags & KVBDictionaryCriterionNotMet);
    // Connected only after the controls are filled. A handler running during the filling would
    // call UpdateData(TRUE) and could overwrite customString and text with boxes that are still
    // empty.
    for (const int id : {IDC_KVB_DICTIONARY_SOURCE, IDC_KVB_DICTIONARY_ACTION})
        if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(id)))
            QObject::connect(list, &QComboBox::currentIndexChanged, ConnectionContext(),
                             [this](int) { UpdateControls(); });
    UpdateControls();
    return TRUE;
}

// UpdateData(TRUE) runs this from the controls to the fields, UpdateData(FALSE) the other way. A
// new setting needs a line here as well as its bit in OnInitDialog and OnDestroy.
void CKVBDictionaryFilterPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_DICTIONARY_SOURCE, source_);
    vlm::ui::DDX_Text(dx, IDC_KVB_DICTIONARY_NAME, customString);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_DICTIONARY_ACTION, action_);
    vlm::ui::DDX_Text(dx, IDC_KVB_DICTIONARY_TEXT, text);
    vlm::ui::DDX_Check(dx, IDC_KVB_DICTIONARY_MATCH_CASE, matchCase_);
    vlm::ui::DDX_Check(dx, IDC_KVB_DICTIONARY_REGEXP, regexp_);
    vlm::ui::DDX_Check(dx, IDC_KVB_DICTIONARY_FROM_FILE, fromFile_);
    vlm::ui::DDX_Check(dx, IDC_KVB_DICTIONARY_STATIC, static_);
}

// The boxes and the two file buttons report here, while the lists use the connections made in
// OnInitDialog. Other ids and other codes go on to the base class.
BOOL CKVBDictionaryFilterPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        switch (id) {
        case IDC_KVB_DICTIONARY_MATCH_CASE:
        case IDC_KVB_DICTIONARY_REGEXP:
        case IDC_KVB_DICTIONARY_FROM_FILE:
        case IDC_KVB_DICTIONARY_STATIC:
            UpdateControls();
            return TRUE;
        case IDC_KVB_DICTIONARY_BROWSE:
            OnBrowse();
            return TRUE;
        case IDC_KVB_DICTIONARY_LOAD:
            OnLoad();
            return TRUE;
        default:
            break;
        }
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

// Greys the controls that do not fit the current choice. It changes no tick: a box greyed while
// ticked still counts in OnDestroy.
void CKVBDictionaryFilterPage::UpdateControls() {
    UpdateData(TRUE);
    const bool named = source_ == kHeaderFieldPosition || source_ == kVariablePosition;
    const bool any = action_ != kEmptyPosition;
    Enable(IDC_KVB_DICTIONARY_NAME, named);
    // A custom variable is named bare, as the script reads it; a header name lists no variables.
    nameEdit_.SetVariableNameMode(source_ == kVariablePosition);
    nameEdit_.SetPlaceholderForm(FALSE);
    // Match Case and regular expressions shut each other out: ticking one greys the other until it
    // is unticked.
    Enable(IDC_KVB_DICTIONARY_MATCH_CASE, !regexp_ && any);
    Enable(IDC_KVB_DICTIONARY_REGEXP, !matchCase_ && any && !static_);
    Enable(IDC_KVB_DICTIONARY_FROM_FILE, any && !static_);
    Enable(IDC_KVB_DICTIONARY_LABEL, any);
    Enable(IDC_KVB_DICTIONARY_TEXT, any);
    Enable(IDC_KVB_DICTIONARY_LOAD, any);
    Enable(IDC_KVB_DICTIONARY_BROWSE, any && fromFile_);
    // The static set needs Equals String and neither expressions nor a file. Once it is ticked,
    // those two boxes and the action list are greyed, so the condition cannot be broken until it
    // is unticked; Match Case stays available.
    Enable(IDC_KVB_DICTIONARY_STATIC, action_ == kEqualsPosition && !regexp_ && !fromFile_);
    Enable(IDC_KVB_DICTIONARY_ACTION, !static_);
    Enable(IDC_KVB_REGEXP_OPTIONS, regexp_);
}

void CKVBDictionaryFilterPage::OnBrowse() {
    // Edits made so far are read first; otherwise the UpdateData(FALSE) below would put older
    // values back over them.
    UpdateData(TRUE);
    char path[kKVBDictionaryPathBuffer] = "";
    if (!KVBBrowseTextFile(path, sizeof path, "Choose Dictionary File...", folder_))
        return;
    // The path replaces the whole dictionary text, since the file is named by the first line of
    // that text.
    text = path;
    UpdateData(FALSE);
    UpdateControls();
}

// Copies a file's lines into the text box, so the dictionary no longer depends on the file. The
// box for loading from a file is left as it is.
void CKVBDictionaryFilterPage::OnLoad() {
    UpdateData(TRUE);
    char path[kKVBDictionaryPathBuffer] = "";
    if (!KVBBrowseTextFile(path, sizeof path, "Choose Dictionary File...", folder_))
        return;
    CKVBDictionary reader;
    KVBDictionaryText content;
    KVBDictionaryFileError error;
    // The file flag is passed whatever the page's own box says, so the path is taken as a file
    // name and not as a dictionary word. On failure the method returns before text is cleared, and
    // the typed dictionary stays.
    if (!reader.Load(path, KVBDictionaryFile, content, error)) {
        const std::string message =
            "Can't read file: " + error.path + "\nError Code: " + std::to_string(error.code);
        MessageBoxA(nullptr, message.c_str(), "VLM Error", MB_OK | MB_ICONERROR);
        return;
    }
    text.clear();
    CKVBTextCursor cursor;
    cursor.Attach(content.lines.data(), static_cast<int>(content.lines.size()));
    char line[kKVBDictionaryLineBuffer];
    while (!cursor.AtEnd()) {
        // ReadLine takes the buffer size in n and gives back the line's length, so n has to be set
        // again for each line.
        int n = kKVBDictionaryLineBuffer;
        cursor.ReadLine(line, &n);
        text.append(line, n);
        // Every line gets an ending, the last one too: the lines a and b become "a\r\nb\r\n". A
        // file without lines leaves the text empty.
        text += "\r\n";
    }
    UpdateData(FALSE);
    UpdateControls();
}

void CKVBDictionaryFilterPage::Enable(int id, bool enabled) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled);
}

// Gives false also when the control does not exist or is no radio button, so OnDestroy then leaves
// that bit clear.
bool CKVBDictionaryFilterPage::Checked(int id) const {
    const auto* button = qobject_cast<const QRadioButton*>(GetDlgItem(id));
    return button && button->isChecked();
}

void CKVBDictionaryFilterPage::OnDestroy() {
    // The controls must be read while they still exist, hence before the base class's OnDestroy.
    UpdateData(TRUE);
    // The stored field is the fallback for an empty choice: a stored field 9 shows as no position
    // and comes back as 9.
    LONG field = (flags & KVBDictionaryFieldMask) >> KVBDictionaryFieldShift;
    if (source_ >= 0 && source_ < static_cast<int>(std::size(kFieldOfPosition)))
        field = kFieldOfPosition[source_];
    // The word starts afresh and takes over nothing from the old flags but that fallback field, so
    // a bit without a control on this page is dropped. Position 5 adds field 6 as 0x60000.
    LONG rebuilt = KVBDictionaryActionOfPosition(action_) | field << KVBDictionaryFieldShift;
    if (matchCase_)
        rebuilt |= KVBDictionaryMatchCase;
    if (regexp_)
        rebuilt |= KVBDictionaryRegExp;
    if (fromFile_)
        rebuilt |= KVBDictionaryFile;
    if (static_)
        rebuilt |= KVBDictionaryStaticWords;
    if (Checked(IDC_KVB_DICTIONARY_MET))
        rebuilt |= KVBDictionaryCriterionMet;
    if (Checked(IDC_KVB_DICTIONARY_NOT_MET))
        rebuilt |= KVBDictionaryCriterionNotMet;
    flags = rebuilt;
    CKVBPropertyPage::OnDestroy();
}

const DWORD* CKVBDictionaryFilterPage::GetHelpIdMap() {
    // Pairs of control id and help id, ended by a pair of zeros; new pairs go before that end. The
    // array is static because the caller receives a pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_DICTIONARY_REGEXP,
        HelpId(IDC_KVB_DICTIONARY_REGEXP),
        IDC_KVB_DICTIONARY_SOURCE_LABEL,
        HelpId(IDC_KVB_DICTIONARY_SOURCE_LABEL),
        IDC_KVB_DICTIONARY_SOURCE,
        HelpId(IDC_KVB_DICTIONARY_SOURCE),
        IDC_KVB_DICTIONARY_NAME,
        HelpId(IDC_KVB_DICTIONARY_NAME),
        IDC_KVB_DICTIONARY_MET,
        HelpId(IDC_KVB_DICTIONARY_MET),
        IDC_KVB_DICTIONARY_NOT_MET,
        HelpId(IDC_KVB_DICTIONARY_NOT_MET),
        IDC_KVB_DICTIONARY_ACTION,
        HelpId(IDC_KVB_DICTIONARY_ACTION),
        IDC_KVB_DICTIONARY_FROM_FILE,
        HelpId(IDC_KVB_DICTIONARY_FROM_FILE),
        IDC_KVB_DICTIONARY_LABEL,
        HelpId(IDC_KVB_DICTIONARY_LABEL),
        IDC_KVB_DICTIONARY_MATCH_CASE,
        HelpId(IDC_KVB_DICTIONARY_MATCH_CASE),
        IDC_KVB_DICTIONARY_TEXT,
        HelpId(IDC_KVB_DICTIONARY_TEXT),
        IDC_KVB_DICTIONARY_BROWSE,
        HelpId(IDC_KVB_DICTIONARY_BROWSE),
        0,
        0,
    };
    return map;
}
