// The JScript Component's page "General" (dialog 249): the global variables in a grid (one row per
// name and an empty one, edited with the toolbar) and the source code, whose variables menu inserts
// a variable's name followed by ".value".
//
// Configure fills code and names before the sheet runs. When the page goes, names becomes the grid's
// rows with blanks at both ends cut, empty rows dropped, each followed by LF; rows pairs each such
// name with the name its row was loaded as, so the variable groups can follow (VariableGroupMoves.h).
#pragma once

#include "framework/layers/VariableGroupMoves.h"
#include "framework/ui/LoadedVariableNames.h"
#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"

#include <string>
#include <vector>

inline constexpr int IDD_KVB_JSCRIPT_COMPONENT = 249;
inline constexpr int IDC_KVB_JSCRIPT_CODE = 274;
inline constexpr int IDC_KVB_JSCRIPT_VARIABLES = 352;
inline constexpr int IDC_KVB_JSCRIPT_CODE_LABEL = 353;

class CKVBJScriptConfigDialog final : public CKVBPropertyPageWithToolbar {
public:
    CKVBJScriptConfigDialog() : CKVBPropertyPageWithToolbar("General") {}

    std::string code;
    std::string names;
    std::vector<KVBVariableRow> rows;

    const char* GetHelpPage() override { return "html/JScriptCode.htm"; }
    const DWORD* GetHelpIdMap() override;
    // The group chosen on the page for a variable text, or null.
    const std::string* RecordedGroup(const std::string& text);

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    // Refuses a listed name that cannot stand in the rule script (VariableListCheck.h).
    BOOL OnKillActive() override;
    void OnDestroy() override;

private:
    KVBLoadedVariableNames loadedNames_;
    CKVBRichEditCtrl codeEdit_;
};
