/*
 * Builds the two pages of the File Writer sheet and moves their values between controls and public
 * members. On each page CreateControls makes the widgets and gives them ids, OnInitDialog attaches
 * the edit wrappers by those ids, and DoDataExchange copies in either direction. UpdateData(FALSE)
 * loads the controls and UpdateData(TRUE) saves them. The General page also keeps its unique-name
 * fields enabled in step with the check box and handles its two buttons as commands.
 */
#include "output/FileWriterConfig.h"

#include "framework/ui/FileDialogs.h"
#include "framework/ui/Resources.h"
#include "output/FileWriter.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include <cstring>
#include <vector>

namespace {
constexpr int kFileWriterIconSize = 32;
// The chooser's path buffer, as on the platform.
constexpr int kFileWriterPathSize = 260;

QLabel* FileWriterIcon(QWidget* window) {
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_FILE_WRITER).pixmap(kFileWriterIconSize, kFileWriterIconSize));
    icon->setFixedSize(kFileWriterIconSize, kFileWriterIconSize);
    return icon;
}

QTextEdit* FileWriterLineEdit(QWidget* window) {
    auto* edit = new QTextEdit(window);
    // Two text lines high; with the scroll bar hidden, longer text is reached by moving the
    // cursor.
    edit->setFixedHeight(edit->fontMetrics().height() * 2);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return edit;
}

// Packs the top bit, the dialog and the control into one number: dialog 217 (0xD9) and control 336
// (0x150) give 0x80D90150. A control id must fit in 16 bits, or it would run into the dialog's
// part.
constexpr DWORD FileWriterHelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

// The folder the save chooser started in last, for the process.
std::string& FileWriterChooserFolder() {
    static std::string folder;
    return folder;
}
} // namespace

const DWORD* CKVBFileLineProcessorConfigDialog::GetHelpIdMap() {
    static constexpr int kControls[] = {IDC_KVB_FILE_WRITER_NAME,     IDC_KVB_FILE_WRITER_BROWSE,
                                        IDC_KVB_FILE_WRITER_TEMPLATE, IDC_KVB_FILE_WRITER_UNIQUE,
                                        IDC_KVB_FILE_WRITER_PREFIX,   IDC_KVB_FILE_WRITER_EXTENSION,
                                        IDC_KVB_FILE_WRITER_OUTPUT,   IDC_KVB_FILE_WRITER_GROUP,
                                        IDC_KVB_FILE_WRITER_APPEND,   IDC_KVB_FILE_WRITER_OVERWRITE};
    // Built once and kept static, because the caller receives a bare pointer into it. The ten
    // controls give ten pairs of control id and help id, and a pair of zeros ends the list, 22
    // entries in all. A new control needs its id in kControls to get a help entry.
    static const std::vector<DWORD> map = [] {
        std::vector<DWORD> pairs;
        for (const int id : kControls) {
            pairs.push_back(static_cast<DWORD>(id));
            pairs.push_back(FileWriterHelpId(IDD_KVB_FILE_WRITER, id));
        }
        pairs.push_back(0);
        pairs.push_back(0);
        return pairs;
    }();
    return map.data();
}

void CKVBFileLineProcessorConfigDialog::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // Id 0 marks a label that no other code looks up, so it gets no control id.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id)
            vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    layout->addWidget(FileWriterIcon(window), 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel("Output File Name", window), 0, 0, 1, 3);
    add(FileWriterLineEdit(window), IDC_KVB_FILE_WRITER_NAME, 1, 1, 2);
    add(new QPushButton("Browse...", window), IDC_KVB_FILE_WRITER_BROWSE, 1, 3);
    add(new QLabel("Template", window), 0, 2, 1, 3);
    add(new QTextEdit(window), IDC_KVB_FILE_WRITER_TEMPLATE, 3, 1, 3);
    add(new QCheckBox("Unique Names", window), IDC_KVB_FILE_WRITER_UNIQUE, 4, 1, 3);
    add(new QLabel("Prefix:", window), 0, 5, 1);
    add(FileWriterLineEdit(window), IDC_KVB_FILE_WRITER_PREFIX, 5, 2, 2);
    add(new QLabel("Extension:", window), 0, 6, 1);
    add(FileWriterLineEdit(window), IDC_KVB_FILE_WRITER_EXTENSION, 6, 2, 2);
    add(new QLabel("Output File Variable:", window), 0, 7, 1);
    add(new QLineEdit(window), IDC_KVB_FILE_WRITER_OUTPUT, 7, 2);
    auto* group = new QPushButton(window);
    group->setToolTip("Group");
    // Both sides use the hint's height, which makes the button square.
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_FILE_WRITER_GROUP, 7, 3);
    // Qt makes radio buttons with the same parent exclusive, so these two need no button group.
    add(new QRadioButton("Append To File", window), IDC_KVB_FILE_WRITER_APPEND, 8, 1, 3);
    add(new QRadioButton("Overwrite File", window), IDC_KVB_FILE_WRITER_OVERWRITE, 9, 1, 3);
    // Spare space goes to column 2 and row 3, so the template box grows while the other rows keep
    // their height.
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
}

// The order matters: the base page is set up first, then the wrappers are attached, and only then
// are the values loaded into the controls.
BOOL CKVBFileLineProcessorConfigDialog::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    nameEdit_.SubclassDlgItem(IDC_KVB_FILE_WRITER_NAME, this);
    templateEdit_.SubclassDlgItem(IDC_KVB_FILE_WRITER_TEMPLATE, this);
    prefixEdit_.SubclassDlgItem(IDC_KVB_FILE_WRITER_PREFIX, this);
    extensionEdit_.SubclassDlgItem(IDC_KVB_FILE_WRITER_EXTENSION, this);
    outputEdit_.SubclassDlgItem(IDC_KVB_FILE_WRITER_OUTPUT, this);
    groupButton_.SubclassDlgItem(IDC_KVB_FILE_WRITER_GROUP, this);
    UpdateData(FALSE);
    if (auto* unique = qobject_cast<QCheckBox*>(GetDlgItem(IDC_KVB_FILE_WRITER_UNIQUE)))
        QObject::connect(unique, &QCheckBox::toggled, ConnectionContext(),
                         [this](bool) { EnableUniqueNames(); });
    // The toggled signal is connected after the load and fires only on a change, so the initial
    // state has to be applied by hand.
    EnableUniqueNames();
    return TRUE;
}

void CKVBFileLineProcessorConfigDialog::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_FILE_WRITER_NAME, fileName);
    vlm::ui::DDX_Text(dx, IDC_KVB_FILE_WRITER_TEMPLATE, templateText);
    vlm::ui::DDX_Text(dx, IDC_KVB_FILE_WRITER_PREFIX, prefix);
    vlm::ui::DDX_Text(dx, IDC_KVB_FILE_WRITER_EXTENSION, extension);
    vlm::ui::DDX_Text(dx, IDC_KVB_FILE_WRITER_OUTPUT, output);
    // The bit travels through a local BOOL; flags itself changes only when saving, further down.
    BOOL unique = (flags & kKVBFileWriterUniqueNames) ? TRUE : FALSE;
    vlm::ui::DDX_Check(dx, IDC_KVB_FILE_WRITER_UNIQUE, unique);
    auto* append = qobject_cast<QRadioButton*>(dx.Control(IDC_KVB_FILE_WRITER_APPEND));
    auto* overwrite = qobject_cast<QRadioButton*>(dx.Control(IDC_KVB_FILE_WRITER_OVERWRITE));
    // If either radio button is missing, flags stays as it was, the unique bit included.
    if (!append || !overwrite)
        return;
    if (!dx.Saving()) {
        (flags & kKVBFileWriterOverwrite ? overwrite : append)->setChecked(true);
        return;
    }
    // Only the three bits of this page are replaced. For example, 0x501 saved with Unique Names
    // unticked and Append chosen becomes 0x001 here and 0x201 at the end.
    flags &= ~(kKVBFileWriterUniqueNames | kKVBFileWriterAppend | kKVBFileWriterOverwrite);
    if (unique)
        flags |= kKVBFileWriterUniqueNames;
    if (append->isChecked())
        flags |= kKVBFileWriterAppend;
    if (overwrite->isChecked())
        flags |= kKVBFileWriterOverwrite;
}

void CKVBFileLineProcessorConfigDialog::EnableUniqueNames() {
    auto* unique = qobject_cast<QCheckBox*>(GetDlgItem(IDC_KVB_FILE_WRITER_UNIQUE));
    // A missing check box counts as unticked, so the dependent fields are disabled.
    const bool on = unique && unique->isChecked();
    for (const int id : {IDC_KVB_FILE_WRITER_PREFIX, IDC_KVB_FILE_WRITER_EXTENSION,
                         IDC_KVB_FILE_WRITER_OUTPUT, IDC_KVB_FILE_WRITER_GROUP})
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(on);
}

void CKVBFileLineProcessorConfigDialog::OnBrowse() {
    // Saves the whole page first; otherwise the reload after a choice would overwrite what the
    // user has typed in the other fields.
    UpdateData(TRUE);
    char path[kFileWriterPathSize] = {};
    // The buffer starts zeroed and the last byte is never written, so the path stays terminated; a
    // name over 259 bytes is cut for the chooser. If the chooser is cancelled, fileName keeps its
    // full length.
    std::strncpy(path, fileName.c_str(), sizeof path - 1);
    if (KVBBrowseSaveTextFile(path, sizeof path, "Choose Text File...", FileWriterChooserFolder())) {
        fileName = path;
        UpdateData(FALSE);
    }
}

BOOL CKVBFileLineProcessorConfigDialog::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_FILE_WRITER_GROUP) {
        // Brings output up to date with the edit field before the menu gets it.
        UpdateData(TRUE);
        ShowVariableGroupMenu(IDC_KVB_FILE_WRITER_OUTPUT, IDC_KVB_FILE_WRITER_GROUP, output);
        return TRUE;
    }
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_FILE_WRITER_BROWSE) {
        OnBrowse();
        return TRUE;
    }
    // Commands other than the two buttons go on to the base page.
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

const DWORD* CKVBFileLineAdvancedPage::GetHelpIdMap() {
    // The same pair layout as on the General page, here with one control: dialog 1105 and control
    // 211 give 0x845100D3.
    static constexpr DWORD map[] = {
        IDC_KVB_FILE_WRITER_NEW_TEMPLATE,
        FileWriterHelpId(IDD_KVB_FILE_WRITER_ADVANCED, IDC_KVB_FILE_WRITER_NEW_TEMPLATE),
        0,
        0,
    };
    return map;
}

void CKVBFileLineAdvancedPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    layout->addWidget(FileWriterIcon(window), 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(new QLabel("New File Template", window), 0, 1);
    auto* edit = new QTextEdit(window);
    // This id has the same value, 211, as the output variable field on the General page. Ids need
    // to be unique only within a page, and the dialog part keeps the help ids apart.
    vlm::ui::SetControlId(edit, IDC_KVB_FILE_WRITER_NEW_TEMPLATE);
    layout->addWidget(edit, 1, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
}

BOOL CKVBFileLineAdvancedPage::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    // Attached before UpdateData, so that the text is loaded into a control that is already
    // wrapped.
    templateEdit_.SubclassDlgItem(IDC_KVB_FILE_WRITER_NEW_TEMPLATE, this);
    UpdateData(FALSE);
    return TRUE;
}

void CKVBFileLineAdvancedPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_FILE_WRITER_NEW_TEMPLATE, newTemplate);
}
