/*
 * Provides the NotePager page, which edits recipient, sender and message text. The recipients
 * offered are read from the paging program's registry keys each time the page is initialised,
 * while the chosen text is held in the members that DoDataExchange and GetPropertyMap share.
 */
#include "senders/NotePagerConfig.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"
#include "platform/win32/Registry.h"
#include "senders/NotePagerSender.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>

namespace note_pager_config {
// The paging program's buffers for a value's name and data.
constexpr DWORD kMaxNameBytes = 261;
constexpr const char* kHomePage = "https://notepager.example/";

constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_NOTE_PAGER) << 16) | static_cast<DWORD>(control);
}

// Appends the names of the values under subKey, each after prefix; the values' data is read but
// not used. A key that cannot be opened adds nothing, so without the paging program the list is
// simply empty.
void AddValueNames(const char* subKey, const char* prefix, std::vector<std::string>& names) {
    HKEY key = nullptr;
    const std::string path = std::string(kKVBNotePagerKey) + "\\" + subKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        char name[kMaxNameBytes];
        BYTE data[kMaxNameBytes];
        // The call replaces both sizes with the lengths it found, so they are set anew in each
        // round. The name's length comes back without its terminating zero and is used as it is
        // below.
        DWORD nameSize = sizeof name, dataSize = sizeof data;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, nullptr, data, &dataSize) != ERROR_SUCCESS)
            break;
        names.push_back(prefix + std::string(name, nameSize));
    }
    RegCloseKey(key);
}
} // namespace note_pager_config

// Groups come first and are marked: a value "Ops" under "Groups" is listed as "(G) Ops", one under
// "Recipients" as "Ops".
std::vector<std::string> KVBNotePagerRecipients() {
    std::vector<std::string> names;
    note_pager_config::AddValueNames("Groups", "(G) ", names);
    note_pager_config::AddValueNames("Recipients", "", names);
    return names;
}

const KVBPropertyMapEntry* CKVBNotePagerConfig::GetPropertyMap() {
    map_ = {{{"Recipient", VT_BSTR, 0, &recipient},
             {"Sender", VT_BSTR, 0, &sender},
             {"Message", VT_BSTR, 0, &message},
             {}}};
    return map_.data();
}

const DWORD* CKVBNotePagerConfig::GetHelpIdMap() {
    using note_pager_config::HelpId;
    static constexpr DWORD map[] = {
        IDC_KVB_NOTE_RECIPIENT,
        HelpId(IDC_KVB_NOTE_RECIPIENT),
        IDC_KVB_NOTE_SENDER,
        HelpId(IDC_KVB_NOTE_SENDER),
        IDC_KVB_NOTE_MESSAGE,
        HelpId(IDC_KVB_NOTE_MESSAGE),
        IDC_KVB_NOTE_HOME_PAGE,
        HelpId(IDC_KVB_NOTE_HOME_PAGE),
        0,
        0,
    };
    return map;
}

void CKVBNotePagerConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // An id of 0 marks a plain label that no other code looks up, so it gets no control id.
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id != 0)
            vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("Recipient:", window), 0, 0, 0);
    auto* recipients = new QComboBox(window);
    // Editable, so a recipient that is not in the registry, or a text with placeholders, can be
    // typed in.
    recipients->setEditable(true);
    add(recipients, IDC_KVB_NOTE_RECIPIENT, 0, 1);
    add(new QLabel("Sender:", window), 0, 1, 0);
    add(new QTextEdit(window), IDC_KVB_NOTE_SENDER, 1, 1);
    add(new QLabel("Message Text", window), 0, 2, 0, 2);
    add(new QTextEdit(window), IDC_KVB_NOTE_MESSAGE, 3, 0, 2);
    auto* link = new QLabel(
        QString("<a href=\"%1\">NotePager home page</a>").arg(note_pager_config::kHomePage), window);
    link->setOpenExternalLinks(true);
    link->setAlignment(Qt::AlignCenter);
    add(link, IDC_KVB_NOTE_HOME_PAGE, 4, 0, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
}

BOOL CKVBNotePagerConfig::OnInitDialog() {
    // Qt makes the first item added to an empty combo box the current one and shows its text. The
    // list is therefore filled before the base class's initialisation; filling it afterwards could
    // replace a recipient already shown.
    if (auto* recipients = qobject_cast<QComboBox*>(GetDlgItem(IDC_KVB_NOTE_RECIPIENT)))
        for (const std::string& name : KVBNotePagerRecipients())
            recipients->addItem(vlm::ui::ToQString(name));
    senderEdit_.SubclassDlgItem(IDC_KVB_NOTE_SENDER, this);
    messageEdit_.SubclassDlgItem(IDC_KVB_NOTE_MESSAGE, this);
    CKVBVariablePage::OnInitDialog();
    return TRUE;
}

void CKVBNotePagerConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_NOTE_RECIPIENT, recipient);
    vlm::ui::DDX_Text(dx, IDC_KVB_NOTE_SENDER, sender);
    vlm::ui::DDX_Text(dx, IDC_KVB_NOTE_MESSAGE, message);
}
