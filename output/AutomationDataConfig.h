// CKVBAutomationDataDialog: the "General" page of the Data Sender (dialog 1115): a grid of two columns,
// "Data Names" and "Data Values", one row per name with the value of the same line beside it and one
// empty row below (editing the last row adds another); every cell edits with the placeholder-aware
// variable editor. Configure fills names and values before the sheet runs; when the page goes they are
// rebuilt from the rows that have both a name and a value, each followed by CR LF.
#pragma once

#include "framework/ui/GridPage.h"
#include "framework/ui/VariablePage.h"

#include <string>

inline constexpr int IDD_KVB_AUTOMATION_DATA = 1115;
inline constexpr int IDI_KVB_AUTOMATION_DATA = 301;
inline constexpr int IDC_KVB_AUTOMATION_DATA_GRID = 1072;

class CKVBAutomationDataDialog final : public CKVBVariablePage {
public:
    CKVBAutomationDataDialog() : CKVBVariablePage("General") {}

    std::string names;
    std::string values;

    const char* GetHelpPage() override { return "html/AutomationData.htm#general"; }
    const DWORD* GetHelpIdMap() override;
    CKVBGridCtrl2& GetGrid() { return grid_; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void FillGrid();
    void ReadGrid();

    CKVBGridCtrl2 grid_;
};
