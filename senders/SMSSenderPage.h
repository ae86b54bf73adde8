// CKVBSMSSenderPage: the SMS Sender's page "General" (dialog 1108): the sending method (1030, the one
// entry "SNPP Gate"), the pager or phone number (1040), the message (211), the gateway's server (1036)
// and port (1038, 0 to 65535, checked when the page is left), the user name (1037) and the password
// (1039, masked; stored sealed, shown in the clear).
//
// Its property map binds "Phone", "Message", "Server", "Port", "Username", "Password" and "Method". A
// stored port of 0 shows as 4444, the gateways' usual port, which OK then stores; a method the list
// does not hold shows no selection and stays.
#pragma once

#include "framework/ui/Edit.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"
#include "senders/SenderPassword.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_SMS_SENDER = 1108;
inline constexpr int IDC_KVB_SMS_METHOD = 1030;
inline constexpr int IDC_KVB_SMS_PHONE = 1040;
inline constexpr int IDC_KVB_SMS_MESSAGE = 211;
inline constexpr int IDC_KVB_SMS_SERVER = 1036;
inline constexpr int IDC_KVB_SMS_PORT = 1038;
inline constexpr int IDC_KVB_SMS_USER = 1037;
inline constexpr int IDC_KVB_SMS_PASSWORD = 1039;

inline constexpr LONG kKVBSnppDefaultPort = 4444;

class CKVBSMSSenderPage final : public CKVBVariablePage {
public:
    CKVBSMSSenderPage() : CKVBVariablePage("General") {}

    std::string phone, message, server, user;
    LONG port = 0;
    LONG method = 0;
    KVBPagePassword password;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    void LoadFromComponent(IKVBComponent* descriptor) override;
    void SaveToComponent(IKVBComponent* descriptor) override;
    const char* GetHelpPage() override { return "html/SMSSender.htm"; }
    const DWORD* GetHelpIdMap() override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 8> map_{};
    CKVBSingleLineRichEdit phoneEdit_, serverEdit_, userEdit_;
    CKVBRichEditCtrl messageEdit_;
    CKVBEdit passwordEdit_;
};
