// The File Writer's pages. "General" (dialog 217): the output file's name with "Browse...", the template,
// "Unique Names" with the prefix, the extension and the output file variable (enabled only while it is
// ticked), and "Append To File" or "Overwrite File". "Advanced" (dialog 1105): the new file template.
//
// Configure fills the members before the sheet runs and reads them after OK. The radio group opens on
// "Append To File" unless flags holds 0x400, so OK on a new component sets Append To File; when the page
// goes, flags loses 0x700 and takes 0x100 for Unique Names and 0x200 or 0x400 for the mode chosen.
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"

#include <string>

inline constexpr int IDD_KVB_FILE_WRITER = 217;
inline constexpr int IDD_KVB_FILE_WRITER_ADVANCED = 1105;
inline constexpr int IDI_KVB_FILE_WRITER = 254;
inline constexpr int IDC_KVB_FILE_WRITER_NAME = 336;
inline constexpr int IDC_KVB_FILE_WRITER_BROWSE = 243;
inline constexpr int IDC_KVB_FILE_WRITER_TEMPLATE = 242;
inline constexpr int IDC_KVB_FILE_WRITER_UNIQUE = 269;
inline constexpr int IDC_KVB_FILE_WRITER_PREFIX = 272;
inline constexpr int IDC_KVB_FILE_WRITER_EXTENSION = 273;
inline constexpr int IDC_KVB_FILE_WRITER_OUTPUT = 211;
inline constexpr int IDC_KVB_FILE_WRITER_GROUP = 1129;
inline constexpr int IDC_KVB_FILE_WRITER_APPEND = 270;
inline constexpr int IDC_KVB_FILE_WRITER_OVERWRITE = 271;
inline constexpr int IDC_KVB_FILE_WRITER_NEW_TEMPLATE = 211;

class CKVBFileLineProcessorConfigDialog final : public CKVBVariablePage {
public:
    CKVBFileLineProcessorConfigDialog() : CKVBVariablePage("General") {}

    LONG flags = 0;
    std::string fileName;
    std::string templateText;
    std::string prefix;
    std::string extension;
    std::string output;

    const char* GetHelpPage() override { return "html/FileWriter.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    void EnableUniqueNames();
    void OnBrowse();

    CKVBRichEditCtrl nameEdit_;
    CKVBRichEditCtrl templateEdit_;
    CKVBRichEditCtrl prefixEdit_;
    CKVBRichEditCtrl extensionEdit_;
    CKVBVariableEdit outputEdit_;
    CKVBVariableButton groupButton_;
};

class CKVBFileLineAdvancedPage final : public CKVBVariablePage {
public:
    CKVBFileLineAdvancedPage() : CKVBVariablePage("Advanced") {}

    std::string newTemplate;

    const char* GetHelpPage() override { return "html/FileWriter.htm"; }
    const DWORD* GetHelpIdMap() override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;

private:
    CKVBRichEditCtrl templateEdit_;
};
