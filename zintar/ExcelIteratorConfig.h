// CKVBExcelIteratorConfig: the "General" page of Excel Iterator (dialog 1074): the workbook, its
// worksheet, the data condition ("Where:" a column chosen from the sheet's headings, the condition and
// its comparison text), the range, the "Data Variables" grid and the iteration variable with its
// "Group" button.
//
// Configure fills range, number and the shared values (CKVBExcelWorkbookPage) before the sheet runs.
// When the page goes, flags is encoded from the controls alone: the condition in bits 0-3 (15 with none
// selected), 0x10 range, 0x20 where.
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "zintar/ExcelWorkbookPage.h"

inline constexpr int IDD_KVB_EXCEL_ITERATOR = 1074;
inline constexpr int IDC_KVB_XLITER_BOOK_LABEL = 201;
inline constexpr int IDC_KVB_XLITER_PATH = 202;
inline constexpr int IDC_KVB_XLITER_BROWSE = 203;
inline constexpr int IDC_KVB_XLITER_SHEET_LABEL = 204;
inline constexpr int IDC_KVB_XLITER_SHEET = 205;
inline constexpr int IDC_KVB_XLITER_CONDITION_GROUP = 209;
inline constexpr int IDC_KVB_XLITER_COLUMN = 210;
inline constexpr int IDC_KVB_XLITER_CONDITION = 211;
inline constexpr int IDC_KVB_XLITER_EQUAL = 212;
inline constexpr int IDC_KVB_XLITER_RANGE_ON = 213;
inline constexpr int IDC_KVB_XLITER_RANGE = 214;
inline constexpr int IDC_KVB_XLITER_VARIABLES = 215;
inline constexpr int IDC_KVB_XLITER_WHERE = 216;
inline constexpr int IDC_KVB_XLITER_CONDITION_LABEL = 218;
inline constexpr int IDC_KVB_XLITER_NUMBER_LABEL = 288;
inline constexpr int IDC_KVB_XLITER_NUMBER = 518;
inline constexpr int IDC_KVB_XLITER_GROUP = 1131;

class CKVBExcelIteratorConfig final : public CKVBExcelWorkbookPage {
public:
    CKVBExcelIteratorConfig();

    std::string range;
    std::string number;

    const char* GetHelpPage() override { return "html/ExcelIterator.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    void InitControls() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void UpdateControls() override;
    void OnDestroy() override;

private:
    int condition_ = 0;
    BOOL range_ = FALSE;
    BOOL where_ = FALSE;
    CKVBRichEditCtrl equalEdit_;
    CKVBRichEditCtrl rangeEdit_;
    CKVBVariableEdit numberEdit_;
    CKVBVariableButton groupButton_;
};
