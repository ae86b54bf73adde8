// CKVBDictionaryConditionConfig: the "General" page of the dictionary condition (dialog 1063): the
// source and its header or variable name, "met" or "NOT met", the action, the dictionary text (or the
// file named on its first line) with "Load..." and "Browse...", and the boxes "Static Words
// Dictionary", "Match Case", "Use Regular Expressions" (with the options button, which proposes a
// search) and "Load Dictionary From File".
//
// Configure fills flags, text, sourceName and regexpFlags before the sheet runs and reads them after
// OK. The page shows the source at the list position kept in bits 16 to 19 of flags (none beyond the
// list) and the action at its list position (actions 0 and 8 to 15 show as "Empty"). When its window
// goes it rebuilds flags whole: the action of the chosen position, the source position (the stored
// one when none is chosen), the four boxes as ticked (also while greyed), and 0x10 or 0x20 for the
// radio buttons.
//
// Enabling, after every change of a list or a box: the name box for the header and variable sources
// (the variable source also lists the rule's variables); with an action other than "Empty": "Match
// Case" unless expressions are on, "Use Regular Expressions" unless "Match Case" or the static set is
// on, "Load Dictionary From File" unless the static set is on, the dictionary label, box and "Load...",
// and "Browse..." when the file box is on; "Static Words Dictionary" only for "Equals String" without
// expressions or a file; the action list unless the static set is on; the options button with
// expressions.
//
// The dictionary text comes back with CR LF line ends, as the platform's multi-line box gives it.
// "Load..." replaces the dictionary text by the chosen file's lines, each ended by CR LF (CR dropped,
// a line cut at 4095 bytes, as the dictionary reads them); a file that cannot be read shows the box
// "Can't read file: <path>\nError Code: <errno>" titled "VLM Error" and changes nothing. "Browse..."
// puts the chosen path in place of the whole text.
#pragma once

#include "filters/DialogWith1Regexp.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"

#include <string>
#include <string_view>

inline constexpr int IDD_KVB_DICTIONARY_CONDITION = 1063;
inline constexpr int IDC_KVB_DICTCOND_SOURCE_LABEL = 631;
inline constexpr int IDC_KVB_DICTCOND_SOURCE = 632;
inline constexpr int IDC_KVB_DICTCOND_NAME = 633;
inline constexpr int IDC_KVB_DICTCOND_MET = 634;
inline constexpr int IDC_KVB_DICTCOND_NOT_MET = 635;
inline constexpr int IDC_KVB_DICTCOND_ACTION = 636;
inline constexpr int IDC_KVB_DICTCOND_STRINGS_LABEL = 637;
inline constexpr int IDC_KVB_DICTCOND_LOAD = 638;
inline constexpr int IDC_KVB_DICTCOND_STRINGS = 639;
inline constexpr int IDC_KVB_DICTCOND_MATCH_CASE = 640;
inline constexpr int IDC_KVB_DICTCOND_REGEXP = 641;
inline constexpr int IDC_KVB_DICTCOND_FROM_FILE = 642;
inline constexpr int IDC_KVB_DICTCOND_BROWSE = 643;
inline constexpr int IDC_KVB_DICTCOND_STATIC = 673;

// The lines of a file's bytes as "Load..." puts them in the box: each line ended by CR LF.
std::string KVBDictionaryLinesWithCrLf(std::string_view bytes);

class CKVBDictionaryConditionConfig final
    : public CKVBDialogWith1Regexp<CKVBDictionaryConditionConfig, CKVBVariablePage, 286> {
public:
    CKVBDictionaryConditionConfig();

    LONG flags = 0;
    std::string text;
    std::string sourceName;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/DictionaryCondition.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void ApplyRules();
    void Enable(int id, bool enabled);
    void OnLoad();
    void OnBrowse();

    int source_ = -1;
    int action_ = 0;
    BOOL notMet_ = FALSE;
    BOOL staticWords_ = FALSE;
    BOOL matchCase_ = FALSE;
    BOOL regexp_ = FALSE;
    BOOL fromFile_ = FALSE;
    CKVBSingleLineRichEdit nameEdit_;
    CKVBRichEditCtrl textEdit_;
    std::string folder_;
};
