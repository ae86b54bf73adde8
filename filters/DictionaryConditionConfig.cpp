/*
 * Shows the dictionary condition's settings as a page of controls and turns them back into the
 * settings word. OnInitDialog unpacks flags into members and UpdateData carries these to the
 * controls; OnDestroy reads the controls a last time and packs the members into flags again. In
 * between, a changed list or a clicked option box leads to ApplyRules, which enables only the
 * controls that fit the current choice. Members and controls must agree before either side is
 * overwritten, so handlers that change a member call UpdateData(TRUE) first and UpdateData(FALSE)
 * after.
 */
#include "filters/DictionaryConditionConfig.h"

#include "filters/Dictionary.h"
#include "filters/DictionaryConditionScript.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file dialog's path buffer: the platform's path limit.
constexpr int kPathSize = 260;
// Title of the file dialog for both "Load...", which copies a file's lines, and "Browse...", which
// only notes its path.
constexpr const char* kChooseTitle = "Choose Dictionary File...";
// The chunk in which a loaded file is read.
constexpr std::size_t kReadChunk = 65536;

// Packs the dialog's id above bit 15 and the control's id below it, with the top bit set. A
// control id must fit in 16 bits, or it would run into the dialog's part.
constexpr DWORD DictionaryConditionHelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_DICTIONARY_CONDITION) << 16) |
           static_cast<DWORD>(control);
}

// The order is that of the page's list positions, not of the action numbers: position 5, "Contains
// All Words From String", is action 6. The list's index is used directly as the position, so a new
// or moved entry must be matched in KVBDictionaryActionOfPosition and
// KVBDictionaryPositionOfAction.
constexpr const char* kConditionActionNames[] = {"Empty",
                                                 "Equals String",
                                                 "Contains String",
                                                 "Begin With String",
                                                 "End With String",
                                                 "Contains All Words From String",
                                                 "Contains Any Word From String"};

// The whole file into bytes; 0, or the errno of the failing step (EISDIR for a folder, EFBIG beyond
// what a dictionary holds).
int ReadWholeFile(const char* path, std::string& bytes) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat info {};
    // Opening a folder for reading succeeds, so it has to be recognised here rather than by a
    // failed open.
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    char chunk[kReadChunk];
    while (error == 0) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A read broken off by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else if (n == 0)
            break;
        else if (bytes.size() + static_cast<std::size_t>(n) >
                 static_cast<std::size_t>(kKVBDictionaryFileLimit))
            error = EFBIG;
        else
            bytes.append(chunk, static_cast<std::size_t>(n));
    }
    // The error was saved before this call, so whatever close does to errno cannot change the
    // reported code.
    close(fd);
    return error;
}

// The box's text with CR LF line ends, as a multi-line edit of the platform gives it; the box itself
// keeps no CR.
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR goes in only where none stands before the LF: "a\nb" becomes "a\r\nb", while
        // "a\r\nb" stays as it is. Running the result through again therefore changes nothing, and
        // the test for i == 0 keeps the look back inside the text.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

} // namespace

// Brings a file's bytes into the form the text box takes, under the same line rules as a check, so
// that loaded text matches as the file itself would. "a\r\r\nb" gives "a\r\nb\r\n"; a line of 5000
// bytes keeps its first 4095; empty input gives empty output.
std::string KVBDictionaryLinesWithCrLf(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t at = 0;
    while (at < bytes.size()) {
        int kept = 0;
        while (at < bytes.size() && bytes[at] != '\n') {
            const char c = bytes[at++];
            // Only bytes written are counted, so a dropped CR takes nothing from the line's limit.
            // Bytes past the limit are still consumed, which keeps them from starting a line of
            // their own.
            if (c != '\r' && kept < kKVBDictionaryLineBytes) {
                out += c;
                ++kept;
            }
        }
        // Steps over the LF; a last line without one has already reached the end.
        if (at < bytes.size())
            ++at;
        out += "\r\n";
    }
    return out;
}

CKVBDictionaryConditionConfig::CKVBDictionaryConditionConfig() : CKVBDialogWith1Regexp("General") {
    searchByDefault = true;
}

const DWORD* CKVBDictionaryConditionConfig::GetHelpIdMap() {
    // Pairs of control id and help id, closed by a pair of zeros. The array is static because the
    // caller gets a pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_DICTCOND_SOURCE_LABEL,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_SOURCE_LABEL),
        IDC_KVB_DICTCOND_SOURCE,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_SOURCE),
        IDC_KVB_DICTCOND_NAME,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_NAME),
        IDC_KVB_DICTCOND_MET,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_MET),
        IDC_KVB_DICTCOND_NOT_MET,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_NOT_MET),
        IDC_KVB_DICTCOND_ACTION,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_ACTION),
        IDC_KVB_DICTCOND_STRINGS_LABEL,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_STRINGS_LABEL),
        IDC_KVB_DICTCOND_LOAD,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_LOAD),
        IDC_KVB_DICTCOND_STRINGS,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_STRINGS),
        IDC_KVB_DICTCOND_MATCH_CASE,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_MATCH_CASE),
        IDC_KVB_DICTCOND_REGEXP,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_REGEXP),
        IDC_KVB_DICTCOND_FROM_FILE,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_FROM_FILE),
        IDC_KVB_DICTCOND_BROWSE,
        DictionaryConditionHelpId(IDC_KVB_DICTCOND_BROWSE),
        0,
        0,
    };
    return map;
}

void CKVBDictionaryConditionConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Gives a control its id and its grid cell together. The id is how data exchange, the command
    // handler and Enable find the control later.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(286).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);

    add(new QLabel("Source:", window), IDC_KVB_DICTCOND_SOURCE_LABEL, 0, 1);
    auto* source = new QComboBox(window);
    // The index of an item is the source's position as stored in bits 16 to 19, so the names must
    // keep their order.
    for (const char* name : kKVBDictionarySourceNames)
        source->addItem(name);
    add(source, IDC_KVB_DICTCOND_SOURCE, 0, 2);
    add(new QTextEdit(window), IDC_KVB_DICTCOND_NAME, 0, 3, 2);
    // The two radio buttons share one parent, so Qt lets only one of them be checked.
    add(new QRadioButton("This criterion is met if data", window), IDC_KVB_DICTCOND_MET, 1, 1, 4);
    add(new QRadioButton("This criterion is NOT met if data", window), IDC_KVB_DICTCOND_NOT_MET, 2, 1, 4);
    auto* action = new QComboBox(window);
    for (const char* name : kConditionActionNames)
        action->addItem(name);
    add(action, IDC_KVB_DICTCOND_ACTION, 3, 1, 2);
    add(new QLabel("Dictionary Strings", window), IDC_KVB_DICTCOND_STRINGS_LABEL, 4, 1, 2);
    auto* load = new QPushButton("Load...", window);
    add(load, IDC_KVB_DICTCOND_LOAD, 4, 4);
    add(new QTextEdit(window), IDC_KVB_DICTCOND_STRINGS, 5, 1, 4);
    add(new QCheckBox("Static Words Dictionary", window), IDC_KVB_DICTCOND_STATIC, 6, 1, 4);
    add(new QCheckBox("Match Case", window), IDC_KVB_DICTCOND_MATCH_CASE, 7, 1, 4);
    add(new QCheckBox("Use Regular Expressions", window), IDC_KVB_DICTCOND_REGEXP, 8, 1, 2);
    auto* options = new QPushButton(window);
    // The hint's height serves for both sides, which makes the options button square.
    options->setFixedSize(options->sizeHint().height(), options->sizeHint().height());
    add(options, IDC_KVB_REGEXP_OPTIONS, 8, 3);
    layout->setAlignment(options, Qt::AlignLeft);
    add(new QCheckBox("Load Dictionary From File", window), IDC_KVB_DICTCOND_FROM_FILE, 9, 1, 3);
    add(new QPushButton("Browse...", window), IDC_KVB_DICTCOND_BROWSE, 9, 4);
    // The name box and the dictionary stretch; "Load..." keeps to the right edge and the rows under
    // the dictionary to the bottom.
    layout->setColumnStretch(3, 1);
    // The row of the dictionary box takes the spare height.
    layout->setRowStretch(5, 1);
}

BOOL CKVBDictionaryConditionConfig::OnInitDialog() {
    const int position = static_cast<int>((flags & KVBDictionaryFieldMask) >> KVBDictionaryFieldShift);
    // Four bits can hold positions 0 to 15, more than the list has. One outside the list becomes
    // -1, no selection, and OnDestroy then keeps the stored position instead of replacing it.
    source_ = position < kKVBDictionarySourceCount ? position : -1;
    action_ = KVBDictionaryPositionOfAction(flags);
    notMet_ = (flags & KVBDictionaryCriterionNotMet) ? TRUE : FALSE;
    staticWords_ = (flags & KVBDictionaryStaticWords) ? TRUE : FALSE;
    matchCase_ = (flags & KVBDictionaryMatchCase) ? TRUE : FALSE;
    regexp_ = (flags & KVBDictionaryRegExp) ? TRUE : FALSE;
    fromFile_ = (flags & KVBDictionaryFile) ? TRUE : FALSE;
    CKVBDialogWith1Regexp::OnInitDialog();
    nameEdit_.SubclassDlgItem(IDC_KVB_DICTCOND_NAME, this);
    nameEdit_.SetPlaceholderForm(FALSE);
    textEdit_.SubclassDlgItem(IDC_KVB_DICTCOND_STRINGS, this);
    UpdateData(FALSE);
    // The lists are connected only after UpdateData(FALSE) has filled the page. Earlier, setting
    // an index would call ApplyRules, whose UpdateData(TRUE) would read controls not yet filled
    // back over the members.
    for (const int id : {IDC_KVB_DICTCOND_SOURCE, IDC_KVB_DICTCOND_ACTION})
        if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(id)))
            QObject::connect(list, &QComboBox::currentIndexChanged, ConnectionContext(),
                             [this] { ApplyRules(); });
    // Filling the lists raised no call to ApplyRules, so the first enabling is done by hand.
    ApplyRules();
    return TRUE;
}

void CKVBDictionaryConditionConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_DICTCOND_SOURCE, source_);
    vlm::ui::DDX_Text(dx, IDC_KVB_DICTCOND_NAME, sourceName);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_DICTCOND_ACTION, action_);
    vlm::ui::DDX_Text(dx, IDC_KVB_DICTCOND_STRINGS, text);
    // Only text coming from the box needs its CRs put back; on the way to the box the member is
    // left alone.
    if (dx.Saving())
        text = WithCrLf(text);
    vlm::ui::DDX_Check(dx, IDC_KVB_DICTCOND_STATIC, staticWords_);
    vlm::ui::DDX_Check(dx, IDC_KVB_DICTCOND_MATCH_CASE, matchCase_);
    vlm::ui::DDX_Check(dx, IDC_KVB_DICTCOND_REGEXP, regexp_);
    vlm::ui::DDX_Check(dx, IDC_KVB_DICTCOND_FROM_FILE, fromFile_);
    auto* met = qobject_cast<QRadioButton*>(dx.Control(IDC_KVB_DICTCOND_MET));
    auto* notMet = qobject_cast<QRadioButton*>(dx.Control(IDC_KVB_DICTCOND_NOT_MET));
    if (!met || !notMet)
        return;
    if (dx.Saving()) {
        notMet_ = notMet->isChecked() ? TRUE : FALSE;
    } else {
        // Both buttons are set from the one member, so exactly one is checked from the start.
        met->setChecked(!notMet_);
        notMet->setChecked(notMet_ != FALSE);
    }
}

// A click on one of the option boxes can change which other controls apply, so the rules run anew.
// The two lists reach ApplyRules through their own connections, and commands not handled here go
// to the base class.
BOOL CKVBDictionaryConditionConfig::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        switch (id) {
        case IDC_KVB_DICTCOND_STATIC:
        case IDC_KVB_DICTCOND_MATCH_CASE:
        case IDC_KVB_DICTCOND_REGEXP:
        case IDC_KVB_DICTCOND_FROM_FILE:
            ApplyRules();
            return TRUE;
        case IDC_KVB_DICTCOND_LOAD:
            OnLoad();
            return TRUE;
        case IDC_KVB_DICTCOND_BROWSE:
            OnBrowse();
            return TRUE;
        default:
            break;
        }
    }
    return CKVBDialogWith1Regexp::OnCmdMsg(id, code, state);
}

// Starts by reading the page, so the rules see the choice just made. Only the enabled state
// changes: a disabled box is not cleared, and OnDestroy packs its member like the others.
void CKVBDictionaryConditionConfig::ApplyRules() {
    UpdateData(TRUE);
    const LONG source = KVBDictionarySourceAt(source_);
    const bool named = source == kKVBSourceHeaderField || source == kKVBSourceCustomVariable;
    nameEdit_.SetVariableNameMode(source == kKVBSourceCustomVariable ? TRUE : FALSE);
    // Position 0 is "Empty", which looks at the text alone, so everything about the dictionary is
    // switched off for it and for a list without a selection.
    const bool tests = action_ > 0;
    const bool equals =
        KVBDictionaryActionOfPosition(action_) == static_cast<LONG>(KVBDictionaryAction::Equals);
    Enable(IDC_KVB_DICTCOND_NAME, named);
    // Match Case and regular expressions shut each other out: ticking one disables the other until
    // it is cleared.
    Enable(IDC_KVB_DICTCOND_MATCH_CASE, tests && !regexp_);
    Enable(IDC_KVB_DICTCOND_REGEXP, tests && !matchCase_ && !staticWords_);
    Enable(IDC_KVB_DICTCOND_FROM_FILE, tests && !staticWords_);
    Enable(IDC_KVB_DICTCOND_STRINGS_LABEL, tests);
    Enable(IDC_KVB_DICTCOND_STRINGS, tests);
    Enable(IDC_KVB_DICTCOND_LOAD, tests);
    Enable(IDC_KVB_DICTCOND_BROWSE, tests && fromFile_);
    // The static set can be chosen only for "Equals String", and while it is on the next line
    // locks the action list, so the action cannot move away from equality under it.
    Enable(IDC_KVB_DICTCOND_STATIC, equals && !regexp_ && !fromFile_);
    Enable(IDC_KVB_DICTCOND_ACTION, !staticWords_);
    Enable(IDC_KVB_REGEXP_OPTIONS, regexp_ != FALSE);
}

void CKVBDictionaryConditionConfig::Enable(int id, bool enabled) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled);
}

void CKVBDictionaryConditionConfig::OnLoad() {
    // Takes in edits made since the last exchange; without this the UpdateData(FALSE) below would
    // put older values back into the other controls.
    UpdateData(TRUE);
    char path[kPathSize] = {};
    if (KVBBrowseTextFile(path, kPathSize, kChooseTitle, folder_) == 0)
        return;
    std::string bytes;
    // On a failure the function leaves before text is assigned, so the dictionary in the box
    // survives.
    if (const int error = ReadWholeFile(path, bytes); error != 0) {
        // Room for the longest case: a path of 259 bytes, 30 bytes of fixed text, a number of up
        // to 11 characters and the terminator come to 301, within the 324 here.
        char message[kPathSize + 64];
        std::snprintf(message, sizeof message, "Can't read file: %s\nError Code: %d", path, error);
        MessageBoxA(nullptr, message, "VLM Error", MB_ICONERROR);
        return;
    }
    text = KVBDictionaryLinesWithCrLf(bytes);
    UpdateData(FALSE);
    ApplyRules();
}

void CKVBDictionaryConditionConfig::OnBrowse() {
    UpdateData(TRUE);
    char path[kPathSize] = {};
    if (KVBBrowseTextFile(path, kPathSize, kChooseTitle, folder_) == 0)
        return;
    // The path replaces the whole dictionary text, becoming the first line, which is where a check
    // looks for the file name. The button is enabled only while "Load Dictionary From File" is
    // ticked.
    text = path;
    UpdateData(FALSE);
    ApplyRules();
}

void CKVBDictionaryConditionConfig::OnDestroy() {
    UpdateData(TRUE);
    const int position = source_ >= 0
                             ? source_
                             : static_cast<int>((flags & KVBDictionaryFieldMask) >> KVBDictionaryFieldShift);
    // The word is built from nothing, so a bit without a control on this page is not carried over.
    // For example, action position 2, source position 3, "NOT met" and Match Case give 0x2 |
    // 0x30000 | 0x20 | 0x40 = 0x00030062. An action list without a selection counts as position 0,
    // which is stored as Empty (5).
    LONG rebuilt = KVBDictionaryActionOfPosition(action_ < 0 ? 0 : action_) |
                   (static_cast<LONG>(position) << KVBDictionaryFieldShift) |
                   (notMet_ ? KVBDictionaryCriterionNotMet : KVBDictionaryCriterionMet);
    if (staticWords_)
        rebuilt |= KVBDictionaryStaticWords;
    if (matchCase_)
        rebuilt |= KVBDictionaryMatchCase;
    if (regexp_)
        rebuilt |= KVBDictionaryRegExp;
    if (fromFile_)
        rebuilt |= KVBDictionaryFile;
    flags = rebuilt;
    CKVBDialogWith1Regexp::OnDestroy();
}
