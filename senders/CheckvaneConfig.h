// The Checkvane driver's page "General" (CKVBCKVConfigDialog, dialog 236): the input variable's name
// (260) and the output variable's (358), each with its "Group" button (1129, 1130); the "Timeouts"
// slider (363, DriverTimeout.h) with its text (364); a link to the program's home page (1112). The
// names are the descriptor's String and the CustomString, which Configure fills before the sheet runs
// and stores after OK; "Timeout" loads and saves through the property map, and opening the page stores
// the slider's limit, so a limit never set becomes 30000 once the page has been shown.
#pragma once

#include "framework/layers/PagePropertyMap.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"
#include "platform/ui/SliderCtrl.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_CKV = 236;
inline constexpr int IDC_KVB_CKV_INPUT = 260;
inline constexpr int IDC_KVB_CKV_OUTPUT = 358;
inline constexpr int IDC_KVB_CKV_INPUT_GROUP = 1129;
inline constexpr int IDC_KVB_CKV_OUTPUT_GROUP = 1130;
inline constexpr int IDC_KVB_CKV_TIMEOUT = 363;
inline constexpr int IDC_KVB_CKV_TIMEOUT_TEXT = 364;
inline constexpr int IDC_KVB_CKV_LINK = 1112;

class CKVBCKVConfigDialog final : public CKVBVariablePage {
public:
    CKVBCKVConfigDialog() : CKVBVariablePage("General") {}

    std::string inputName;
    std::string outputName;
    LONG timeout = 0;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/ExternalCKV.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void ShowTimeout();

    std::array<KVBPropertyMapEntry, 2> map_{};
    CKVBVariableEdit inputEdit_;
    CKVBVariableEdit outputEdit_;
    CKVBVariableButton inputButton_;
    CKVBVariableButton outputButton_;
    vlm::ui::SliderCtrl slider_;
    int position_ = 1;
};
