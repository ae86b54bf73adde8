// The "MAPI" (advanced) page of the MAPI and Simple MAPI kinds: the mail client (the registered
// clients, the stored one selected without regard to case, else the first), the profile's name,
// password and (MAPI kind) domain, each passed only while its box is checked, and "Test Account".
//
// MAPI kind: a client is listed with the first of "DLLPathEx" and "DLLPath" that names a library with
// the logon exports; with no client listed the profile controls and "Test Account" are disabled.
// The client is taken when the page is left and when it closes ("ClientName" and "ClientDLL").
// Simple MAPI kind: every client with a "DLLPath" is listed as it stands; its controls stay enabled
// and the client is taken when the page closes ("ClientName" only).
//
// The profile password is kept sealed in the account: the page opens it for its edit and the sheet
// seals it again after OK (KVBOpenProfilePassword, KVBSealProfilePassword).
#pragma once

#include "accounts/MailClients.h"
#include "framework/ui/PropertyPage.h"
#include "platform/ui/ComboBox.h"

#include <string>
#include <vector>

struct KVBMAPIClientIds {
    int dialog;
    int clientLabel;
    int clientList;
    int nameCheck;
    int nameEdit;
    int passwordCheck;
    int passwordEdit;
    int domainCheck; // 0: the kind has no domain
    int domainEdit;
    int testButton;
    KVBMailClientLibrary library;
    const char* helpPage;
};

class CKVBMAPIClientPage : public CKVBPropertyPage {
public:
    explicit CKVBMAPIClientPage(const KVBMAPIClientIds& ids);
    // The opened password is overwritten.
    ~CKVBMAPIClientPage() override;

    const DWORD* GetHelpIdMap() override { return helpIds_.data(); }
    const char* GetHelpPage() override { return ids_.helpPage; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    std::string clientName;
    std::string clientLibrary; // MAPI kind only
    std::string profileName;
    std::string password; // as the user sees it
    std::string domain;
    BOOL useName = FALSE;
    BOOL usePassword = FALSE;
    BOOL useDomain = FALSE;
    // The stored "ProfilePassword": a sealed record, or plain text stored before it was sealed.
    std::string storedPassword;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    BOOL OnKillActive() override;
    void OnDestroy() override;

private:
    void ApplyEnablingRule();
    void StoreClient();
    void TestAccount();

    const KVBMAPIClientIds& ids_;
    std::vector<DWORD> helpIds_;
    vlm::ui::ComboBox list_;
    std::vector<KVBMailClient> clients_;
    int selection_ = -1;
};

inline constexpr KVBMAPIClientIds kKVBMAPIAdvancedConfigIds{1092,
                                                            937,
                                                            938,
                                                            929,
                                                            930,
                                                            931,
                                                            932,
                                                            933,
                                                            859,
                                                            936,
                                                            KVBMailClientLibrary::Extended,
                                                            "html/MAPIAccountsAdvanced.htm"};
inline constexpr KVBMAPIClientIds kKVBSimpleMAPIConfigAdvancedIds{1077,
                                                                  939,
                                                                  933,
                                                                  836,
                                                                  211,
                                                                  837,
                                                                  838,
                                                                  0,
                                                                  0,
                                                                  935,
                                                                  KVBMailClientLibrary::Simple,
                                                                  "html/SMAPIAccountsAdvanced.htm"};

// The password the edit shows for a stored "ProfilePassword": the sealed record opened, or the text
// itself when it is no sealed record (stored in the clear before). A record that does not open shows
// empty.
std::string KVBOpenProfilePassword(const std::string& stored);
// What OK stores for the password shown: the stored text again when it was a record that did not
// open and the edit is still empty (so a record of another key is not lost), else the password
// sealed. "" or an error line.
std::string KVBSealProfilePassword(const std::string& stored, const std::string& shown, std::string& sealed);
