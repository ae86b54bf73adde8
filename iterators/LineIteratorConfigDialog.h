// CKVBLineIteratorConfigDialog: the "General" page of the Line Iterator (dialog 1041) over the marker
// page (parsers/MarkerPage.h). A word without a mode opens in the options dialog as RegSearch.
//
// Enabling: "Return Full String" while a mode is not 0 and neither "Include Defined Text into
// Result" is ticked; per marker, while its mode is not 0, the text, "Remove Spaces" and the options
// button, "Match Case" while "Use Regular Expressions" is clear and the reverse, and "Include Defined
// Text into Result" while "Return Full String" is clear. "Ignore Empty Strings" stays on.
#pragma once

#include "iterators/LineIterator.h"
#include "parsers/DialogWith2Regexp.h"
#include "parsers/MarkerPage.h"

inline constexpr int IDD_KVB_LINE_ITERATOR = 1041;
inline constexpr int IDC_KVB_LINE_ITERATOR_NAME_LABEL = 498;
inline constexpr int IDC_KVB_LINE_ITERATOR_NAME = 499;
inline constexpr int IDC_KVB_LINE_ITERATOR_NAME_GROUP = 1131;
inline constexpr int IDC_KVB_LINE_ITERATOR_NUMBER_LABEL = 286;
inline constexpr int IDC_KVB_LINE_ITERATOR_NUMBER = 230;
inline constexpr int IDC_KVB_LINE_ITERATOR_NUMBER_GROUP = 1130;
inline constexpr int IDC_KVB_LINE_ITERATOR_SOURCE_LABEL = 500;
inline constexpr int IDC_KVB_LINE_ITERATOR_SOURCE = 501;
inline constexpr int IDC_KVB_LINE_ITERATOR_SOURCE_NAME = 502;
inline constexpr int IDC_KVB_LINE_ITERATOR_START_GROUP = 503;
inline constexpr int IDC_KVB_LINE_ITERATOR_START_MODE = 504;
inline constexpr int IDC_KVB_LINE_ITERATOR_START_TEXT = 505;
inline constexpr int IDC_KVB_LINE_ITERATOR_START_MATCH_CASE = 506;
inline constexpr int IDC_KVB_LINE_ITERATOR_START_REGEXP = 507;
inline constexpr int IDC_KVB_LINE_ITERATOR_START_INCLUDE = 516;
inline constexpr int IDC_KVB_LINE_ITERATOR_START_REMOVE_SPACES = 508;
inline constexpr int IDC_KVB_LINE_ITERATOR_END_GROUP = 509;
inline constexpr int IDC_KVB_LINE_ITERATOR_END_MODE = 510;
inline constexpr int IDC_KVB_LINE_ITERATOR_END_TEXT = 511;
inline constexpr int IDC_KVB_LINE_ITERATOR_END_MATCH_CASE = 512;
inline constexpr int IDC_KVB_LINE_ITERATOR_END_REGEXP = 513;
inline constexpr int IDC_KVB_LINE_ITERATOR_END_INCLUDE = 517;
inline constexpr int IDC_KVB_LINE_ITERATOR_END_REMOVE_SPACES = 514;
inline constexpr int IDC_KVB_LINE_ITERATOR_FULL_STRING = 518;
inline constexpr int IDC_KVB_LINE_ITERATOR_IGNORE_EMPTY = 515;

class CKVBLineIteratorConfigDialog final
    : public CKVBDialogWith2Regexp<CKVBLineIteratorConfigDialog, CKVBMarkerPage, IDI_KVB_LINE_ITERATOR> {
public:
    CKVBLineIteratorConfigDialog();

    const DWORD* GetHelpIdMap() override;

protected:
    void ApplyEnablingRules() override;
};
