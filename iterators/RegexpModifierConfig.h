// The two pages of the Regular Expression Modifier's sheet.
//
// CKVBRegexpModifierConfig ("General", dialog 1067): the source and its header or variable name, the
// method, the expression, the text action, the new texts (one grid row per line, as placeholders) and
// "Process All Matches". Configure fills the public members before the sheet runs and reads them after
// OK. When the page's window goes, flags is rebuilt from the text action and the check box alone (an
// action the list does not hold, shown with nothing selected, stays unless the user picks one), the
// grid's rows are joined into newTexts (blanks around a row cut, empty rows dropped), and source and
// method take the chosen items; a stored value without an item stays unless the user picks one. A
// "Custom Variable" name is reduced to a variable name (KVBVariableIdentifier), as it goes into the
// rule's script.
//
// Enabling: the name edit for "Header Field" and "Custom Variable" (only the latter lists the rule's
// variables, inserted as bare names); the grid and its toolbar unless the action is "Delete Results".
//
// CKVBRegexpModifierAdvancedConfig ("Advanced", dialog 1068): ten boxes over the "AdvancedFlags" word
// (RegexpAdvancedFlags.h). "Dot not Match Newline" shows the dot-matches-newline bit inverted, so a
// word of 0 shows it ticked. When the page's window goes, the word is rebuilt from the boxes alone; a
// page never shown keeps the word it was given.
#pragma once

#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"
#include "framework/ui/VariablePage.h"

#include <string>

inline constexpr int IDD_KVB_REGEXP_MODIFIER = 1067;
inline constexpr int IDD_KVB_REGEXP_MODIFIER_ADVANCED = 1068;
// The source list and its label carry the help of the dialog they first appeared on.
inline constexpr int IDD_KVB_SOURCE_LIST_HELP = 1042;

inline constexpr int IDC_KVB_RXMOD_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_RXMOD_SOURCE = 217;
inline constexpr int IDC_KVB_RXMOD_SOURCE_NAME = 731;
inline constexpr int IDC_KVB_RXMOD_METHOD = 214;
inline constexpr int IDC_KVB_RXMOD_EXPRESSION_LABEL = 732;
inline constexpr int IDC_KVB_RXMOD_EXPRESSION = 733;
inline constexpr int IDC_KVB_RXMOD_ACTION_LABEL = 746;
inline constexpr int IDC_KVB_RXMOD_ACTION = 747;
inline constexpr int IDC_KVB_RXMOD_NEW_TEXTS = 734;
inline constexpr int IDC_KVB_RXMOD_PROCESS_ALL = 730;

inline constexpr int IDC_KVB_RXMOD_FLAGS_GROUP = 735;
inline constexpr int IDC_KVB_RXMOD_NOT_BOL = 736;
inline constexpr int IDC_KVB_RXMOD_NOT_EOL = 737;
inline constexpr int IDC_KVB_RXMOD_NOT_BOW = 738;
inline constexpr int IDC_KVB_RXMOD_NOT_EOW = 739;
inline constexpr int IDC_KVB_RXMOD_DOT_NOT_NEWLINE = 740;
inline constexpr int IDC_KVB_RXMOD_DOT_NOT_NULL = 741;
inline constexpr int IDC_KVB_RXMOD_MATCH_ANY = 742;
inline constexpr int IDC_KVB_RXMOD_MATCH_PARTIAL = 743;
inline constexpr int IDC_KVB_RXMOD_IGNORE_CASE = 213;
inline constexpr int IDC_KVB_RXMOD_LOCALE_COLLATE = 214;

inline constexpr int IDI_KVB_REGEXP_MODIFIER = 293;

class CKVBRegexpModifierConfig : public CKVBPropertyPageWithToolbar {
public:
    static constexpr LONG kActionMask = 0xF;
    static constexpr LONG kProcessAll = 0x10;

    CKVBRegexpModifierConfig();

    LONG source = 0;
    std::string sourceName;
    LONG method = 0;
    std::string expression;
    LONG flags = 0;
    std::string newTexts;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/RegexpModifier.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void UpdateControls();

    int sourceIndex_ = -1;
    int methodIndex_ = -1;
    int actionIndex_ = -1;
    BOOL processAll_ = FALSE;
    CKVBSingleLineRichEdit nameEdit_;
    CKVBSingleLineRichEdit expressionEdit_;
};

class CKVBRegexpModifierAdvancedConfig : public CKVBVariablePage {
public:
    CKVBRegexpModifierAdvancedConfig();

    LONG advancedFlags = 0;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/RegexpModifier.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    static constexpr int kBoxes = 10;
    BOOL boxes_[kBoxes] = {};
};
