// CKVBExcelAccessConfig: the "General" page of Excel Access (dialog 1073): the workbook, its worksheet,
// the action, the data condition ("Where:" a column chosen from the sheet's headings, the condition and
// its comparison text), the range, the "Data Variables" grid and "Combine Multiply Results".
//
// Configure fills range and the shared values (CKVBExcelWorkbookPage) before the sheet runs. When the
// page goes, flags is encoded from the controls alone: the action in bits 0-3, 0x10 combine, 0x20 range,
// 0x40 where, the condition in bits 16-19; an action or condition with none selected is stored as 15 in
// its field.
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "zintar/ExcelWorkbookPage.h"

inline constexpr int IDD_KVB_EXCEL_ACCESS = 1073;
inline constexpr int IDC_KVB_XLACCESS_PATH = 211;
inline constexpr int IDC_KVB_XLACCESS_ACTION_LABEL = 207;
inline constexpr int IDC_KVB_XLACCESS_CONDITION_LABEL = 217;
inline constexpr int IDC_KVB_XLACCESS_BROWSE = 798;
inline constexpr int IDC_KVB_XLACCESS_BOOK_LABEL = 801;
inline constexpr int IDC_KVB_XLACCESS_SHEET_LABEL = 802;
inline constexpr int IDC_KVB_XLACCESS_ACTION = 803;
inline constexpr int IDC_KVB_XLACCESS_WHERE = 804;
inline constexpr int IDC_KVB_XLACCESS_COLUMN = 805;
inline constexpr int IDC_KVB_XLACCESS_CONDITION = 806;
inline constexpr int IDC_KVB_XLACCESS_EQUAL = 807;
inline constexpr int IDC_KVB_XLACCESS_RANGE_ON = 808;
inline constexpr int IDC_KVB_XLACCESS_RANGE = 809;
inline constexpr int IDC_KVB_XLACCESS_COMBINE = 810;
inline constexpr int IDC_KVB_XLACCESS_VARIABLES = 811;
inline constexpr int IDC_KVB_XLACCESS_CONDITION_GROUP = 812;
inline constexpr int IDC_KVB_XLACCESS_SHEET = 813;

class CKVBExcelAccessConfig final : public CKVBExcelWorkbookPage {
public:
    CKVBExcelAccessConfig();

    std::string range;

    const char* GetHelpPage() override { return "html/ExcelAccess.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    void InitControls() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void UpdateControls() override;
    void OnDestroy() override;

private:
    int action_ = 0;
    int condition_ = 0;
    BOOL combine_ = FALSE;
    BOOL range_ = FALSE;
    BOOL where_ = FALSE;
    CKVBRichEditCtrl equalEdit_;
    CKVBRichEditCtrl rangeEdit_;
};
