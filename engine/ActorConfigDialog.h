// CKVBActorConfigDialog: the "General" page of the Debug Alert (dialog 214): the action, the type of
// the message (not for a sound) and the alert's text, or the sound file's name, which "Browse..."
// chooses (only for a sound).
//
// Configure hands the page the descriptor's mode word (Flags) and text (String) and takes them back
// after OK: the mode is rebuilt from the two lists when the page's window goes, as (type AND 0xF)
// * 16 OR (action AND 0xF).
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariablePage.h"

#include <string>

inline constexpr int IDD_KVB_ACTOR_CONFIG = 214;
inline constexpr int IDC_KVB_ALERT_TEXT = 233;
inline constexpr int IDC_KVB_ALERT_ACTION = 376;
inline constexpr int IDC_KVB_ALERT_ACTION_LABEL = 377;
inline constexpr int IDC_KVB_ALERT_TEXT_LABEL = 378;
inline constexpr int IDC_KVB_ALERT_TYPE_LABEL = 379;
inline constexpr int IDC_KVB_ALERT_TYPE = 380;
inline constexpr int IDC_KVB_ALERT_BROWSE = 708;

// The actions and types of the mode word.
inline constexpr int KVB_ALERT_MESSAGE_BOX = 0;
inline constexpr int KVB_ALERT_WRITE_TO_LOG = 1;
inline constexpr int KVB_ALERT_PLAY_SOUND = 2;

class CKVBActorConfigDialog : public CKVBVariablePage {
public:
    CKVBActorConfigDialog();

    LONG mode = 0;
    std::string text;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/DebugAlert.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void ApplyActionRule();
    void OnBrowse();

    int action_ = 0;
    int type_ = 0;
    CKVBRichEditCtrl textEdit_;
    std::string soundFolder_;
};
