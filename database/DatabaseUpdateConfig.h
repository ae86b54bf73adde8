// CKVBDatabaseUpdateConfig: the "General" page of Simple Database Access (dialog 1103): the data
// source, one of its tables from the provider's schema, the action, and the grid of the table's
// columns with each one's role ("Unused", "Key", "Autokey", "Search", "Update", "Result") and
// variable entry.
//
// The grid starts from the stored lists when "TableFields" is not empty, else from the table's
// schema with roles drawn from its indexes. Another table rebuilds it from the schema; another data
// source or changed properties do so only when the connection string changed. When the page goes,
// flags becomes the action and the three lists the grid's columns, every cell followed by CR LF.
#pragma once

#include "database/SelectDataSource.h"
#include "framework/ui/GridPage.h"
#include "framework/ui/VariablePage.h"
#include "platform/oledb/OleDb.h"

#include <string>

inline constexpr int IDD_KVB_DATABASE_UPDATE = 1103;
inline constexpr int IDC_KVB_DBUPDATE_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_DBUPDATE_PROPERTIES = 1000;
inline constexpr int IDC_KVB_DBUPDATE_TABLE = 1001;
inline constexpr int IDC_KVB_DBUPDATE_TABLE_LABEL = 1002;
inline constexpr int IDC_KVB_DBUPDATE_FIELDS = 1003;
inline constexpr int IDC_KVB_DBUPDATE_ACTION = 1004;
inline constexpr int IDC_KVB_DBUPDATE_ACTION_LABEL = 1005;
inline constexpr int IDI_KVB_DATABASE_UPDATE = 296;

class CKVBDatabaseUpdateConfig final : public CKVBVariablePage {
public:
    CKVBDatabaseUpdateConfig() : CKVBVariablePage("General"), selector(*this, connection) {}

    std::string connection;
    std::string tableName;
    std::string tableFields;
    std::string tableKeys;
    std::string tableVariable;
    LONG flags = 0;
    CKVBSelectDataSource selector;

    const char* GetHelpPage() override { return "html/SDatabaseAccess.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    void MergePendingGroups(CKVBVariablePageImpl& target) const override;
    // The group chosen on the page for a variable, or null.
    const std::string* RecordedGroup(const std::string& name);

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void LoadTables(bool showErrors);
    // Opens the page's data source; null (and the error box when asked) on failure.
    ComPtr<IOpenRowset> OpenSession(bool showErrors);
    void FillGridFromSchema(IOpenRowset* session);
    void FillGridFromSettings();
    void ClearGrid();
    int AddRow(const std::string& column, const std::string& role, const std::string& variable);
    std::string SelectedTable() const;
    void OnSelChangeTable();
    void OnSelChangeAction();
    void OnProperties();
    void OnSelChangeDataSource();

    int tableIndex_ = -1;
    int actionIndex_ = 4;
    std::string listedConnection_;
    CKVBGridCtrl2 grid_;
};
