// CKVBDictionaryFilterConfigDialog: the "General" page (dialog 1040) of the dictionary filter: the
// field ("Source:") and its header or variable name, the met / NOT met radio buttons, the action, the
// dictionary text with "Load..." and "Browse...", and the boxes "Match Case", "Use Regular
// Expressions", "Load Dictionary From File" and "Static Word Dictionary".
//
// Configure fills customString, flags, text and regexpFlags before the sheet runs and reads them after
// OK. When the window goes flags is rebuilt whole: the action of the list position (action 0 shows as
// "Empty" and is saved as 5), the field of the "Source:" position in bits 16 to 19 (the stored field
// stays when the list has no selection), the four boxes and 0x10 or 0x20 for the checked radio button.
//
// The controls enable one another after every change (see UpdateControls). "Load..." copies a text
// file's lines into the dictionary box, each ended by CR LF (a file that cannot be read gives the
// "VLM Error" box); "Browse..." puts the chosen path there instead.
#pragma once

#include "filters/DialogWith1Regexp.h"
#include "filters/LineFilterConfigDialog.h"
#include "framework/ui/PropertyPage.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/SingleLineRichEdit.h"

#include <string>

inline constexpr int IDD_KVB_DICTIONARY_FILTER = 1040;
inline constexpr int IDC_KVB_DICTIONARY_REGEXP = 468;
inline constexpr int IDC_KVB_DICTIONARY_SOURCE_LABEL = 469;
inline constexpr int IDC_KVB_DICTIONARY_SOURCE = 470;
inline constexpr int IDC_KVB_DICTIONARY_NAME = 471;
inline constexpr int IDC_KVB_DICTIONARY_MET = 472;
inline constexpr int IDC_KVB_DICTIONARY_NOT_MET = 473;
inline constexpr int IDC_KVB_DICTIONARY_ACTION = 474;
inline constexpr int IDC_KVB_DICTIONARY_FROM_FILE = 475;
inline constexpr int IDC_KVB_DICTIONARY_LABEL = 493;
inline constexpr int IDC_KVB_DICTIONARY_MATCH_CASE = 494;
inline constexpr int IDC_KVB_DICTIONARY_TEXT = 495;
inline constexpr int IDC_KVB_DICTIONARY_BROWSE = 496;
inline constexpr int IDC_KVB_DICTIONARY_LOAD = 497;
inline constexpr int IDC_KVB_DICTIONARY_STATIC = 674;

// A chosen path may be as long as the system allows: a cut one would name another file.
inline constexpr int kKVBDictionaryPathBuffer = 4096;

class CKVBDictionaryFilterPage : public CKVBPropertyPage {
public:
    std::string customString;
    LONG flags = 0;
    std::string text;

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/DictionaryFilter.htm"; }

protected:
    CKVBDictionaryFilterPage() : CKVBPropertyPage("General") {}

    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    // Reads the controls, then enables each by the rules of the page.
    void UpdateControls();
    void OnBrowse();
    void OnLoad();
    void Enable(int id, bool enabled);
    bool Checked(int id) const;

    int source_ = -1;
    int action_ = 0;
    BOOL matchCase_ = FALSE;
    BOOL regexp_ = FALSE;
    BOOL fromFile_ = FALSE;
    BOOL static_ = FALSE;
    std::string folder_;
    CKVBSingleLineRichEdit nameEdit_;
    CKVBRichEditCtrl textEdit_;
};

class CKVBDictionaryFilterConfigDialog final
    : public CKVBDialogWith1Regexp<CKVBDictionaryFilterConfigDialog, CKVBDictionaryFilterPage,
                                   IDI_KVB_LINE_FILTER> {
public:
    CKVBDictionaryFilterConfigDialog() { searchByDefault = true; }
};
