// CKVBDateParserConfig: the "General" page of the Date Parser (dialog 1104): the result variable's name
// with its group button, the source kind ("Message Date", "System Date", "Custom Variable") and the
// source variable, and for each side (source, result) a format box, a language list and an example: the
// format applied to 1 April 2002 18:45:30 local time.
//
// A format box offers the six presets, then every long date × time picture of the side's language
// (item data date index × 65536 + time index; -1 for a preset or any other text), then the stored
// format when the list lacks it. Changing a language refills its side's list and keeps the typed text.
// The message and system dates lock the source side to "Message Date Format" and "Locale General Date".
//
// Configure fills the public members before the sheet runs; when the window goes the page takes them
// back: each side's format is the text of its box, and its date and time parts are the pictures of the
// list item that text names, or empty for a text of one's own. A language the system does not know, or
// a format it cannot apply, shows no selection or an empty example.
#pragma once

#include "framework/ui/ComboBox.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"

#include <string>
#include <vector>

inline constexpr int IDD_KVB_DATE_PARSER = 1104;
inline constexpr int IDC_KVB_DATE_NAME_LABEL = 284;
inline constexpr int IDC_KVB_DATE_NAME = 228;
inline constexpr int IDC_KVB_DATE_GROUP = 1129;
inline constexpr int IDC_KVB_DATE_INPUT_GROUP = 991;
inline constexpr int IDC_KVB_DATE_SOURCE_KIND = 992;
inline constexpr int IDC_KVB_DATE_SOURCE_NAME = 993;
inline constexpr int IDC_KVB_DATE_SOURCE_FORMAT_LABEL = 985;
inline constexpr int IDC_KVB_DATE_SOURCE_FORMAT = 986;
inline constexpr int IDC_KVB_DATE_SOURCE_LANGUAGE_LABEL = 995;
inline constexpr int IDC_KVB_DATE_SOURCE_LANGUAGE = 996;
inline constexpr int IDC_KVB_DATE_SOURCE_EXAMPLE_LABEL = 987;
inline constexpr int IDC_KVB_DATE_SOURCE_EXAMPLE = 211;
inline constexpr int IDC_KVB_DATE_OUTPUT_GROUP = 994;
inline constexpr int IDC_KVB_DATE_RESULT_FORMAT_LABEL = 988;
inline constexpr int IDC_KVB_DATE_RESULT_FORMAT = 989;
inline constexpr int IDC_KVB_DATE_RESULT_LANGUAGE_LABEL = 999;
inline constexpr int IDC_KVB_DATE_RESULT_LANGUAGE = 1000;
inline constexpr int IDC_KVB_DATE_RESULT_EXAMPLE_LABEL = 990;
inline constexpr int IDC_KVB_DATE_RESULT_EXAMPLE = 212;
inline constexpr int IDC_KVB_DATE_ADJUST = 997;

class CKVBDateParserConfig final : public CKVBVariablePage {
public:
    CKVBDateParserConfig();

    std::string name;
    // 0 Message Date, 1 System Date, 2 Custom Variable; after the page: -1 when nothing was selected.
    int sourceKind = 0;
    std::string sourceName;
    BOOL adjust = FALSE;
    std::string sourceFormat;
    std::string sourceDateFormat;
    std::string sourceTimeFormat;
    std::string resultFormat;
    std::string resultDateFormat;
    std::string resultTimeFormat;
    LONG sourceLCID = 0;
    LONG resultLCID = 0;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/DateParser.htm"; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    // One side's controls, members and the pictures its language offers.
    struct Side {
        int formatId, languageId, exampleId;
        std::string* format;
        std::string* dateFormat;
        std::string* timeFormat;
        LONG* lcid;
        CKVBComboBox formatBox;
        vlm::ui::ComboBox languageBox;
        std::vector<std::string> dates;
        std::vector<std::string> times;
    };

    void FillLanguages();
    void FillFormats(Side& side);
    void UpdateExample(Side& side);
    void OnLanguageChange(Side& side);
    void OnFormatTyped(Side& side);
    void OnSourceKindChange();
    void ShowExample(const Side& side, const std::string& text);
    void TakeFormat(Side& side);
    void Enable(int id, bool enabled);

    Side source_;
    Side result_;
    CKVBVariableEdit nameEdit_;
    CKVBVariableButton groupButton_;
    CKVBVariableRichEdit sourceNameEdit_;
    // Set while the page itself changes a format box, whose selection changes are then not the user's.
    bool filling_ = false;
};
