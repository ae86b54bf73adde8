// CKVBSMTPHeadersConfigPage: the SMTP Sender's "Message" page (dialog 239): From (264), To (265),
// Subject (266), the body (263, up to 4,194,304 characters), the transfer encoding of text (466: None,
// Quoted Printable, Base 64), the character set (1066), "Allow 8-bit characters in headers" (467) and
// "Load Message ..." (461).
//
// Its property map binds "From", "To", "Subject", "Body", "DefaultEncoding", "DefaultTextEncoding" and
// "Allow8BitHeaders". A stored code page of 0 loads as the default one (the "DefaultCodePage" option,
// else the ANSI code page); the box is checked when the stored "Allow8BitHeaders" is 0 and stores 0
// checked, 1 clear. An encoding or code page the lists do not hold shows no selection and stays.
//
// "Load Message ..." spreads a chosen message file (MessageFileSpread.h) over this page's fields and the
// Advanced page's custom header fields; a file that cannot be read leaves every field as it was.
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"
#include "platform/ui/ComboBox.h"

#include <array>
#include <string>

class CKVBSMTPBodyConfigPage;

inline constexpr int IDD_KVB_SMTP_HEADERS = 239;
inline constexpr int IDC_KVB_SMTP_FROM = 264;
inline constexpr int IDC_KVB_SMTP_TO = 265;
inline constexpr int IDC_KVB_SMTP_SUBJECT = 266;
inline constexpr int IDC_KVB_SMTP_BODY = 263;
inline constexpr int IDC_KVB_SMTP_TEXT_ENCODING = 466;
inline constexpr int IDC_KVB_SMTP_CODE_PAGE = 1066;
inline constexpr int IDC_KVB_SMTP_ALLOW_8BIT = 467;
inline constexpr int IDC_KVB_SMTP_LOAD_MESSAGE = 461;

// The body field's limit, in characters.
inline constexpr int kKVBSMTPBodyLimit = 4194304;

// The code page a stored "DefaultEncoding" stands for: itself when not 0, else the "DefaultCodePage"
// option when set and not 0, else the ANSI code page.
LONG KVBSenderCodePage(LONG stored);

class CKVBSMTPHeadersConfigPage final : public CKVBVariablePage {
public:
    explicit CKVBSMTPHeadersConfigPage(CKVBSMTPBodyConfigPage& advanced);

    std::string from;
    std::string to;
    std::string subject;
    std::string body;
    LONG codePage = 0;
    LONG textEncoding = 0;
    BOOL allow8Bit = TRUE;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    void LoadFromComponent(IKVBComponent* descriptor) override;
    void SaveToComponent(IKVBComponent* descriptor) override;
    const char* GetHelpPage() override { return "html/SMTPSender.htm#headers"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void LoadMessage();

    CKVBSMTPBodyConfigPage& advanced_;
    std::array<KVBPropertyMapEntry, 8> map_{};
    LONG stored8Bit_ = 0;
    CKVBSingleLineRichEdit fromEdit_, toEdit_, subjectEdit_;
    CKVBRichEditCtrl bodyEdit_;
    vlm::ui::ComboBox codePages_;
};
