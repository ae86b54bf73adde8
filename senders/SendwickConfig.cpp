/*
 * Builds the two configuration pages and moves their texts between strings and controls.
 * CreateControls makes the Qt widgets and gives them control ids; OnInitDialog then finds the
 * edits by these ids, attaches the variable-aware wrappers and shows the strings through
 * UpdateData(FALSE). DoDataExchange names the string behind each edit, and the property maps point
 * at the same strings, so what is loaded into a string is what the page shows. The result variable
 * is exchanged with its edit but has no map entry.
 */
#include "senders/SendwickConfig.h"

#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "senders/ProgramLink.h"
#include "senders/SendwickProcessor.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace sendwick_config {

constexpr const char* kHomePage = "https://www.orvane.com/sendwick/";
constexpr int kIconId = 1114;
// The "Message" page counts up from here for its five labels, 1140 to 1144; the "Advanced" page
// takes 1150, outside that run.
constexpr int kLabelIdBase = 1140;

// Packs both ids into one value below a set top bit: dialog 246 (0xF6) and control 366 (0x16E)
// give 0x80F6016E. A control id above 0xFFFF would run into the dialog's bits.
constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}

QLabel* Icon(QWidget* window) {
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_SWK).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    vlm::ui::SetControlId(icon, kIconId);
    return icon;
}

} // namespace sendwick_config

const KVBPropertyMapEntry* CKVBSWKConfigHeadersPage::GetPropertyMap() {
    // Refilled on each call with pointers to this page's own strings, so the map is valid only
    // while the page lives. The empty last entry marks the end, as no length is returned; a new
    // property needs a larger array too.
    map_ = {{{"From", VT_BSTR, 0, &from},
             {"To", VT_BSTR, 0, &to},
             {"Subject", VT_BSTR, 0, &subject},
             {"Body", VT_BSTR, 0, &body},
             {}}};
    return map_.data();
}

const DWORD* CKVBSWKConfigHeadersPage::GetHelpIdMap() {
    using sendwick_config::HelpId;
    // Pairs of control id and help id, closed by a pair of zeros. It is static because the caller
    // gets a bare pointer to it.
    static constexpr DWORD map[] = {
        IDC_KVB_SWK_FROM,
        HelpId(IDD_KVB_SWK_HEADERS, IDC_KVB_SWK_FROM),
        IDC_KVB_SWK_TO,
        HelpId(IDD_KVB_SWK_HEADERS, IDC_KVB_SWK_TO),
        IDC_KVB_SWK_SUBJECT,
        HelpId(IDD_KVB_SWK_HEADERS, IDC_KVB_SWK_SUBJECT),
        IDC_KVB_SWK_BODY,
        HelpId(IDD_KVB_SWK_HEADERS, IDC_KVB_SWK_BODY),
        IDC_KVB_SWK_RESULT,
        HelpId(IDD_KVB_SWK_HEADERS, IDC_KVB_SWK_RESULT),
        IDC_KVB_SWK_GROUP,
        HelpId(IDD_KVB_SWK_HEADERS, IDC_KVB_SWK_GROUP),
        0,
        0,
    };
    return map;
}

void CKVBSWKConfigHeadersPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    int labelId = sendwick_config::kLabelIdBase;
    const auto add = [&](QWidget* control, int id, int row, int column, int columnSpan = 1) {
        vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, column, 1, columnSpan);
    };
    layout->addWidget(sendwick_config::Icon(window), 0, 0, 3, 1, Qt::AlignTop);
    int row = 0;
    // The three address fields take rows 0 to 2, beside the icon that spans the same rows, and
    // leave row at 3 for the body's label.
    for (const auto& [label, id] : {std::pair("From:", IDC_KVB_SWK_FROM), std::pair("To:", IDC_KVB_SWK_TO),
                                    std::pair("Subject:", IDC_KVB_SWK_SUBJECT)}) {
        add(new QLabel(label, window), labelId++, row, 1);
        add(new QTextEdit(window), id, row, 2, 2);
        ++row;
    }
    add(new QLabel("Body", window), labelId++, row++, 1, 3);
    add(new QTextEdit(window), IDC_KVB_SWK_BODY, row++, 1, 3);
    add(new QLabel("Result Variable:", window), labelId++, row, 1);
    add(new QLineEdit(window), IDC_KVB_SWK_RESULT, row, 2);
    auto* group = new QPushButton(window);
    group->setToolTip("Group");
    // The height is used for both sides, which makes the button square.
    group->setFixedSize(group->sizeHint().height(), group->sizeHint().height());
    add(group, IDC_KVB_SWK_GROUP, row++, 3);
    add(KVBProgramLink(window, sendwick_config::kHomePage), IDC_KVB_SWK_LINK, row, 1, 3);
    layout->setColumnStretch(2, 1);
    // Row 4 is the body edit, so spare height goes to it. The number is fixed while the rows above
    // are counted, so a row added before the body must change it as well.
    layout->setRowStretch(4, 1);
}

BOOL CKVBSWKConfigHeadersPage::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    fromEdit_.SubclassDlgItem(IDC_KVB_SWK_FROM, this);
    toEdit_.SubclassDlgItem(IDC_KVB_SWK_TO, this);
    subjectEdit_.SubclassDlgItem(IDC_KVB_SWK_SUBJECT, this);
    bodyEdit_.SubclassDlgItem(IDC_KVB_SWK_BODY, this);
    resultEdit_.SubclassDlgItem(IDC_KVB_SWK_RESULT, this);
    groupButton_.SubclassDlgItem(IDC_KVB_SWK_GROUP, this);
    // Comes last, when the wrappers are attached to their controls; it copies the strings into the
    // edits.
    UpdateData(FALSE);
    return TRUE;
}

// Serves both directions: UpdateData(FALSE) writes the strings to the controls, UpdateData(TRUE)
// reads them back.
void CKVBSWKConfigHeadersPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_SWK_FROM, from);
    vlm::ui::DDX_Text(dx, IDC_KVB_SWK_TO, to);
    vlm::ui::DDX_Text(dx, IDC_KVB_SWK_SUBJECT, subject);
    vlm::ui::DDX_Text(dx, IDC_KVB_SWK_BODY, body);
    vlm::ui::DDX_Text(dx, IDC_KVB_SWK_RESULT, resultVariable);
}

BOOL CKVBSWKConfigHeadersPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_SWK_GROUP) {
        // Reads the edits first, so the menu starts from the name as typed now and not from the
        // one shown when the page opened.
        UpdateData(TRUE);
        ShowVariableGroupMenu(IDC_KVB_SWK_RESULT, IDC_KVB_SWK_GROUP, resultVariable);
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

const KVBPropertyMapEntry* CKVBSWKConfigBodyPage::GetPropertyMap() {
    // One property and the empty end entry fill the array of two.
    map_ = {{{"Headers", VT_BSTR, 0, &headers}, {}}};
    return map_.data();
}

const DWORD* CKVBSWKConfigBodyPage::GetHelpIdMap() {
    static constexpr DWORD map[] = {
        IDC_KVB_SWK_HEADERS,
        sendwick_config::HelpId(IDD_KVB_SWK_BODY, IDC_KVB_SWK_HEADERS),
        0,
        0,
    };
    return map;
}

void CKVBSWKConfigBodyPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    layout->addWidget(sendwick_config::Icon(window), 0, 0, 2, 1, Qt::AlignTop);
    auto* label = new QLabel("Custom Header Fields", window);
    vlm::ui::SetControlId(label, sendwick_config::kLabelIdBase + 10);
    layout->addWidget(label, 0, 1);
    auto* headers = new QTextEdit(window);
    vlm::ui::SetControlId(headers, IDC_KVB_SWK_HEADERS);
    layout->addWidget(headers, 1, 1);
    auto* link = KVBProgramLink(window, sendwick_config::kHomePage);
    vlm::ui::SetControlId(link, IDC_KVB_SWK_LINK);
    layout->addWidget(link, 2, 1);
    layout->setColumnStretch(1, 1);
    // Row 1 holds the header edit, which takes the spare height.
    layout->setRowStretch(1, 1);
}

BOOL CKVBSWKConfigBodyPage::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    headersEdit_.SubclassDlgItem(IDC_KVB_SWK_HEADERS, this);
    UpdateData(FALSE);
    return TRUE;
}

void CKVBSWKConfigBodyPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_SWK_HEADERS, headers);
}
