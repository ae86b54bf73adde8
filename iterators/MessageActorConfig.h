// CKVBMessageActorConfig: the "General" page of the Message Actor (dialog 1112): the account whose
// messages the actor acts on, the action, and for Move and Copy the target folder.
//
// The account list holds the host's accounts (its system object's value of kind 3) whose
// "MessageActorFlags" is not 0, sorted; the stored account name selects the first entry that begins
// with it (case ignored), else the first entry. The lists are enabled only with an account listed;
// the folder and "Select..." only then and for Move or Copy. "Select..." runs the MAPI folder dialog
// on the store of the selected account when it is a MAPI account, with its client library, profile
// and password (passed to the logon as the account's Flags 0x4000 and 0x2000 say) and without store
// choice; OK there replaces the folder's name and identifier. Choosing another account or action
// keeps the folder. The members are read back from the controls when the window goes.
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/ui/PropertyPage.h"
#include "platform/ui/ComboBox.h"

#include <string>
#include <vector>

inline constexpr int IDD_KVB_MESSAGE_ACTOR = 1112;
inline constexpr int IDC_KVB_MESSAGE_ACTOR_ACCOUNT_LABEL = 1042;
inline constexpr int IDC_KVB_MESSAGE_ACTOR_ACCOUNT = 1043;
inline constexpr int IDC_KVB_MESSAGE_ACTOR_ACTION_LABEL = 1044;
inline constexpr int IDC_KVB_MESSAGE_ACTOR_ACTION = 1045;
inline constexpr int IDC_KVB_MESSAGE_ACTOR_FOLDER_LABEL = 1046;
inline constexpr int IDC_KVB_MESSAGE_ACTOR_FOLDER = 1047;
inline constexpr int IDC_KVB_MESSAGE_ACTOR_SELECT = 1049;

// The account Flags bits that pass the profile name and the password to the MAPI logon.
inline constexpr LONG kKVBMAPIUseProfileName = 0x4000;
inline constexpr LONG kKVBMAPIUseProfilePassword = 0x2000;

class CKVBMessageActorConfig final : public CKVBPropertyPage {
public:
    CKVBMessageActorConfig();

    std::string account;
    LONG action = 0;
    std::string folderName;
    std::string folderId;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/MessageActor.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void FillAccounts();
    void ApplyEnablingRule();
    void OnSelectFolder();
    ComPtr<IKVBUser> SelectedAccount() const;

    vlm::ui::ComboBox accounts_;
    std::vector<ComPtr<IKVBUser>> listed_;
};
