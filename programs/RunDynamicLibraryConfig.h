// Run Dynamic Library's page "General" (dialog 260): the library with a Browse button, the function,
// its five arguments in a grid of exactly five rows (the toolbar's Add and Delete stay disabled), the
// box that makes the library's folder current, and the result variable with its Group button.
// Configure fills the members before the sheet runs; when the page goes, parameters holds the five
// rows and flags is kKVBChangeToLibraryFolder or 0 from the box.
#pragma once

#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_RUN_DYNAMIC_LIBRARY = 260;
inline constexpr int IDC_KVB_RUN_DLL_FUNCTION_LABEL = 375;
inline constexpr int IDC_KVB_RUN_DLL_NAME = 403;
inline constexpr int IDC_KVB_RUN_DLL_BROWSE = 404;
inline constexpr int IDC_KVB_RUN_DLL_NAME_LABEL = 405;
inline constexpr int IDC_KVB_RUN_DLL_FUNCTION = 406;
inline constexpr int IDC_KVB_RUN_DLL_PARAMETERS = 407;
inline constexpr int IDC_KVB_RUN_DLL_STATUS = 414;
inline constexpr int IDC_KVB_RUN_DLL_STATUS_LABEL = 415;
inline constexpr int IDC_KVB_RUN_DLL_CHANGE_DIRECTORY = 666;
inline constexpr int IDC_KVB_RUN_DLL_STATUS_GROUP = 1129;

class CKVBDLLProcessorConfigDialog final : public CKVBPropertyPageWithToolbar {
public:
    static constexpr int kParameterCount = 5;

    CKVBDLLProcessorConfigDialog() : CKVBPropertyPageWithToolbar("General") {}

    LONG flags = 0;
    std::string name;
    std::string function;
    std::string status;
    std::array<std::string, kParameterCount> parameters;

    const char* GetHelpPage() override { return "html/RunDLL.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    // The grid keeps its five rows.
    void OnAdd() override {}
    void OnDelete() override {}

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    BOOL changeDirectory_ = FALSE;
    CKVBRichEditCtrl nameEdit_, functionEdit_;
    CKVBVariableRichEdit statusEdit_;
    CKVBVariableButton statusGroup_;
};
