/*
 * Builds the "General" and "Advanced" pages around two tables that pair a check box with the field
 * it enables. Each page creates its rows from its table and hands the same table to the shared
 * base class through CheckedFields, so clicks and the enabling of fields need no code in the page
 * itself. Values travel from control to member in DoDataExchange and from member to stored
 * property through GetPropertyMap. A new setting therefore needs a control, an exchange line and a
 * map entry under one member.
 */
#include "senders/MessageSenderConfig.h"

#include "platform/ui/ControlId.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTextEdit>

#include <iterator>

namespace message_sender_config {
// The order matters: CreateControls picks the rows by index, 0 to 2 for "Replace Message Fields"
// and 3 and 4 for "Server Substitutions", and OnInitDialog attaches edits_[i] to the field of row
// i.
constexpr KVBSenderCheckedField kGeneralFields[] = {
    {IDC_KVB_SENDER_CHECK_FROM, IDC_KVB_SENDER_FROM},
    {IDC_KVB_SENDER_CHECK_TO, IDC_KVB_SENDER_TO},
    {IDC_KVB_SENDER_CHECK_SUBJECT, IDC_KVB_SENDER_SUBJECT},
    {IDC_KVB_SENDER_CHECK_SENDER, IDC_KVB_SENDER_SENDER},
    {IDC_KVB_SENDER_CHECK_RECIPIENT, IDC_KVB_SENDER_RECIPIENT},
};
constexpr KVBSenderCheckedField kAdvancedFields[] = {
    {IDC_KVB_SENDER_CHECK_CC, IDC_KVB_SENDER_CC},
    {IDC_KVB_SENDER_CHECK_BCC, IDC_KVB_SENDER_BCC},
};

// Builds a help map of control and help id pairs, closed by a pair of zeros. The array is static
// in each instantiation, so it outlives the call, but two control lists of the same length would
// share it and the later call would overwrite the earlier one. The pages here pass 12 and 5
// controls and so get separate arrays.
template <std::size_t N> const DWORD* HelpMap(int dialog, const int (&controls)[N]) {
    static std::array<DWORD, 2 * N + 2> map{};
    std::size_t at = 0;
    for (const int control : controls) {
        map[at++] = static_cast<DWORD>(control);
        // The top bit is set, the dialog goes into the bits from 16 up and the control into the
        // low 16. Dialog 1107 (0x453) with control 1017 (0x3F9) gives 0x845303F9.
        map[at++] = 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
    }
    // The loop fills 2 * N entries; the last two keep the zeros of the initialisation and end the
    // map.
    return map.data();
}

// A check box and its field on one row of grid.
void AddCheckedRow(QGridLayout* grid, QWidget* parent, const char* label, const KVBSenderCheckedField& field,
                   int row) {
    auto* check = new QCheckBox(label, parent);
    vlm::ui::SetControlId(check, field.check);
    grid->addWidget(check, row, 0);
    auto* edit = new QTextEdit(parent);
    vlm::ui::SetControlId(edit, field.field);
    grid->addWidget(edit, row, 1);
}
} // namespace message_sender_config

// Takes over only the command notifications of check boxes in the page's table. Anything else,
// such as a click on "Create Resent Fields", which has no field to enable, goes on to the base
// class.
BOOL CKVBSenderCheckedPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    std::size_t count = 0;
    const KVBSenderCheckedField* fields = CheckedFields(count);
    if (code == vlm::ui::CN_COMMAND)
        for (std::size_t i = 0; i < count; ++i)
            if (static_cast<int>(id) == fields[i].check) {
                // All pairs are refreshed, not just the clicked one; the result depends on the
                // current ticks alone, so repeating the call does no harm.
                EnableCheckedFields();
                return TRUE;
            }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

void CKVBSenderCheckedPage::EnableCheckedFields() {
    std::size_t count = 0;
    const KVBSenderCheckedField* fields = CheckedFields(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast gives null when the control is missing or is no button, and the field is then
        // disabled as if its box were not ticked. A missing field is skipped.
        const auto* check = qobject_cast<QAbstractButton*>(GetDlgItem(fields[i].check));
        if (QWidget* field = GetDlgItem(fields[i].field))
            field->setEnabled(check && check->isChecked());
    }
}

// The entries point at this object's own members, so the map is valid only as long as the page
// lives and stays in place. Twelve properties and the empty end entry fill map_ exactly; another
// property needs a larger array in the header.
const KVBPropertyMapEntry* CKVBSenderConfig::GetPropertyMap() {
    map_ = {{{"From", VT_BSTR, 0, &from},
             {"Recipient", VT_BSTR, 0, &recipient},
             {"Sender", VT_BSTR, 0, &sender},
             {"Subject", VT_BSTR, 0, &subject},
             {"To", VT_BSTR, 0, &to},
             {"CreateResent", VT_BOOL, 0, &createResent},
             {"RemoveTransport", VT_BOOL, 0, &removeTransport},
             {"CheckFrom", VT_BOOL, 0, &checkFrom},
             {"CheckRecipient", VT_BOOL, 0, &checkRecipient},
             {"CheckSender", VT_BOOL, 0, &checkSender},
             {"CheckSubject", VT_BOOL, 0, &checkSubject},
             {"CheckTo", VT_BOOL, 0, &checkTo},
             {}}};
    return map_.data();
}

const DWORD* CKVBSenderConfig::GetHelpIdMap() {
    static constexpr int controls[] = {
        IDC_KVB_SENDER_CHECK_FROM,   IDC_KVB_SENDER_FROM,          IDC_KVB_SENDER_CHECK_TO,
        IDC_KVB_SENDER_TO,           IDC_KVB_SENDER_CHECK_SUBJECT, IDC_KVB_SENDER_SUBJECT,
        IDC_KVB_SENDER_CHECK_SENDER, IDC_KVB_SENDER_SENDER,        IDC_KVB_SENDER_CHECK_RECIPIENT,
        IDC_KVB_SENDER_RECIPIENT,    IDC_KVB_SENDER_CREATE_RESENT, IDC_KVB_SENDER_REMOVE_TRANSPORT,
    };
    // Built at the first call and kept, as the controls never change.
    static const DWORD* map = message_sender_config::HelpMap(IDD_KVB_SENDER_GENERAL, controls);
    return map;
}

// The count is taken from the table, so a row added there is covered by OnCmdMsg and
// EnableCheckedFields at once, while CreateControls must still be given its row.
const KVBSenderCheckedField* CKVBSenderConfig::CheckedFields(std::size_t& count) const {
    count = std::size(message_sender_config::kGeneralFields);
    return message_sender_config::kGeneralFields;
}

void CKVBSenderConfig::CreateControls(QWidget* window) {
    using message_sender_config::AddCheckedRow;
    using message_sender_config::kGeneralFields;
    auto* layout = new QVBoxLayout(window);
    auto* replace = new QGroupBox("Replace Message Fields", window);
    auto* replaceRows = new QGridLayout(replace);
    // Row numbers restart at 0 in each group box because each has its own grid; the index into
    // kGeneralFields runs on.
    AddCheckedRow(replaceRows, replace, "From:", kGeneralFields[0], 0);
    AddCheckedRow(replaceRows, replace, "To:", kGeneralFields[1], 1);
    AddCheckedRow(replaceRows, replace, "Subject:", kGeneralFields[2], 2);
    replaceRows->setColumnStretch(1, 1);
    layout->addWidget(replace);
    auto* substitute = new QGroupBox("Server Substitutions", window);
    auto* substituteRows = new QGridLayout(substitute);
    AddCheckedRow(substituteRows, substitute, "Sender:", kGeneralFields[3], 0);
    AddCheckedRow(substituteRows, substitute, "Recipient:", kGeneralFields[4], 1);
    substituteRows->setColumnStretch(1, 1);
    layout->addWidget(substitute);
    // These two boxes stand alone and enable nothing, which is why they are made here and not by
    // AddCheckedRow.
    for (const auto& [label, id] : {std::pair{"Create Resent Fields", IDC_KVB_SENDER_CREATE_RESENT},
                                    std::pair{"Remove Transport Fields", IDC_KVB_SENDER_REMOVE_TRANSPORT}}) {
        auto* check = new QCheckBox(label, window);
        vlm::ui::SetControlId(check, id);
        layout->addWidget(check);
    }
    layout->addStretch(1);
}

BOOL CKVBSenderConfig::OnInitDialog() {
    // The loop is bounded by edits_, so kGeneralFields must have at least as many rows as edits_
    // has elements, five at present.
    for (std::size_t i = 0; i < edits_.size(); ++i)
        edits_[i].SubclassDlgItem(message_sender_config::kGeneralFields[i].field, this);
    CKVBSenderCheckedPage::OnInitDialog();
    // Reads the ticks as they stand now, so it comes after the base class's initialisation. Code
    // that sets a box later without a click has to call it again.
    EnableCheckedFields();
    return TRUE;
}

void CKVBSenderConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_CHECK_FROM, checkFrom);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_FROM, from);
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_CHECK_TO, checkTo);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_TO, to);
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_CHECK_SUBJECT, checkSubject);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_SUBJECT, subject);
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_CHECK_SENDER, checkSender);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_SENDER, sender);
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_CHECK_RECIPIENT, checkRecipient);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_RECIPIENT, recipient);
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_CREATE_RESENT, createResent);
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_REMOVE_TRANSPORT, removeTransport);
}

// Five properties and the empty end entry fill the six places of map_.
const KVBPropertyMapEntry* CKVBSenderAdvanced::GetPropertyMap() {
    map_ = {{{"Headers", VT_BSTR, 0, &headers},
             {"CC", VT_BSTR, 0, &cc},
             {"BCC", VT_BSTR, 0, &bcc},
             {"CheckBCC", VT_BOOL, 0, &checkBCC},
             {"CheckCC", VT_BOOL, 0, &checkCC},
             {}}};
    return map_.data();
}

const DWORD* CKVBSenderAdvanced::GetHelpIdMap() {
    static constexpr int controls[] = {IDC_KVB_SENDER_CHECK_CC, IDC_KVB_SENDER_CC, IDC_KVB_SENDER_CHECK_BCC,
                                       IDC_KVB_SENDER_BCC, IDC_KVB_SENDER_HEADERS};
    static const DWORD* map = message_sender_config::HelpMap(IDD_KVB_SENDER_ADVANCED, controls);
    return map;
}

const KVBSenderCheckedField* CKVBSenderAdvanced::CheckedFields(std::size_t& count) const {
    count = std::size(message_sender_config::kAdvancedFields);
    return message_sender_config::kAdvancedFields;
}

void CKVBSenderAdvanced::CreateControls(QWidget* window) {
    using message_sender_config::kAdvancedFields;
    auto* layout = new QGridLayout(window);
    message_sender_config::AddCheckedRow(layout, window, "CC:", kAdvancedFields[0], 0);
    message_sender_config::AddCheckedRow(layout, window, "BCC:", kAdvancedFields[1], 1);
    // The label and the header field below it span both columns, as this field has no check box
    // beside it.
    layout->addWidget(new QLabel("Custom header fields", window), 2, 0, 1, 2);
    auto* headersEdit = new QTextEdit(window);
    vlm::ui::SetControlId(headersEdit, IDC_KVB_SENDER_HEADERS);
    layout->addWidget(headersEdit, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    // Row 3 takes the spare height, so the header field grows with the page.
    layout->setRowStretch(3, 1);
}

BOOL CKVBSenderAdvanced::OnInitDialog() {
    ccEdit_.SubclassDlgItem(IDC_KVB_SENDER_CC, this);
    bccEdit_.SubclassDlgItem(IDC_KVB_SENDER_BCC, this);
    // This field gets the general rich edit, not the single-line kind used for CC and BCC, as its
    // text may run over several header lines.
    headersEdit_.SubclassDlgItem(IDC_KVB_SENDER_HEADERS, this);
    CKVBSenderCheckedPage::OnInitDialog();
    EnableCheckedFields();
    return TRUE;
}

void CKVBSenderAdvanced::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_CHECK_CC, checkCC);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_CC, cc);
    vlm::ui::DDX_Check(dx, IDC_KVB_SENDER_CHECK_BCC, checkBCC);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_BCC, bcc);
    vlm::ui::DDX_Text(dx, IDC_KVB_SENDER_HEADERS, headers);
}
