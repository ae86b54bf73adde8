// CKVBBlockParserConfigDialog: the "General" page of the Block Parser (dialog 210) over the marker
// page (MarkerPage.h). A word without a mode opens in the options dialog as RegSearch.
//
// Enabling: a marker's controls only while its mode is not 0 ("Begin of Data", "End of Data"); there
// "Match Case", "Line Start Only", "Whole Text" and "Use Wildcards" while "Use Regular Expressions" is
// clear, "Use Regular Expressions" while "Use Wildcards" is clear and the options button while "Use
// Regular Expressions" is ticked.
#pragma once

#include "parsers/BlockParser.h"
#include "parsers/DialogWith2Regexp.h"
#include "parsers/MarkerPage.h"

inline constexpr int IDD_KVB_BLOCK_PARSER = 210;
inline constexpr int IDC_KVB_BLOCK_PARSER_NAME_LABEL = 284;
inline constexpr int IDC_KVB_BLOCK_PARSER_NAME = 228;
inline constexpr int IDC_KVB_BLOCK_PARSER_GROUP = 1129;
inline constexpr int IDC_KVB_BLOCK_PARSER_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_BLOCK_PARSER_SOURCE = 217;
inline constexpr int IDC_KVB_BLOCK_PARSER_SOURCE_NAME = 229;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_GROUP = 286;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_MODE = 318;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_TEXT = 317;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_MATCH_CASE = 220;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_LINE_START = 240;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_WHOLE_TEXT = 238;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_WILDCARDS = 221;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_REGEXP = 222;
inline constexpr int IDC_KVB_BLOCK_PARSER_START_INCLUDE = 571;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_GROUP = 287;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_MODE = 223;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_TEXT = 224;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_MATCH_CASE = 225;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_LINE_START = 241;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_WHOLE_TEXT = 239;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_WILDCARDS = 226;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_REGEXP = 227;
inline constexpr int IDC_KVB_BLOCK_PARSER_END_INCLUDE = 572;
inline constexpr int IDC_KVB_BLOCK_PARSER_REMOVE_EMPTY_LINES = 237;
inline constexpr int IDC_KVB_BLOCK_PARSER_IGNORE_EMPTY_BLOCKS = 568;

class CKVBBlockParserConfigDialog final
    : public CKVBDialogWith2Regexp<CKVBBlockParserConfigDialog, CKVBMarkerPage, IDI_KVB_BLOCK_PARSER> {
public:
    CKVBBlockParserConfigDialog();

    const DWORD* GetHelpIdMap() override;

protected:
    void ApplyEnablingRules() override;
};
