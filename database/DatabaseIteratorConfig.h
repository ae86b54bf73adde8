// CKVBDatabaseIteratorConfig: the "General" page of the Database Iterator (dialog 1073): the data
// source, the SQL statement, the "Output Variables" grid (one variable a row) and the iteration
// variable with its "Group" button.
//
// Configure fills the members before the sheet runs. When the page goes, outputVariables becomes the
// grid's rows with trailing blanks cut, each non-empty one followed by LF.
#pragma once

#include "database/SelectDataSource.h"
#include "framework/ui/PropertyPageWithToolbar.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"

#include <string>

inline constexpr int IDD_KVB_DATABASE_ITERATOR = 1073;
inline constexpr int IDC_KVB_DBITER_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_DBITER_NUMBER_LABEL = 288;
inline constexpr int IDC_KVB_DBITER_NUMBER = 518;
inline constexpr int IDC_KVB_DBITER_PROPERTIES = 814;
inline constexpr int IDC_KVB_DBITER_SQL_LABEL = 815;
inline constexpr int IDC_KVB_DBITER_SQL = 816;
inline constexpr int IDC_KVB_DBITER_VARIABLES = 817;
inline constexpr int IDC_KVB_DBITER_GROUP = 1129;
inline constexpr int IDI_KVB_DATABASE_ITERATOR = 294;

class CKVBDatabaseIteratorConfig final : public CKVBPropertyPageWithToolbar {
public:
    CKVBDatabaseIteratorConfig() : CKVBPropertyPageWithToolbar("General"), selector(*this, connection) {}

    std::string connection;
    std::string outputVariables;
    std::string sql;
    std::string number;
    CKVBSelectDataSource selector;

    const char* GetHelpPage() override { return "html/DatabaseIterator.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    // The group chosen on the page, in the grid or with the "Group" button, for a variable.
    const std::string* RecordedGroup(const std::string& name);

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    CKVBRichEditCtrl sqlEdit_;
    CKVBVariableEdit numberEdit_;
    CKVBVariableButton groupButton_;
};
