/*
 * Builds and runs the page on which a template processor's output variable and template are
 * edited, in one of two forms that fromFile_ selects. CreateControls gives the fields and buttons
 * their ids, and OnInitDialog attaches the member controls by those ids and shows name and text in
 * them. From then on UpdateData(TRUE) brings the user's edits into the two members and
 * UpdateData(FALSE) shows the members again, both through DoDataExchange. A command that reads or
 * changes a member therefore has to call them around its work.
 */
#include "output/TemplateProcessorConfig.h"

#include "framework/ui/FileDialogs.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <cstring>

namespace {
constexpr int kTemplatePageIconSize = 32;
// Both dialogs are 235 by 220 dialog units, in pixels of the dialogs' font.
constexpr int kTemplatePageWidth = 352;
constexpr int kTemplatePageHeight = 357;
// The chooser's path buffer, as on the platform.
constexpr int kTemplatePathSize = 260;
constexpr const char* kTemplateFilter =
    "Template Files (*.tmpl)|*.tmpl|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";

// Packs both ids into one number: the top bit set, the dialog from bit 16 up and the control in
// the low 16 bits, so a control id must stay below 65536. Dialog 218 (0xDA) with control 331
// (0x14B) gives 0x80DA014B.
constexpr DWORD TemplateHelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

// The folder the template file chooser ended in last, for the process.
std::string& TemplateChooserFolder() {
    static std::string folder;
    return folder;
}
} // namespace

// The form is fixed for the page's life. The name control has to exist before OnInitDialog
// attaches it, and it is held as a Window because the two forms use different classes.
CKVBTemplatePage::CKVBTemplatePage(bool fromFile) : CKVBVariablePage("General"), fromFile_(fromFile) {
    if (fromFile)
        nameEdit_ = std::make_unique<CKVBVariableEdit>();
    else
        nameEdit_ = std::make_unique<CKVBVariableRichEdit>();
}

void CKVBTemplatePage::CreateControls(QWidget* window) {
    window->setMinimumSize(kTemplatePageWidth, kTemplatePageHeight);
    auto* layout = new QGridLayout(window);
    // SubclassDlgItem and DDX_Text look a control up by the id set here; the icon, which neither
    // needs, is added without one.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(fromFile_ ? IDI_KVB_FILE_TEMPLATE : IDI_KVB_VARIABLE_TEMPLATE)
                        .pixmap(kTemplatePageIconSize, kTemplatePageIconSize));
    icon->setFixedSize(kTemplatePageIconSize, kTemplatePageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    add(new QLabel(fromFile_ ? "Variable Name" : "Output Variable Name", window), IDC_KVB_TEMPLATE_NAME_LABEL,
        0, 1, 2);
    // The widget goes with the class the constructor chose: a line edit for CKVBVariableEdit, a
    // text edit for CKVBVariableRichEdit.
    if (fromFile_) {
        add(new QLineEdit(window), IDC_KVB_TEMPLATE_NAME, 1, 1);
    } else {
        auto* name = new QTextEdit(window);
        name->setFixedHeight(name->fontMetrics().height() * 2);
        name->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        add(name, IDC_KVB_TEMPLATE_NAME, 1, 1);
    }
    auto* group = new QPushButton(window);
    group->setToolTip("Group");
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_TEMPLATE_GROUP, 1, 2);
    if (fromFile_) {
        add(new QLabel("Template Filename", window), IDC_KVB_TEMPLATE_FILE_LABEL, 2, 1, 2);
        auto* file = new QTextEdit(window);
        file->setFixedHeight(file->fontMetrics().height() * 2);
        add(file, IDC_KVB_TEMPLATE_FILE, 3, 1);
        add(new QPushButton("Browse...", window), IDC_KVB_TEMPLATE_BROWSE, 3, 2);
        // Spare height goes to the empty row 4, so the file name stays two lines high below the
        // variable name; the other form gives it to the template in row 3.
        layout->setRowStretch(4, 1);
    } else {
        add(new QLabel("Template", window), IDC_KVB_TEMPLATE_TEXT_LABEL, 2, 1, 2);
        add(new QTextEdit(window), IDC_KVB_TEMPLATE_TEXT, 3, 1, 2);
        layout->setRowStretch(3, 1);
    }
    layout->setColumnStretch(1, 1);
}

BOOL CKVBTemplatePage::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    // The controls are attached before UpdateData(FALSE), so the values of name and text arrive in
    // controls that are already in place.
    nameEdit_->SubclassDlgItem(IDC_KVB_TEMPLATE_NAME, this);
    textEdit_.SubclassDlgItem(fromFile_ ? IDC_KVB_TEMPLATE_FILE : IDC_KVB_TEMPLATE_TEXT, this);
    groupButton_.SubclassDlgItem(IDC_KVB_TEMPLATE_GROUP, this);
    UpdateData(FALSE);
    return TRUE;
}

void CKVBTemplatePage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_TEMPLATE_NAME, name);
    vlm::ui::DDX_Text(dx, fromFile_ ? IDC_KVB_TEMPLATE_FILE : IDC_KVB_TEMPLATE_TEXT, text);
}

void CKVBTemplatePage::OnBrowse() {
    // Brings in what was typed first: the UpdateData(FALSE) below writes both members back, and a
    // variable name edited but not yet read would be lost.
    UpdateData(TRUE);
    char path[kTemplatePathSize] = {};
    // Copies at most 259 characters; the zeroed array keeps its last byte as the terminator. A
    // longer name is cut only in this buffer, and text keeps it whole unless a file is chosen.
    std::strncpy(path, text.c_str(), sizeof path - 1);
    if (KVBBrowseForFile(path, sizeof path, "Choose Template File...", TemplateChooserFolder(),
                         kTemplateFilter) > 0) {
        text = path;
        UpdateData(FALSE);
    }
}

BOOL CKVBTemplatePage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_TEMPLATE_GROUP) {
        UpdateData(TRUE);
        ShowVariableGroupMenu(IDC_KVB_TEMPLATE_NAME, IDC_KVB_TEMPLATE_GROUP, name);
        return TRUE;
    }
    // Only the file form has this button; in the other form the id goes on to the base class.
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_TEMPLATE_BROWSE && fromFile_) {
        OnBrowse();
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

const DWORD* CKVBVariableTemplateProcessorConfigDialog::GetHelpIdMap() {
    // The name and its label share the file template page's help (dialog 218).
    static constexpr DWORD map[] = {
        IDC_KVB_TEMPLATE_NAME_LABEL,
        TemplateHelpId(IDD_KVB_FILE_TEMPLATE, IDC_KVB_TEMPLATE_NAME_LABEL),
        IDC_KVB_TEMPLATE_NAME,
        TemplateHelpId(IDD_KVB_FILE_TEMPLATE, IDC_KVB_TEMPLATE_NAME),
        IDC_KVB_TEMPLATE_GROUP,
        TemplateHelpId(IDD_KVB_VARIABLE_TEMPLATE, IDC_KVB_TEMPLATE_GROUP),
        IDC_KVB_TEMPLATE_TEXT_LABEL,
        TemplateHelpId(IDD_KVB_VARIABLE_TEMPLATE, IDC_KVB_TEMPLATE_TEXT_LABEL),
        IDC_KVB_TEMPLATE_TEXT,
        TemplateHelpId(IDD_KVB_VARIABLE_TEMPLATE, IDC_KVB_TEMPLATE_TEXT),
        0,
        0,
    };
    // The map is a list of pairs, control id and help id, ended by a pair of zeros. It is static,
    // so the pointer stays valid after the return.
    return map;
}

const DWORD* CKVBFileTemplateProcessorConfigDialog::GetHelpIdMap() {
    static constexpr DWORD map[] = {
        IDC_KVB_TEMPLATE_NAME_LABEL,
        TemplateHelpId(IDD_KVB_FILE_TEMPLATE, IDC_KVB_TEMPLATE_NAME_LABEL),
        IDC_KVB_TEMPLATE_NAME,
        TemplateHelpId(IDD_KVB_FILE_TEMPLATE, IDC_KVB_TEMPLATE_NAME),
        IDC_KVB_TEMPLATE_GROUP,
        TemplateHelpId(IDD_KVB_FILE_TEMPLATE, IDC_KVB_TEMPLATE_GROUP),
        IDC_KVB_TEMPLATE_FILE_LABEL,
        TemplateHelpId(IDD_KVB_FILE_TEMPLATE, IDC_KVB_TEMPLATE_FILE_LABEL),
        IDC_KVB_TEMPLATE_FILE,
        TemplateHelpId(IDD_KVB_FILE_TEMPLATE, IDC_KVB_TEMPLATE_FILE),
        IDC_KVB_TEMPLATE_BROWSE,
        TemplateHelpId(IDD_KVB_FILE_TEMPLATE, IDC_KVB_TEMPLATE_BROWSE),
        0,
        0,
    };
    return map;
}
