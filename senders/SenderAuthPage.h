// The "Authentication" page of the SMTP Sender (dialog 242) and of the Message Sender (dialog 1111):
// "Require authentication" (262), which enables the account (1007) and the password (1008) fields.
//
// Its property map binds the sheet's flag ("Require" or "CheckAuth"), "Account" and "Password". The
// password is stored sealed (SenderPassword.h): the page opens it when loaded and shows it in the clear
// (the field masks it); saving seals what the field holds. A stored record that does not open shows an
// empty field and is kept as it is unless something is typed there.
#pragma once

#include "framework/ui/Edit.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"
#include "senders/SenderPassword.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_SMTP_AUTH = 242;
inline constexpr int IDD_KVB_SENDER_AUTH = 1111;
inline constexpr int IDC_KVB_SENDER_REQUIRE_AUTH = 262;
inline constexpr int IDC_KVB_SENDER_ACCOUNT = 1007;
inline constexpr int IDC_KVB_SENDER_PASSWORD = 1008;

struct KVBSenderAuthPageKind {
    int dialog;
    const char* helpPage;
    // The custom property of the check box.
    const char* flagKey;
};

inline constexpr KVBSenderAuthPageKind kKVBSMTPAuthPage{IDD_KVB_SMTP_AUTH,
                                                        "html/SMTPSender.htm#authentication", "Require"};
inline constexpr KVBSenderAuthPageKind kKVBMessageSenderAuthPage{
    IDD_KVB_SENDER_AUTH, "html/MessageSender.htm#authentication", "CheckAuth"};

class CKVBSenderAuthPage final : public CKVBVariablePage {
public:
    explicit CKVBSenderAuthPage(const KVBSenderAuthPageKind& kind);

    // The stored flag: the box shows its low 16 bits, which the senders read; a shown page stores 0 or 1.
    LONG require = 0;
    std::string account;
    KVBPagePassword password;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    void LoadFromComponent(IKVBComponent* descriptor) override;
    void SaveToComponent(IKVBComponent* descriptor) override;
    const char* GetHelpPage() override { return kind_.helpPage; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void EnableFields();

    const KVBSenderAuthPageKind& kind_;
    std::array<KVBPropertyMapEntry, 4> map_{};
    std::array<DWORD, 8> helpIds_{};
    CKVBSingleLineRichEdit accountEdit_;
    CKVBEdit passwordEdit_;
};
