// CKVBWordIteratorConfigDialog: the "General" page of the Word Iterator (dialog 1045, on the
// two-pattern template): the result and iteration variables with their "Group" buttons, the source
// and its header or variable name, the start condition ("Start After": mode, text, "Match Case",
// "Use Regular Expressions" with its options button 1278, "Include Defined Text into Result", "Remove
// Spaces"), the end condition ("Continue Until", the same with button 1279) and "Ignore Empty Words".
//
// Configure fills the members (and the template's two option words) before the sheet runs and reads
// them after OK. When the page's window goes, flags is rebuilt from the page alone: the two modes, the
// eleven condition bits (0x10 to 0x100, 0x100000 to 0x800000); every other bit becomes 0. A stored
// mode or source without an entry shows none and stays as it was unless the user picks one. The
// variable names are reduced to script identifiers (KVBVariableIdentifier), and so is the source name
// for "Custom Variable"; nameText and numberText keep what the fields held, for the groups chosen.
//
// Enabling, on each side after every change: the text and "Include Defined Text into Result" unless
// the mode is "Begin/End of Word"; "Match Case" also only while "Use Regular Expressions" is clear and
// "Use Regular Expressions" only while "Match Case" is; the options button while "Use Regular
// Expressions" is ticked. The source name as on the other pages (parsers/SourceList.h).
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"
#include "parsers/DialogWith2Regexp.h"

#include <string>

inline constexpr int IDD_KVB_WORD_ITERATOR = 1045;
inline constexpr int IDI_KVB_WORD_ITERATOR = 282;
inline constexpr int IDC_KVB_WORDITER_NAME = 1160;
inline constexpr int IDC_KVB_WORDITER_NAME_GROUP = 1161;
inline constexpr int IDC_KVB_WORDITER_NUMBER = 1162;
inline constexpr int IDC_KVB_WORDITER_NUMBER_GROUP = 1163;
inline constexpr int IDC_KVB_WORDITER_SOURCE = 1164;
inline constexpr int IDC_KVB_WORDITER_SOURCE_NAME = 1165;
inline constexpr int IDC_KVB_WORDITER_START_MODE = 1166;
inline constexpr int IDC_KVB_WORDITER_START_TEXT = 1167;
inline constexpr int IDC_KVB_WORDITER_START_MATCH_CASE = 1168;
inline constexpr int IDC_KVB_WORDITER_START_REGEXP = 1169;
inline constexpr int IDC_KVB_WORDITER_START_INCLUDE = 1170;
inline constexpr int IDC_KVB_WORDITER_START_REMOVE_SPACES = 1171;
inline constexpr int IDC_KVB_WORDITER_END_MODE = 1172;
inline constexpr int IDC_KVB_WORDITER_END_TEXT = 1173;
inline constexpr int IDC_KVB_WORDITER_END_MATCH_CASE = 1174;
inline constexpr int IDC_KVB_WORDITER_END_REGEXP = 1175;
inline constexpr int IDC_KVB_WORDITER_END_INCLUDE = 1176;
inline constexpr int IDC_KVB_WORDITER_END_REMOVE_SPACES = 1177;
inline constexpr int IDC_KVB_WORDITER_IGNORE_EMPTY = 1178;

class CKVBWordIteratorPage : public CKVBVariablePage {
public:
    // One side's controls, and the shift of its mode and bits in Flags (0 for the start, 16 for the
    // end); the bits below are the start side's.
    struct Side {
        int modeId, textId, matchCaseId, regexpId, includeId, removeSpacesId, optionsId;
        int shift;
    };
    static const Side kStart;
    static const Side kEnd;
    static constexpr LONG kModeMask = 0xF;
    static constexpr LONG kMatchCase = 0x10;
    static constexpr LONG kRegExp = 0x20;
    static constexpr LONG kIncludeText = 0x40;
    static constexpr LONG kRemoveSpace = 0x80;
    static constexpr LONG kIgnoreEmptyWords = 0x100;

    std::string name;
    std::string number;
    std::string nameText;
    std::string numberText;
    LONG source = 0;
    std::string sourceName;
    std::string startText;
    std::string endText;
    LONG flags = 0;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/WordIterator.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    CKVBWordIteratorPage();

    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    struct SideState {
        int mode = -1;
        BOOL matchCase = FALSE;
        BOOL regexp = FALSE;
        BOOL include = FALSE;
        BOOL removeSpaces = FALSE;
    };
    static void LoadSide(const Side& side, LONG flags, SideState& state);
    static LONG SideBits(const Side& side, const SideState& state, LONG storedFlags);
    void ExchangeSide(vlm::ui::DataExchange& dx, const Side& side, SideState& state);
    void UpdateControls();
    void UpdateSide(const Side& side);
    void ShowGroupMenu(int editId, int buttonId);
    bool Ticked(int id);
    void Enable(int id, bool enabled);

    int sourceIndex_ = -1;
    SideState start_;
    SideState end_;
    BOOL ignoreEmpty_ = FALSE;
    CKVBVariableEdit nameEdit_;
    CKVBVariableEdit numberEdit_;
    CKVBVariableButton nameGroup_;
    CKVBVariableButton numberGroup_;
    CKVBRichEditCtrl sourceNameEdit_;
    CKVBRichEditCtrl startTextEdit_;
    CKVBRichEditCtrl endTextEdit_;
};

class CKVBWordIteratorConfigDialog final
    : public CKVBDialogWith2Regexp<CKVBWordIteratorConfigDialog, CKVBWordIteratorPage,
                                   IDI_KVB_WORD_ITERATOR> {};
