// CKVBExternalScriptConfigDialog: the page "General" of the script-language components: the
// "Global Variables" grid (one name a row, each a variable cell with the group button), the "Source
// Code" label and the code field, whose variables menu inserts a name followed by ".value". One page
// class per member, told apart by its ids (KVBScriptPageIds); the Tcl member edits its code as plain
// text, the others as rich text.
//
// Configure sets code and variables before the sheet runs; when the page goes, code takes the field's
// text and variables the grid's rows (blanks cut, empty rows dropped, each name ended by LF), so both
// are there after the sheet closed, whichever button closed it.
#pragma once

#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"
#include "programs/ScriptPageIds.h"

#include <string>

class CKVBExternalScriptConfigDialog final : public CKVBPropertyPageWithToolbar {
public:
    explicit CKVBExternalScriptConfigDialog(const KVBScriptPageIds& ids);

    std::string code;
    std::string variables;

    // The group chosen on the page (in the grid) for a variable name; null when none was.
    const std::string* RecordedGroup(const std::string& name);

    const DWORD* GetHelpIdMap() override;
    const char* GetHelpPage() override { return ids_.helpPage; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    // Refuses a listed name that cannot stand in the rule script (VariableListCheck.h).
    BOOL OnKillActive() override;
    void OnDestroy() override;

private:
    const KVBScriptPageIds& ids_;
    DWORD helpIds_[8] = {};
    CKVBRichEditCtrl codeEdit_;
};
