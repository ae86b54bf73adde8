// The "Connection" page of the POP3 and IMAP kinds: "If Dialup Connected:" (IsConnected) and the
// sorted check list of the system's dial-up entries, those named in Dialup (one per line, compared
// without case) checked. When the window closes Dialup becomes the checked entries in list order,
// each followed by a line feed, so names the system does not know are dropped. The system's entries
// come from whoever builds the page (the dial-up component's, DialupEntries.h).
//
// The POP3 page enables the list while the box is checked and the box only while the list has an
// entry; the IMAP page enables the list while the box is checked or indeterminate and always keeps
// the box enabled.
#pragma once

#include "framework/ui/PropertyPage.h"
#include "platform/ui/CheckListBox.h"

#include <string>
#include <vector>

inline constexpr int kKVBDialupCheck = 393;
inline constexpr int kKVBDialupList = 399;

class CKVBMailConnectionPage : public CKVBPropertyPage {
public:
    // imap: the IMAP page's enabling rule and help topic.
    explicit CKVBMailConnectionPage(bool imap);

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    BOOL connected = FALSE;
    // ANSI text.
    std::string dialup;
    std::vector<std::string> systemEntries;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void EnableList();

    bool imap_;
    vlm::ui::CheckListBox list_;
};
