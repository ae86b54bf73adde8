// The Message Sender's own pages; its "Server" and "Authentication" pages are the SMTP Sender's
// (SenderServerPage.h, SenderAuthPage.h).
//
// CKVBSenderConfig, "General" (dialog 1107): in "Replace Message Fields" the check boxes From: (1017),
// To: (1018) and Subject: (1019) with their fields (1020, 1021, 1022); in "Server Substitutions" Sender:
// (1015) and Recipient: (1016) with theirs (211, 212); "Create Resent Fields" (1023) and "Remove
// Transport Fields" (1024). CKVBSenderAdvanced, "Advanced" (dialog 1109): CC: (1059) and BCC: (1060)
// with their fields (1056, 1057) and the custom header fields (1028).
//
// Each check box enables its field, when the page opens and whenever it is clicked; a disabled field
// keeps its text, which is stored as well. Both pages load and store through their property maps.
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_SENDER_GENERAL = 1107;
inline constexpr int IDD_KVB_SENDER_ADVANCED = 1109;
inline constexpr int IDC_KVB_SENDER_CHECK_SENDER = 1015;
inline constexpr int IDC_KVB_SENDER_CHECK_RECIPIENT = 1016;
inline constexpr int IDC_KVB_SENDER_CHECK_FROM = 1017;
inline constexpr int IDC_KVB_SENDER_CHECK_TO = 1018;
inline constexpr int IDC_KVB_SENDER_CHECK_SUBJECT = 1019;
inline constexpr int IDC_KVB_SENDER_FROM = 1020;
inline constexpr int IDC_KVB_SENDER_TO = 1021;
inline constexpr int IDC_KVB_SENDER_SUBJECT = 1022;
inline constexpr int IDC_KVB_SENDER_SENDER = 211;
inline constexpr int IDC_KVB_SENDER_RECIPIENT = 212;
inline constexpr int IDC_KVB_SENDER_CREATE_RESENT = 1023;
inline constexpr int IDC_KVB_SENDER_REMOVE_TRANSPORT = 1024;
inline constexpr int IDC_KVB_SENDER_HEADERS = 1028;
inline constexpr int IDC_KVB_SENDER_CC = 1056;
inline constexpr int IDC_KVB_SENDER_BCC = 1057;
inline constexpr int IDC_KVB_SENDER_CHECK_CC = 1059;
inline constexpr int IDC_KVB_SENDER_CHECK_BCC = 1060;

// A check box and the field it enables.
struct KVBSenderCheckedField {
    int check;
    int field;
};

// A page whose check boxes enable their fields.
class CKVBSenderCheckedPage : public CKVBVariablePage {
public:
    using CKVBVariablePage::CKVBVariablePage;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    virtual const KVBSenderCheckedField* CheckedFields(std::size_t& count) const = 0;
    void EnableCheckedFields();
};

class CKVBSenderConfig final : public CKVBSenderCheckedPage {
public:
    CKVBSenderConfig() : CKVBSenderCheckedPage("General") {}

    std::string from, recipient, sender, subject, to;
    BOOL createResent = FALSE, removeTransport = FALSE;
    BOOL checkFrom = FALSE, checkRecipient = FALSE, checkSender = FALSE, checkSubject = FALSE,
         checkTo = FALSE;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/MessageSender.htm#general"; }
    const DWORD* GetHelpIdMap() override;

protected:
    const KVBSenderCheckedField* CheckedFields(std::size_t& count) const override;
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 13> map_{};
    std::array<CKVBSingleLineRichEdit, 5> edits_;
};

class CKVBSenderAdvanced final : public CKVBSenderCheckedPage {
public:
    CKVBSenderAdvanced() : CKVBSenderCheckedPage("Advanced") {}

    std::string headers, cc, bcc;
    BOOL checkBCC = FALSE, checkCC = FALSE;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/MessageSender.htm#advanced"; }
    const DWORD* GetHelpIdMap() override;

protected:
    const KVBSenderCheckedField* CheckedFields(std::size_t& count) const override;
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 6> map_{};
    CKVBSingleLineRichEdit ccEdit_, bccEdit_;
    CKVBRichEditCtrl headersEdit_;
};
