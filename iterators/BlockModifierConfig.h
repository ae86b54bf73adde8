// CKVBBlockModifierConfig: the "General" page of the Block Modifier (dialog 1065): the source, where the
// block starts ("Block Start") and ends ("Block Continue Until"), each with its marker lines, its boxes
// and its regular-expression options button (CKVBDialogWith2Regexp, 1278 and 1279; a word without a
// mode opens as RegSearch), and what is done with the block ("New Block Action") with the new text.
//
// Flags: start mode bits 0-3 (list 688), 0x10 "Match Case", 0x20 "Line Start Only", 0x40 "Whole Text",
// 0x80 "Include Defined Text into Block", 0x100 "Use Regular Expressions"; the end's the same at bits
// 16-24 (list 696); the action at bits 12-15 (list 685); 0x10000000 "Process All Blocks".
//
// Enabling: a side's "Use Regular Expressions" greys its three comparison boxes and is greyed by any
// of them; all of them, the include box and the marker are open only when the side's mode is not 0;
// the options button follows "Use Regular Expressions"; the new text is open unless the action is
// "Delete Block". The groups and texts share the page's extra height in thirds.
#pragma once

#include "framework/ui/PropertyPage.h"
#include "iterators/ModifierPage.h"
#include "parsers/DialogWith2Regexp.h"

inline constexpr int IDD_KVB_BLOCK_MODIFIER = 1065;
inline constexpr int IDI_KVB_BLOCK_MODIFIER = 288;
inline constexpr int IDC_KVB_BM_SOURCE_NAME = 704;
inline constexpr int IDC_KVB_BM_START_GROUP = 687;
inline constexpr int IDC_KVB_BM_START_MODE = 688;
inline constexpr int IDC_KVB_BM_START_MATCH_CASE = 689;
inline constexpr int IDC_KVB_BM_START_LINE_START = 690;
inline constexpr int IDC_KVB_BM_START_WHOLE = 691;
inline constexpr int IDC_KVB_BM_START_INCLUDE = 692;
inline constexpr int IDC_KVB_BM_START_REGEXP = 693;
inline constexpr int IDC_KVB_BM_START_TEXT = 694;
inline constexpr int IDC_KVB_BM_END_GROUP = 695;
inline constexpr int IDC_KVB_BM_END_MODE = 696;
inline constexpr int IDC_KVB_BM_END_MATCH_CASE = 697;
inline constexpr int IDC_KVB_BM_END_LINE_START = 698;
inline constexpr int IDC_KVB_BM_END_WHOLE = 699;
inline constexpr int IDC_KVB_BM_END_INCLUDE = 700;
inline constexpr int IDC_KVB_BM_END_REGEXP = 701;
inline constexpr int IDC_KVB_BM_END_TEXT = 702;
inline constexpr int IDC_KVB_BM_ACTION_GROUP = 703;
inline constexpr int IDC_KVB_BM_ACTION = 685;
inline constexpr int IDC_KVB_BM_NEW_TEXT = 532;
inline constexpr int IDC_KVB_BM_PROCESS_ALL = 710;

class CKVBBlockModifierPage : public CKVBModifierPage<CKVBPropertyPage> {
public:
    CKVBBlockModifierPage() : CKVBModifierPage("General") {}

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/BlockModifier.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    std::span<const KVBModifierBox> Boxes() const override;
    std::span<const KVBModifierList> Lists() const override;
    int SourceNameId() const override { return IDC_KVB_BM_SOURCE_NAME; }
    int StartTextId() const override { return IDC_KVB_BM_START_TEXT; }
    int EndTextId() const override { return IDC_KVB_BM_END_TEXT; }
    int NewTextId() const override { return IDC_KVB_BM_NEW_TEXT; }
    bool FollowsBox(int id) const override { return id != IDC_KVB_BM_PROCESS_ALL; }
    void UpdateControls() override;
};

class CKVBBlockModifierConfig final
    : public CKVBDialogWith2Regexp<CKVBBlockModifierConfig, CKVBBlockModifierPage, IDI_KVB_BLOCK_MODIFIER> {};
