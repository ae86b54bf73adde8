// CKVBTextConditionConfigDialog: the "General" page of the Simple Condition (dialog 212): the source
// and its header or variable name, "met if" / "NOT met if", the action, the defined text and the
// boxes "Match Case", "Use Wildcards" and "Use Regular Expressions", with the options button of the
// regular-expression word (CKVBDialogWith1Regexp; a word without a mode opens as RegSearch, as the
// check searches by default).
//
// Configure fills source, sourceName, flags, text and regexpFlags before the sheet runs and reads
// them after OK. When the page's window goes, flags is rebuilt whole: the action list's position (15
// when nothing is selected) | 0x10, 0x20, 0x40 for the ticked boxes | 0x100 for "met if", 0x200 for
// "NOT met if". source takes the source list's position; a stored source outside the list, shown
// with nothing selected, stays as it was unless the user picks one.
//
// Enabling, after every change: the name box for "Header Field" and "Custom Variable" (only the latter
// offers the rule's variables, inserted as bare names); the defined text, "Match Case" and "Use
// Wildcards" unless the action is "Empty", the last two also only while "Use Regular Expressions" is
// clear; "Use Regular Expressions" while neither of the other boxes is ticked and the action is not
// "Empty", and always while it is ticked itself, so that a stored mode can be cleared (the action
// list, which it greys, could otherwise never be reached again); the options button while it is
// ticked.
#pragma once

#include "filters/DialogWith1Regexp.h"
#include "filters/TextCondition.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"

#include <string>

inline constexpr int IDD_KVB_TEXT_CONDITION = 212;
inline constexpr int IDC_KVB_TEXT_MET = 201;
inline constexpr int IDC_KVB_TEXT_NOT_MET = 202;
inline constexpr int IDC_KVB_TEXT_ACTION = 204;
inline constexpr int IDC_KVB_TEXT_SOURCE_LABEL = 384;
inline constexpr int IDC_KVB_TEXT_SOURCE = 385;
inline constexpr int IDC_KVB_TEXT_SOURCE_NAME = 386;
inline constexpr int IDC_KVB_TEXT_DATA = 387;
inline constexpr int IDC_KVB_TEXT_MATCH_CASE = 388;
inline constexpr int IDC_KVB_TEXT_USE_WILDCARDS = 389;
inline constexpr int IDC_KVB_TEXT_USE_REGEXP = 644;

class CKVBTextConditionPage : public CKVBVariablePage {
public:
    LONG source = 0;
    std::string sourceName;
    LONG flags = 0;
    std::string text;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/SimpleCondition.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    CKVBTextConditionPage();

    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void UpdateControls();
    void Enable(int id, bool enabled);

    int sourceIndex_ = -1;
    int action_ = -1;
    BOOL met_ = FALSE;
    BOOL notMet_ = FALSE;
    BOOL matchCase_ = FALSE;
    BOOL useWildcards_ = FALSE;
    BOOL useRegexp_ = FALSE;
    CKVBSingleLineRichEdit nameEdit_;
    CKVBRichEditCtrl textEdit_;
};

class CKVBTextConditionConfigDialog final
    : public CKVBDialogWith1Regexp<CKVBTextConditionConfigDialog, CKVBTextConditionPage,
                                   IDI_KVB_TEXT_CONDITION> {
public:
    CKVBTextConditionConfigDialog() { searchByDefault = true; }
};
