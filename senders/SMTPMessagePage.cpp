/*
 * Edits the SMTP Sender's main message fields and can fill them from a message file. Stored
 * properties reach the public fields through the property map, and DoDataExchange carries the
 * fields to and from the controls. Two settings are converted on the way: a code page of 0 is
 * resolved on loading, and the 8-bit flag is stored inverted. LoadMessage writes to this page and
 * to the Advanced page it holds by reference, so it first saves what is on screen in both, then
 * shows the new values.
 */
#include "senders/SMTPMessagePage.h"

#include "framework/registration/Settings.h"
#include "framework/ui/CodePageCombo.h"
#include "framework/ui/FileDialogs.h"
#include "platform/com/ComError.h"
#include "platform/ui/ControlId.h"
#include "platform/win32/CodePage.h"
#include "senders/MessageFileSpread.h"
#include "senders/SMTPAdvancedPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <new>

namespace smtp_message_page {
// The position is the number stored as "DefaultTextEncoding": 0 None, 1 Quoted Printable, 2 Base
// 64.
constexpr const char* kTextEncodings[] = {"None", "Quoted Printable", "Base 64"};

// Dialog 239 (0xEF) with the From control 264 (0x108) gives 0x80EF0108.
constexpr DWORD HelpId(int control) {
    return 0x80000000u | (static_cast<DWORD>(IDD_KVB_SMTP_HEADERS) << 16) | static_cast<DWORD>(control);
}
// The document's character count holds one more than the text: its last paragraph's end.
void CutToLimit(QTextEdit& edit) {
    QTextDocument* document = edit.document();
    // A text of exactly 4,194,304 characters counts as 4,194,305 here and is left alone; one more
    // character and the tail is cut.
    if (document->characterCount() - 1 <= kKVBSMTPBodyLimit)
        return;
    QTextCursor cursor(document);
    cursor.setPosition(kKVBSMTPBodyLimit);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // The removal makes textChanged fire again and so calls this function once more; that call
    // finds the text within the limit and returns, which ends the recursion.
    cursor.removeSelectedText();
}
} // namespace smtp_message_page

LONG KVBSenderCodePage(LONG stored) {
    if (stored != 0)
        return stored;
    const vlm::MessageParseSettings options = vlm::CurrentMessageParseSettings();
    return options.hasCodePage && options.codePage != 0 ? options.codePage : static_cast<LONG>(GetACP());
}

// Only a reference to the Advanced page is kept, so that page must outlive this one.
CKVBSMTPHeadersConfigPage::CKVBSMTPHeadersConfigPage(CKVBSMTPBodyConfigPage& advanced)
    : CKVBVariablePage("Message"), advanced_(advanced) {}

// "Allow8BitHeaders" is bound to stored8Bit_, the inverted stored form, and not to allow8Bit,
// which the check box edits. Seven entries and the empty last one fill map_.
const KVBPropertyMapEntry* CKVBSMTPHeadersConfigPage::GetPropertyMap() {
    map_ = {{{"From", VT_BSTR, 0, &from},
             {"To", VT_BSTR, 0, &to},
             {"Subject", VT_BSTR, 0, &subject},
             {"Body", VT_BSTR, 0, &body},
             {"DefaultEncoding", VT_I4, 0, &codePage},
             {"DefaultTextEncoding", VT_I4, 0, &textEncoding},
             {"Allow8BitHeaders", VT_I4, 0, &stored8Bit_},
             {}}};
    return map_.data();
}

// The base call must come first, since it fills the two values converted here. As codePage itself
// is replaced, a later save writes the code page found and no longer 0.
void CKVBSMTPHeadersConfigPage::LoadFromComponent(IKVBComponent* descriptor) {
    CKVBVariablePage::LoadFromComponent(descriptor);
    codePage = KVBSenderCodePage(codePage);
    allow8Bit = stored8Bit_ == 0 ? TRUE : FALSE;
}

// The flag is turned back before the base call stores it. Any stored value but 0 loads as clear,
// so a 2 is saved as 1.
void CKVBSMTPHeadersConfigPage::SaveToComponent(IKVBComponent* descriptor) {
    stored8Bit_ = allow8Bit ? 0 : 1;
    CKVBVariablePage::SaveToComponent(descriptor);
}

const DWORD* CKVBSMTPHeadersConfigPage::GetHelpIdMap() {
    using smtp_message_page::HelpId;
    static constexpr DWORD map[] = {
        IDC_KVB_SMTP_FROM,
        HelpId(IDC_KVB_SMTP_FROM),
        IDC_KVB_SMTP_TO,
        HelpId(IDC_KVB_SMTP_TO),
        IDC_KVB_SMTP_SUBJECT,
        HelpId(IDC_KVB_SMTP_SUBJECT),
        IDC_KVB_SMTP_BODY,
        HelpId(IDC_KVB_SMTP_BODY),
        IDC_KVB_SMTP_TEXT_ENCODING,
        HelpId(IDC_KVB_SMTP_TEXT_ENCODING),
        IDC_KVB_SMTP_CODE_PAGE,
        HelpId(IDC_KVB_SMTP_CODE_PAGE),
        IDC_KVB_SMTP_ALLOW_8BIT,
        HelpId(IDC_KVB_SMTP_ALLOW_8BIT),
        IDC_KVB_SMTP_LOAD_MESSAGE,
        HelpId(IDC_KVB_SMTP_LOAD_MESSAGE),
        0,
        0,
    };
    return map;
}

void CKVBSMTPHeadersConfigPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    const auto add = [&](QWidget* control, int id, int row, int col, int colSpan = 1) {
        if (id != 0)
            vlm::ui::SetControlId(control, id);
        layout->addWidget(control, row, col, 1, colSpan);
    };
    add(new QLabel("From:", window), 0, 0, 0);
    add(new QTextEdit(window), IDC_KVB_SMTP_FROM, 0, 1, 3);
    add(new QLabel("To:", window), 0, 1, 0);
    add(new QTextEdit(window), IDC_KVB_SMTP_TO, 1, 1, 3);
    add(new QLabel("Subject:", window), 0, 2, 0);
    add(new QTextEdit(window), IDC_KVB_SMTP_SUBJECT, 2, 1, 3);
    add(new QLabel("Body", window), 0, 3, 0, 4);
    add(new QTextEdit(window), IDC_KVB_SMTP_BODY, 4, 0, 4);
    add(new QLabel("Encode Text Using:", window), 0, 5, 0, 2);
    auto* encodings = new QComboBox(window);
    for (const char* encoding : smtp_message_page::kTextEncodings)
        encodings->addItem(encoding);
    add(encodings, IDC_KVB_SMTP_TEXT_ENCODING, 5, 2);
    add(new QLabel("Default Encoding:", window), 0, 6, 0, 2);
    // Left empty here; OnInitDialog fills it once the stored code page is known.
    add(new QComboBox(window), IDC_KVB_SMTP_CODE_PAGE, 6, 2);
    add(new QCheckBox("Allow 8-bit characters in headers", window), IDC_KVB_SMTP_ALLOW_8BIT, 7, 0, 3);
    add(new QPushButton("Load Message ...", window), IDC_KVB_SMTP_LOAD_MESSAGE, 7, 3);
    layout->setColumnStretch(2, 1);
    // Row 4 is the body, which takes the height the sheet gains.
    layout->setRowStretch(4, 1);
}

BOOL CKVBSMTPHeadersConfigPage::OnInitDialog() {
    fromEdit_.SubclassDlgItem(IDC_KVB_SMTP_FROM, this);
    toEdit_.SubclassDlgItem(IDC_KVB_SMTP_TO, this);
    subjectEdit_.SubclassDlgItem(IDC_KVB_SMTP_SUBJECT, this);
    bodyEdit_.SubclassDlgItem(IDC_KVB_SMTP_BODY, this);
    // Filled before the base call, so that the first exchange finds the entries it has to select
    // from.
    if (codePages_.SubclassDlgItem(IDC_KVB_SMTP_CODE_PAGE, this))
        KVBFillCodePageCombo(codePages_, static_cast<UINT>(codePage));
    CKVBVariablePage::OnInitDialog();
    // Connected after the base call, so showing the stored body for the first time does not cut
    // it; later typing and pasting are held to the limit. The connection ends with its context
    // object.
    if (auto* bodyText = qobject_cast<QTextEdit*>(GetDlgItem(IDC_KVB_SMTP_BODY)))
        QObject::connect(bodyText, &QTextEdit::textChanged, ConnectionContext(),
                         [bodyText] { smtp_message_page::CutToLimit(*bodyText); });
    return TRUE;
}

void CKVBSMTPHeadersConfigPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_KVB_SMTP_FROM, from);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMTP_TO, to);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMTP_SUBJECT, subject);
    vlm::ui::DDX_Text(dx, IDC_KVB_SMTP_BODY, body);
    // A stored encoding outside 0 to 2, such as 5, becomes -1 and shows no selection; saving then
    // leaves the 5 in place unless an entry was chosen.
    int encoding =
        textEncoding >= 0 && textEncoding < static_cast<LONG>(std::size(smtp_message_page::kTextEncodings))
            ? static_cast<int>(textEncoding)
            : -1;
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_SMTP_TEXT_ENCODING, encoding);
    if (dx.Saving() && encoding >= 0)
        textEncoding = encoding;
    vlm::ui::DDX_Check(dx, IDC_KVB_SMTP_ALLOW_8BIT, allow8Bit);
    // Without the combo box the code page stays as loaded, in both directions.
    if (!codePages_.GetWidget())
        return;
    if (dx.Saving()) {
        const int chosen = codePages_.GetCurSel();
        // With nothing selected, a code page the list does not hold is kept.
        if (chosen >= 0)
            codePage = static_cast<LONG>(codePages_.GetItemData(chosen));
        return;
    }
    int shown = vlm::ui::CB_ERR;
    // The cast through UINT keeps a negative LONG from being sign-extended when DWORD_PTR has 64
    // bits, which would spoil the comparison. With no match shown stays CB_ERR and the selection
    // is cleared.
    for (int i = 0; i < codePages_.GetCount(); ++i)
        if (codePages_.GetItemData(i) == static_cast<DWORD_PTR>(static_cast<UINT>(codePage)))
            shown = i;
    codePages_.SetCurSel(shown);
}

BOOL CKVBSMTPHeadersConfigPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_SMTP_LOAD_MESSAGE) {
        LoadMessage();
        return TRUE;
    }
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

// Each early return comes before the first field is replaced, so a cancelled dialog, an unreadable
// file or a failed parse changes none of the message texts.
void CKVBSMTPHeadersConfigPage::LoadMessage() {
    // Saves the screen first: the parse below needs the code page now selected, and the final
    // UpdateData(FALSE) would otherwise put old values over the user's other edits, such as the
    // text encoding.
    if (!UpdateData(TRUE))
        return;
    std::string path;
    if (KVBBrowseMessageFiles(path, FALSE) != IDOK)
        return;
    std::string bytes;
    if (!KVBReadMessageFile(path, bytes))
        return;
    // Parsed into a local, so an exception midway leaves no half-replaced message.
    KVBSpreadMessage spread;
    try {
        spread = KVBSpreadMessageText(bytes, codePage);
    } catch (const vlm::ComError&) {
        return;
    } catch (const std::bad_alloc&) {
        return;
    }
    from = std::move(spread.from);
    to = std::move(spread.to);
    subject = std::move(spread.subject);
    body = std::move(spread.body);
    // If the Advanced page has no window, setting its field is enough. If it has one, its controls
    // are saved first, or the refresh below would undo unsaved CC and BCC edits.
    const bool advancedShown = advanced_.GetWidget() != nullptr;
    if (advancedShown)
        advanced_.UpdateData(TRUE);
    // Must follow the save above, which would otherwise put the old header fields from the screen
    // over the new ones.
    advanced_.headers = std::move(spread.headers);
    if (advancedShown)
        advanced_.UpdateData(FALSE);
    UpdateData(FALSE);
}
