// The "Server" page of the POP3 and IMAP kinds: server, login name and password (hidden), and
// "Test Account", which talks to the server with the port and time-out the Advanced page shows at
// that moment (ServerChecks.h).
#pragma once

#include "accounts/MailAdvancedPage.h"
#include "accounts/ServerChecks.h"
#include "framework/ui/PropertyPage.h"

#include <string>

struct KVBMailServerIds {
    int dialog;
    int serverEdit, serverLabel;
    int loginEdit, loginLabel;
    int passwordEdit, passwordLabel;
    int testButton;
    // Which test the button runs.
    KVBServerCheckResult (*test)(const KVBServerSettings&);
    const char* helpPage;
    const DWORD* helpIds;
};

class CKVBMailServerPage : public CKVBPropertyPage {
public:
    CKVBMailServerPage(const KVBMailServerIds& ids, CKVBMailAdvancedPage& advanced);

    const DWORD* GetHelpIdMap() override { return ids_.helpIds; }
    const char* GetHelpPage() override { return ids_.helpPage; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    // The server settings as the pages hold them now, reading the controls of both pages that are
    // open.
    KVBServerSettings CurrentSettings();

    // ANSI texts.
    std::string server;
    std::string login;
    std::string password;

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    const KVBMailServerIds& ids_;
    CKVBMailAdvancedPage& advanced_;
};

extern const KVBMailServerIds kKVBUserConfigPOP3Ids;
extern const KVBMailServerIds kKVBIMAPServerPageIds;
