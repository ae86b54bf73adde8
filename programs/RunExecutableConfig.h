// Run Executable's page "General" (dialog 259): the program with a Browse button, its command line,
// the text for its standard input, and the output and status variables with their Group buttons. The
// sheet loads and saves the five texts through the page's property map.
#pragma once

#include "framework/layers/PagePropertyMap.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariablePage.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_RUN_EXECUTABLE = 259;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_NAME_LABEL = 408;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_NAME = 410;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_BROWSE = 409;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_LINE_LABEL = 376;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_LINE = 334;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_DATA_LABEL = 377;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_DATA = 411;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_OUTPUT_LABEL = 378;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_OUTPUT = 417;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_OUTPUT_GROUP = 1131;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_STATUS_LABEL = 412;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_STATUS = 416;
inline constexpr int IDC_KVB_RUN_EXECUTABLE_STATUS_GROUP = 1130;
// Ours: the page's advice on message text.
inline constexpr int IDC_KVB_RUN_EXECUTABLE_HINT = 1132;

class CKVBEXEProcessorDialogConfig final : public CKVBVariablePage {
public:
    CKVBEXEProcessorDialogConfig() : CKVBVariablePage("General") {}

    std::string name;
    std::string line;
    std::string data;
    std::string status;
    std::string output;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/RunEXE.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    std::array<KVBPropertyMapEntry, 6> map_{};
    CKVBRichEditCtrl nameEdit_, lineEdit_, dataEdit_;
    CKVBVariableRichEdit outputEdit_, statusEdit_;
    CKVBVariableButton outputGroup_, statusGroup_;
};
