// CKVBRuleGeneralConfig: the "General" page of the rule's "Rule Properties" sheet (dialog 233). It
// shows the rule's three option bits as check boxes and its message mark as text; the rule hands it
// its Flags and SubjectMark and takes both back after OK (the page has no property map: the rule is
// no component descriptor).
//
// The boxes and the text are read back whenever the page is left and when its window is destroyed;
// flags then keeps every bit but the three as it was given. A page never shown keeps what it was given.
#pragma once

#include "framework/ui/PropertyPage.h"

#include <string>

inline constexpr int IDD_KVB_RULE_GENERAL = 233;
inline constexpr int IDC_KVB_RULE_CONTINUE = 255;
inline constexpr int IDC_KVB_RULE_REALTIME = 705;
inline constexpr int IDC_KVB_RULE_HEADER_ONLY = 706;
inline constexpr int IDC_KVB_RULE_MARK_LABEL = 390;
inline constexpr int IDC_KVB_RULE_MARK = 211;

// The rule's Flags bits that the page sets; the rule itself gives them no meaning.
inline constexpr LONG KVBRuleContinueWithNext = 0x1;
inline constexpr LONG KVBRuleRealtime = 0x10000;
inline constexpr LONG KVBRuleHeaderOnly = 0x20000;

class CKVBRuleGeneralConfig final : public CKVBPropertyPage {
public:
    CKVBRuleGeneralConfig(LONG flags, std::string subjectMark);

    // Control help ids 0x80000000 | 233 << 16 | control id, for the label, the edit and the boxes.
    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/ConstructorRule.htm"; }

    LONG flags;
    std::string subjectMark; // ANSI

protected:
    void CreateControls(QWidget* window) override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;
};
