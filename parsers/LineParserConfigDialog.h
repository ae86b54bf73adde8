// CKVBLineParserConfigDialog: the "General" page of the Line Parser (dialog 208) over the marker page
// (MarkerPage.h). A word without a mode opens in the options dialog as RegSearch.
//
// Enabling: "Return Full String" while a mode is not 0 and neither "Include Defined Text into
// Result" is ticked; per marker, while its mode is not 0, the text, "Match Case" and "Use Wildcards"
// (these two while "Use Regular Expressions" is clear), "Use Regular Expressions" (while both are
// clear) and "Include Defined Text into Result" (while "Return Full String" is clear); the options
// button follows "Use Regular Expressions" alone. "Remove Spaces" and "Ignore Empty Strings" stay on.
#pragma once

#include "parsers/DialogWith2Regexp.h"
#include "parsers/LineParser.h"
#include "parsers/MarkerPage.h"

inline constexpr int IDD_KVB_LINE_PARSER = 208;
inline constexpr int IDC_KVB_LINE_PARSER_NAME_LABEL = 284;
inline constexpr int IDC_KVB_LINE_PARSER_NAME = 228;
inline constexpr int IDC_KVB_LINE_PARSER_GROUP = 1129;
inline constexpr int IDC_KVB_LINE_PARSER_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_LINE_PARSER_SOURCE = 217;
inline constexpr int IDC_KVB_LINE_PARSER_SOURCE_NAME = 229;
inline constexpr int IDC_KVB_LINE_PARSER_START_GROUP = 288;
inline constexpr int IDC_KVB_LINE_PARSER_START_MODE = 218;
inline constexpr int IDC_KVB_LINE_PARSER_START_TEXT = 219;
inline constexpr int IDC_KVB_LINE_PARSER_START_MATCH_CASE = 311;
inline constexpr int IDC_KVB_LINE_PARSER_START_WILDCARDS = 312;
inline constexpr int IDC_KVB_LINE_PARSER_START_REGEXP = 317;
inline constexpr int IDC_KVB_LINE_PARSER_START_INCLUDE = 566;
inline constexpr int IDC_KVB_LINE_PARSER_START_REMOVE_SPACES = 222;
inline constexpr int IDC_KVB_LINE_PARSER_END_GROUP = 289;
inline constexpr int IDC_KVB_LINE_PARSER_END_MODE = 315;
inline constexpr int IDC_KVB_LINE_PARSER_END_TEXT = 316;
inline constexpr int IDC_KVB_LINE_PARSER_END_MATCH_CASE = 313;
inline constexpr int IDC_KVB_LINE_PARSER_END_WILDCARDS = 314;
inline constexpr int IDC_KVB_LINE_PARSER_END_REGEXP = 318;
inline constexpr int IDC_KVB_LINE_PARSER_END_INCLUDE = 567;
inline constexpr int IDC_KVB_LINE_PARSER_END_REMOVE_SPACES = 227;
inline constexpr int IDC_KVB_LINE_PARSER_FULL_STRING = 569;
inline constexpr int IDC_KVB_LINE_PARSER_IGNORE_EMPTY = 570;

class CKVBLineParserConfigDialog final
    : public CKVBDialogWith2Regexp<CKVBLineParserConfigDialog, CKVBMarkerPage, IDI_KVB_LINE_PARSER> {
public:
    CKVBLineParserConfigDialog();

    const DWORD* GetHelpIdMap() override;

protected:
    void ApplyEnablingRules() override;
};
