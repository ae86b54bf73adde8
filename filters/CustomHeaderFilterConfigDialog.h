// CCustomHeaderFilterConfigDialog: the "General" page of the custom header filter (dialog 206): the
// header field's name above the line-filter page's search text and boxes (LineFilterConfigDialog.h),
// with the "Regular Expression Options" button. The header name's edit offers no variables; the
// search text's offers the rule set's global variables only. Closing the page rebuilds only the
// search bits 0x3C0 of flags, so the field number 6 stays.
#pragma once

#include "filters/DialogWith1Regexp.h"
#include "filters/LineFilterConfigDialog.h"

inline constexpr int IDD_KVB_CUSTOM_HEADER_FILTER = 206;
inline constexpr int IDC_KVB_CUSTOM_HEADER_NAME_LABEL = 299;
inline constexpr int IDC_KVB_CUSTOM_HEADER_NAME = 213;
inline constexpr int IDC_KVB_CUSTOM_HEADER_TEXT_LABEL = 300;
inline constexpr int IDC_KVB_CUSTOM_HEADER_TEXT = 301;
inline constexpr int IDC_KVB_CUSTOM_HEADER_WHOLE_STRING = 302;

class CCustomHeaderFilterConfigDialog final
    : public CKVBDialogWith1Regexp<
          CCustomHeaderFilterConfigDialog,
          CKVBLineFilterConfigDialog<CCustomHeaderFilterConfigDialog, IDC_KVB_CUSTOM_HEADER_TEXT,
                                     IDC_KVB_CUSTOM_HEADER_WHOLE_STRING>,
          IDI_KVB_LINE_FILTER> {
public:
    static constexpr int kLabelId = IDC_KVB_CUSTOM_HEADER_TEXT_LABEL;

    std::string headerName;

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return "html/CustomHeaderFilter.htm"; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    CKVBSingleLineRichEdit nameEdit_;
};
