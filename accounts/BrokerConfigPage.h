// CKVBBrokerConfig: the "Broker" page of the account kinds whose mail clients may log in to the
// host's broker: "Enable Login From Mail Clients" and the login name and password they log in with
// (the account's Account and Password). The two edits are enabled exactly while the box is checked;
// their labels stay enabled.
//
// One instance per kind (the template's argument is the kind's row of dialog and control ids);
// KVBLoadBrokerPage and KVBStoreBrokerPage move the values between the account and the page.
#pragma once

#include "accounts/AccountKindPage.h"
#include "framework/interfaces/AccountInterface.h"

#include <string>

struct KVBBrokerConfigIds {
    int dialog;
    int enable;
    int loginEdit;
    int loginLabel;
    int passwordEdit;
    int passwordLabel;
    const char* helpPage;
};

class CKVBBrokerConfigBase : public CKVBAccountKindPage<KVBBrokerConfigIds, 5> {
public:
    explicit CKVBBrokerConfigBase(const KVBBrokerConfigIds& ids);

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    BOOL enabled = FALSE;
    // ANSI text.
    std::string loginName;
    std::string password;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void EnableLoginEdits();
};

template <const KVBBrokerConfigIds& Row>
using CKVBBrokerConfig = CKVBAccountKindPageOf<CKVBBrokerConfigBase, Row>;

// The kinds' rows: dialog; check box, login edit, login label, password edit, password label; topic.
inline constexpr KVBBrokerConfigIds kKVBRFC822ServerConfigIds{
    1053, 588, 590, 589, 592, 591, "html/RFC822AccountsServer.htm"};
inline constexpr KVBBrokerConfigIds kKVBEudoraAccountLoginIds{
    1087, 891, 893, 892, 895, 894, "html/EudoraAccountsServer.htm"};
inline constexpr KVBBrokerConfigIds kKVBOE56LoginConfigIds{
    1061, 652, 654, 653, 656, 655, "html/OEAccountsServer.htm"};
inline constexpr KVBBrokerConfigIds kKVBMAPILoginConfigIds{
    1081, 854, 856, 855, 858, 857, "html/MAPIAccountsServer.htm"};
inline constexpr KVBBrokerConfigIds kKVBSimpleMAPIConfigServerIds{
    1075, 822, 824, 823, 826, 825, "html/SMAPIAccountsServer.htm"};
// The Unix mailbox kind's own Broker page behaves the same.
inline constexpr KVBBrokerConfigIds kKVBUnixLoginConfigIds{
    1057, 617, 619, 618, 621, 620, "html/UnixAccountsServer.htm"};

using CKVBRFC822ServerConfig = CKVBBrokerConfig<kKVBRFC822ServerConfigIds>;
using CKVBEudoraAccountLogin = CKVBBrokerConfig<kKVBEudoraAccountLoginIds>;
using CKVBOE56LoginConfig = CKVBBrokerConfig<kKVBOE56LoginConfigIds>;
using CKVBMAPILoginConfig = CKVBBrokerConfig<kKVBMAPILoginConfigIds>;
using CKVBSimpleMAPIConfigServer = CKVBBrokerConfig<kKVBSimpleMAPIConfigServerIds>;
using CKVBUnixLoginConfig = CKVBBrokerConfig<kKVBUnixLoginConfigIds>;

// Before the sheet runs: enabled from the kind's login bit of Flags, the login name and password
// from Account and Password (in the ANSI code page).
void KVBLoadBrokerPage(CKVBBrokerConfigBase& page, IKVBUser* account, LONG loginBit);
// After OK: stores Account and Password and sets loginBit in flags (the Flags word the kind is
// rebuilding) when enabled. The first failing setter's result (E_OUTOFMEMORY), else S_OK.
HRESULT KVBStoreBrokerPage(const CKVBBrokerConfigBase& page, IKVBUser* account, LONG loginBit, LONG& flags);
