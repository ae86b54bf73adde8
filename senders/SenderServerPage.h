// The "Server" page of the SMTP Sender (dialog 241) and of the Message Sender (dialog 1110): the HELO
// domain (267), the server (1009), the port (1013) with "Use Default" (402) putting 25 into it, and the
// time limit as a track bar (350) of 1 to 10 steps of 30 seconds with its text (351).
//
// Its property map binds "Helo", "Server", "Port" and "Timeout". Showing the page settles Timeout on the
// track bar's step (a stored 0 becomes 30000); a page never shown keeps the loaded values. Leaving the
// page checks the port against lowest .. 65535 and stays on a number outside it.
#pragma once

#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"
#include "platform/ui/SliderCtrl.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_SMTP_SERVER = 241;
inline constexpr int IDD_KVB_SENDER_SERVER = 1110;
inline constexpr int IDC_KVB_SENDER_HELO = 267;
inline constexpr int IDC_KVB_SENDER_SERVER = 1009;
inline constexpr int IDC_KVB_SENDER_PORT = 1013;
inline constexpr int IDC_KVB_SENDER_DEFAULT_PORT = 402;
inline constexpr int IDC_KVB_SENDER_TIMEOUT = 350;
inline constexpr int IDC_KVB_SENDER_TIMEOUT_TEXT = 351;

inline constexpr LONG kKVBSenderTimeoutStep = 30000;
inline constexpr int kKVBSenderTimeoutFirstStep = 1;
inline constexpr int kKVBSenderTimeoutLastStep = 10;

// The text of a time limit of seconds: "%d seconds" below a minute, else whole minutes ("1 minute",
// "%d minutes") with the remaining seconds after them (" %d seconds").
std::string KVBSenderTimeoutText(int seconds);

struct KVBSenderServerPageKind {
    int dialog;
    const char* helpPage;
    // The smallest port the page takes.
    LONG lowestPort;
};

inline constexpr KVBSenderServerPageKind kKVBSMTPServerPage{IDD_KVB_SMTP_SERVER, "html/SMTPSender.htm#server",
                                                            0};
// The Message Sender takes no port 0 either: a run with it only fails.
inline constexpr KVBSenderServerPageKind kKVBMessageSenderServerPage{IDD_KVB_SENDER_SERVER,
                                                                     "html/MessageSender.htm#server", 1};

class CKVBSenderServerPage final : public CKVBVariablePage {
public:
    explicit CKVBSenderServerPage(const KVBSenderServerPageKind& kind);

    std::string helo;
    std::string server;
    LONG port = 25;
    LONG timeout = 0;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return kind_.helpPage; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void FollowSlider();

    const KVBSenderServerPageKind& kind_;
    std::array<KVBPropertyMapEntry, 5> map_{};
    std::array<DWORD, 16> helpIds_{};
    int position_ = kKVBSenderTimeoutFirstStep;
    CKVBSingleLineRichEdit heloEdit_, serverEdit_;
    vlm::ui::SliderCtrl slider_;
};
