// CKVBLineModifierConfig: the "General" page of the Line Modifier (dialog 1066): the source, where the
// string starts ("New String Start After") and ends ("New String Continue Until"), each with its text,
// its boxes and its regular-expression options button (CKVBDialogWith2Regexp, 1278 and 1279; a word
// without a mode opens as RegSearch), and what is done with it ("New String Action") with the new text.
//
// Flags (LineModifierFlags.h): the start mode from list 713, the end mode from list 720 and the action
// from list 726; on each side "Match Case", "Use Regular Expressions", "Include Defined Text into New
// String" and "Ignore Spaces" set MatchCase, RegExp, IncludeText and RemoveSpaces; "Process All
// Strings" sets ProcessAll and "Ignore Empty Lines" IgnoreEmpty.
//
// Enabling: a side's "Match Case" and "Use Regular Expressions" grey each other and are open only
// when its mode is not 0, as are its include box and its text; its options button follows its "Use
// Regular Expressions"; the new text is open unless the action is "Delete String".
#pragma once

#include "framework/ui/VariablePage.h"
#include "iterators/ModifierPage.h"
#include "parsers/DialogWith2Regexp.h"

inline constexpr int IDD_KVB_LINE_MODIFIER = 1066;
inline constexpr int IDI_KVB_LINE_MODIFIER = 289;
inline constexpr int IDC_KVB_LM_SOURCE_NAME = 711;
inline constexpr int IDC_KVB_LM_START_GROUP = 712;
inline constexpr int IDC_KVB_LM_START_MODE = 713;
inline constexpr int IDC_KVB_LM_START_TEXT = 714;
inline constexpr int IDC_KVB_LM_START_MATCH_CASE = 715;
inline constexpr int IDC_KVB_LM_START_REGEXP = 716;
inline constexpr int IDC_KVB_LM_START_INCLUDE = 717;
inline constexpr int IDC_KVB_LM_START_SPACES = 718;
inline constexpr int IDC_KVB_LM_END_GROUP = 719;
inline constexpr int IDC_KVB_LM_END_MODE = 720;
inline constexpr int IDC_KVB_LM_END_TEXT = 721;
inline constexpr int IDC_KVB_LM_END_MATCH_CASE = 722;
inline constexpr int IDC_KVB_LM_END_REGEXP = 723;
inline constexpr int IDC_KVB_LM_END_INCLUDE = 729;
inline constexpr int IDC_KVB_LM_END_SPACES = 724;
inline constexpr int IDC_KVB_LM_ACTION_GROUP = 725;
inline constexpr int IDC_KVB_LM_ACTION = 726;
inline constexpr int IDC_KVB_LM_NEW_TEXT = 319;
inline constexpr int IDC_KVB_LM_PROCESS_ALL = 727;
inline constexpr int IDC_KVB_LM_IGNORE_EMPTY = 728;

class CKVBLineModifierPage : public CKVBModifierPage<CKVBVariablePage> {
public:
    CKVBLineModifierPage() : CKVBModifierPage("General") {}

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/LineModifier.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    std::span<const KVBModifierBox> Boxes() const override;
    std::span<const KVBModifierList> Lists() const override;
    int SourceNameId() const override { return IDC_KVB_LM_SOURCE_NAME; }
    int StartTextId() const override { return IDC_KVB_LM_START_TEXT; }
    int EndTextId() const override { return IDC_KVB_LM_END_TEXT; }
    int NewTextId() const override { return IDC_KVB_LM_NEW_TEXT; }
    bool FollowsBox(int id) const override { return id != IDC_KVB_LM_IGNORE_EMPTY; }
    void UpdateControls() override;
};

class CKVBLineModifierConfig final
    : public CKVBDialogWith2Regexp<CKVBLineModifierConfig, CKVBLineModifierPage, IDI_KVB_LINE_MODIFIER> {};
