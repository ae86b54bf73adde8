// CKVBRegexpFlags: the "Regular Expressions Flags" dialog (template 1282), which edits the flag word
// of a search pattern (framework/search/RegexpFlags.h). The caller sets flags and iconId, runs DoModal
// and takes flags back after IDOK.
//
// The boxes show the bits 0x1 to 0x80, 0x1000000 and 0x2000000; "Dot not Match Newline" is checked
// when bit 0x10 (a dot matches a newline) is clear. The method list selects "Regular Expression
// Match" (0x10000000) or "Regular Expression Search" (0x20000000; a word with both bits shows it).
// When the window closes, on OK and on Cancel alike, the word loses every bit the dialog shows
// (it is masked with 0xCCFFFF00; other bits stay) and takes the bits of the boxes and the method.
// Any combination is accepted.
#pragma once

#include "platform/ui/Dialog.h"

inline constexpr int IDD_KVB_REGEXP_FLAGS = 1282;
inline constexpr int IDC_KVB_REGEXP_NOT_BOL = 204;
inline constexpr int IDC_KVB_REGEXP_NOT_EOL = 205;
inline constexpr int IDC_KVB_REGEXP_NOT_BOW = 206;
inline constexpr int IDC_KVB_REGEXP_NOT_EOW = 207;
inline constexpr int IDC_KVB_REGEXP_NOT_DOT_NEWLINE = 208;
inline constexpr int IDC_KVB_REGEXP_NOT_DOT_NULL = 209;
inline constexpr int IDC_KVB_REGEXP_MATCH_ANY = 210;
inline constexpr int IDC_KVB_REGEXP_MATCH_PARTIAL = 211;
inline constexpr int IDC_KVB_REGEXP_IGNORE_CASE = 213;
inline constexpr int IDC_KVB_REGEXP_LOCALE_COLLATE = 214;
inline constexpr int IDC_KVB_REGEXP_METHOD_LABEL = 215;
inline constexpr int IDC_KVB_REGEXP_METHOD = 216;
inline constexpr int IDC_KVB_REGEXP_ICON = 1279;

// The button of a page that opens this dialog on the page's word (the start word where a page has
// two), the end word's button, their icon and their tooltip.
inline constexpr int IDC_KVB_REGEXP_OPTIONS = 1278;
inline constexpr int IDC_KVB_REGEXP_END_OPTIONS = 1279;
inline constexpr int IDI_KVB_REGEXP_OPTIONS = 1281;
inline constexpr const char* KVB_REGEXP_OPTIONS_TIP = "Regular Expression Options";

class CKVBRegexpFlags : public vlm::ui::Dialog {
public:
    // Its parent is the window active when DoModal runs.
    CKVBRegexpFlags();

    LONG flags = 0;
    int iconId = 0;

    BOOL notBol = FALSE;
    BOOL notEol = FALSE;
    BOOL notBow = FALSE;
    BOOL notEow = FALSE;
    BOOL notDotNewline = TRUE;
    BOOL notDotNull = FALSE;
    BOOL matchAny = FALSE;
    BOOL matchPartial = FALSE;
    BOOL ignoreCase = FALSE;
    BOOL localeCollate = FALSE;
    int method = 0;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;
};
