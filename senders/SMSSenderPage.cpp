/*
 * Edits the SMS Sender's settings in two stages: the property map ties stored properties to the
 * page's public fields, and DoDataExchange moves those fields to and from the controls.
 * CreateControls gives each input the id by which OnInitDialog and DoDataExchange find it. The
 * password has two forms: the map binds the stored one, the control edits the clear one, and
 * loading and saving convert between them.
 */
#include "senders/SMSSenderPage.h"

#include "platform/ui/ControlId.h"
#include "senders/SenderPortField.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

namespace sms_sender_page {
// An entry's position is the number stored as "Method", so new entries belong at the end.
constexpr const char* kMethods[] = {"SNPP Gate"};

// The top bit is set, the dialog number fills the bits from 16 up and the control id the low 16:
// dialog 1108 (0x454) with control 1030 (0x406) gives 0x84540406.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_SMS_SENDER) << 16) | static_cast<DWORD>(control);
}
} // namespace sms_sender_page

// The entries point into this page, so the map is valid only while the page lives. The empty last
// entry ends it and takes one of map_'s 8 places; a further property needs a larger array.
const KVBPropertyMapEntry* CKVBSMSSenderPage::GetPropertyMap() {
    map_ = {{{"Phone", VT_BSTR, 0, &phone},
             {"Message", VT_BSTR, 0, &message},
             {"Server", VT_BSTR, 0, &server},
             {"Port", VT_I4, 0, &port},
             {"Username", VT_BSTR, 0, &user},
             {"Password", VT_BSTR, 0, &password.stored},
             {"Method", VT_I4, 0, &method},
             {}}};
    return map_.data();
}

// The base call must come first: it fills password.stored, from which Open gets the clear text.
void CKVBSMSSenderPage::LoadFromComponent(IKVBComponent* descriptor) {
    CKVBVariablePage::LoadFromComponent(descriptor);
    password.Open();
}

// Sealing must come before the base call, which stores password.stored and not the edited clear
// text.
void CKVBSMSSenderPage::SaveToComponent(IKVBComponent* descriptor) {
    // A password that cannot be sealed leaves the stored one as it was.
    password.Seal();
    CKVBVariablePage::SaveToComponent(descriptor);
}

const DWORD* CKVBSMSSenderPage::GetHelpIdMap() {
    using sms_sender_page::HelpId;
    // Pairs of control id and help id, ended by a pair of zeros; static, so the returned pointer
    // stays valid.
    static constexpr DWORD map[] = {
        IDC_KVB_SMS_METHOD,
        HelpId(IDC_KVB_SMS_METHOD),
        IDC_KVB_SMS_PHONE,
        HelpId(IDC_KVB_SMS_PHONE),
        IDC_KVB_SMS_MESSAGE,
        HelpId(IDC_KVB_SMS_MESSAGE),
        IDC_KVB_SMS_SERVER,
        HelpId(IDC_KVB_SMS_SERVER),
        IDC_KVB_SMS_PORT,
        HelpId(IDC_KVB_SMS_PORT),
        IDC_KVB_SMS_USER,
        HelpId(IDC_KVB_SMS_USER),
        IDC_KVB_SMS_PASSWORD,
        HelpId(IDC_KVB_SMS_PASSWORD),
        0,
        0,
    };
    return map;
}

void CKVBSMSSenderPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // An id of 0 marks a label, which no other code looks up.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id != 0)
            vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("Sending Method:", window), 0, 0, 0);
    auto* methods = new QComboBox(window);
    for (const char* method : sms_sender_page::kMethods)
        methods->addItem(method);
    add(methods, IDC_KVB_SMS_METHOD, 0, 1, 3);
    add(new QLabel("Phone Number:", window), 0, 1, 0);
    add(new QTextEdit(window), IDC_KVB_SMS_PHONE, 1, 1, 3);
    add(new QLabel("Message Text", window), 0, 2, 0, 4);
    add(new QTextEdit(window), IDC_KVB_SMS_MESSAGE, 3, 0, 4);
    add(new QLabel("Server:", window), 0, 4, 0);
    add(new QTextEdit(window), IDC_KVB_SMS_SERVER, 4, 1);
    add(new QLabel("Port:", window), 0, 4, 2);
    auto* portEdit = new QLineEdit(window);
    // Bounded to ten digits' width, so that the server field in the stretching column 1 takes the
    // spare width of the row they share.
    portEdit->setMaximumWidth(portEdit->fontMetrics().horizontalAdvance("0000000000"));
    add(portEdit, IDC_KVB_SMS_PORT, 4, 3);
    add(new QLabel("Username:", window), 0, 5, 0);
    add(new QTextEdit(window), IDC_KVB_SMS_USER, 5, 1, 3);
    add(new QLabel("Password:", window), 0, 6, 0);
    auto* passwordEdit = new QLineEdit(window);
    passwordEdit->setEchoMode(QLineEdit::Password);
    add(passwordEdit, IDC_KVB_SMS_PASSWORD, 6, 1, 3);
    layout->setColumnStretch(1, 1);
    // Row 3 holds the message field, which takes the height the sheet gains.
    layout->setRowStretch(3, 1);
}

BOOL CKVBSMSSenderPage::OnInitDialog() {
    // Set ahead of the base call, so that the first exchange already shows the default.
    if (port == 0)
        port = kKVBSnppDefaultPort;
    phoneEdit_.SubclassDlgItem(IDC_KVB_SMS_PHONE, this);
    messageEdit_.SubclassDlgItem(IDC_KVB_SMS_MESSAGE, this);
    serverEdit_.SubclassDlgItem(IDC_KVB_SMS_SERVER, this);
    userEdit_.SubclassDlgItem(IDC_KVB_SMS_USER, this);
    passwordEdit_.SubclassDlgItem(IDC_KVB_SMS_PASSWORD, this);
    CKVBVariablePage::OnInitDialog();
    return TRUE;
}

void CKVBSMSSenderPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    // The list has one entry, so a stored method of 3 becomes -1, no selection. Saving then skips
    // the assignment below and the 3 is kept until the user picks an entry.
    int shown = method >= 0 && method < static_cast<LONG>(std::size(sms_sender_page::kMethods))
                    ? static_cast<int>(method)
                    : -1;
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_SMS_METHOD, shown);
    if (dx.Saving() && shown >= 0)
        method = shown;
    vlm::ui::DDX_Text(dx, IDC_KVB_SMS_PHONE, phone);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMS_MESSAGE, message);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMS_SERVER, server);
    KVBExchangePort(dx, IDC_KVB_SMS_PORT, port, 0);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMS_USER, user);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMS_PASSWORD, password.clear);
}
