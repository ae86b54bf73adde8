// CKVBBlockIteratorConfigDialog: the "General" page of the Block Iterator (dialog 1042) over the
// marker page (parsers/MarkerPage.h). A word without a mode opens in the options dialog as RegSearch.
//
// Enabling: a marker's controls only while its mode is not 0 ("Begin of Data", "End of Data"); there
// "Match Case", "Line Start Only" and "Whole Text" while "Use Regular Expressions" is clear, "Use
// Regular Expressions" while those three are clear and the options button while it is ticked.
#pragma once

#include "iterators/BlockIterator.h"
#include "parsers/DialogWith2Regexp.h"
#include "parsers/MarkerPage.h"

inline constexpr int IDD_KVB_BLOCK_ITERATOR = 1042;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_NAME_LABEL = 516;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_NAME = 517;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_NAME_GROUP = 1131;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_NUMBER_LABEL = 288;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_NUMBER = 518;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_NUMBER_GROUP = 1130;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_SOURCE = 217;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_SOURCE_NAME = 534;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_START_GROUP = 519;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_START_MODE = 520;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_START_TEXT = 525;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE = 521;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_START_LINE_START = 522;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_START_WHOLE_TEXT = 523;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_START_REGEXP = 524;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_START_INCLUDE = 242;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_END_GROUP = 526;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_END_MODE = 527;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_END_TEXT = 531;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_END_MATCH_CASE = 528;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_END_LINE_START = 533;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_END_WHOLE_TEXT = 529;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_END_REGEXP = 530;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_END_INCLUDE = 243;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_REMOVE_EMPTY_LINES = 532;
inline constexpr int IDC_KVB_BLOCK_ITERATOR_IGNORE_EMPTY_BLOCKS = 535;

class CKVBBlockIteratorConfigDialog final
    : public CKVBDialogWith2Regexp<CKVBBlockIteratorConfigDialog, CKVBMarkerPage, IDI_KVB_BLOCK_ITERATOR> {
public:
    CKVBBlockIteratorConfigDialog();

    const DWORD* GetHelpIdMap() override;

protected:
    void ApplyEnablingRules() override;
};
