// The "General" pages of the template processors. Set Value By Template (dialog 244): the output
// variable's name (a variable-name rich edit) with its "Group" button and the template. Set Value By
// File Template (dialog 218): the variable's name (a variable edit) with "Group", the template file's
// name and "Browse..." (existing files, *.tmpl, *.txt or all). Configure fills the members before the
// sheet runs and reads them after OK.
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"

#include <memory>
#include <string>

inline constexpr int IDD_KVB_VARIABLE_TEMPLATE = 244;
inline constexpr int IDD_KVB_FILE_TEMPLATE = 218;
inline constexpr int IDI_KVB_VARIABLE_TEMPLATE = 255;
inline constexpr int IDI_KVB_FILE_TEMPLATE = 256;
inline constexpr int IDC_KVB_TEMPLATE_NAME_LABEL = 330;
inline constexpr int IDC_KVB_TEMPLATE_NAME = 331;
inline constexpr int IDC_KVB_TEMPLATE_GROUP = 1129;
inline constexpr int IDC_KVB_TEMPLATE_TEXT_LABEL = 332;
inline constexpr int IDC_KVB_TEMPLATE_TEXT = 246;
inline constexpr int IDC_KVB_TEMPLATE_FILE_LABEL = 334;
inline constexpr int IDC_KVB_TEMPLATE_FILE = 333;
inline constexpr int IDC_KVB_TEMPLATE_BROWSE = 245;

// What both pages share: the output variable's name, its group button and the template (a text or a
// file name) in a variable-aware rich edit.
class CKVBTemplatePage : public CKVBVariablePage {
public:
    std::string name;
    std::string text;

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    CKVBTemplatePage(bool fromFile);

    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void OnBrowse();

    const bool fromFile_;
    std::unique_ptr<vlm::ui::Window> nameEdit_;
    CKVBRichEditCtrl textEdit_;
    CKVBVariableButton groupButton_;
};

class CKVBVariableTemplateProcessorConfigDialog final : public CKVBTemplatePage {
public:
    CKVBVariableTemplateProcessorConfigDialog() : CKVBTemplatePage(false) {}
    const char* GetHelpPage() override { return "html/PrintByTemplate.htm"; }
    const DWORD* GetHelpIdMap() override;
};

class CKVBFileTemplateProcessorConfigDialog final : public CKVBTemplatePage {
public:
    CKVBFileTemplateProcessorConfigDialog() : CKVBTemplatePage(true) {}
    const char* GetHelpPage() override { return "html/PrintByFile.htm"; }
    const DWORD* GetHelpIdMap() override;
};
