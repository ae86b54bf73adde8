// The "Advanced" page of the POP3 and IMAP kinds: the server's port with its "Use Default" button
// and the time-out slider (1 to 10 steps of 30 seconds) with its text. The page holds Timeout as it
// was given until its window opens; from then on Timeout is the slider's position times 30000, so a
// value between two steps is rounded down only when the page was shown.
#pragma once

#include "framework/ui/PropertyPage.h"
#include "platform/ui/SliderCtrl.h"

#include <string>

struct KVBMailAdvancedIds {
    int dialog;
    int portEdit;
    int useDefault;
    LONG defaultPort;
    const char* portLabel;
    const char* helpPage;
    const DWORD* helpIds;
};

inline constexpr int kKVBTimeoutSlider = 249;
inline constexpr int kKVBTimeoutText = 251;
inline constexpr LONG kKVBTimeoutStep = 30000;
inline constexpr int kKVBTimeoutFirstStep = 1;
inline constexpr int kKVBTimeoutLastStep = 10;

// The slider's text for a time-out in ms: "1 minute 30 seconds", "2 minutes", "30 seconds".
std::string KVBTimeoutText(LONG timeout);

class CKVBMailAdvancedPage : public CKVBPropertyPage {
public:
    explicit CKVBMailAdvancedPage(const KVBMailAdvancedIds& ids);

    const DWORD* GetHelpIdMap() override { return ids_.helpIds; }
    const char* GetHelpPage() override { return ids_.helpPage; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    LONG port = 0;
    LONG timeout = 0;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void FollowSlider();

    const KVBMailAdvancedIds& ids_;
    vlm::ui::SliderCtrl slider_;
    int position_ = kKVBTimeoutFirstStep;
};

extern const KVBMailAdvancedIds kKVBUserConfigAdvancedIds;
extern const KVBMailAdvancedIds kKVBIMAPAdvancedPageIds;
