// The pages of Database Access: "General" (dialog 234: the data source, the SQL text, the grid of
// database columns and variables, quote doubling and dynamic binding) and "Advanced" (dialog 1114: the
// three "SQL Update Abilities"). The sheet puts the framework's caching page between them.
//
// Configure fills the general page's members before the sheet runs. When the page goes, sqlVariables
// is rebuilt from the rows that have both sides ("variable=column" LF, blanks cut) and flags takes
// bits 0 and 1 from the two boxes. The column of the variables is headed "Input Variables" while
// dynamic binding is ticked, else "Output Variables".
//
// The advanced page stores "CheckUpdate", "CheckInsert" and "CheckDelete" and shows each inverted:
// a stored 0 is a ticked box.
#pragma once

#include "database/SelectDataSource.h"
#include "framework/layers/PagePropertyMap.h"
#include "framework/ui/GridPage.h"
#include "framework/ui/PropertyPage.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariablePage.h"

#include <array>
#include <string>

inline constexpr int IDD_KVB_DB_WRITER = 234;
inline constexpr int IDD_KVB_DB_WRITER_ADVANCED = 1114;
inline constexpr int IDC_KVB_DB_WRITER_SQL = 257;
inline constexpr int IDC_KVB_DB_WRITER_COLUMNS = 279;
inline constexpr int IDC_KVB_DB_WRITER_SQL_LABEL = 283;
inline constexpr int IDC_KVB_DB_WRITER_SOURCE_LABEL = 285;
inline constexpr int IDC_KVB_DB_WRITER_DOUBLE_QUOTES = 433;
inline constexpr int IDC_KVB_DB_WRITER_DYNAMIC = 434;
inline constexpr int IDC_KVB_DB_WRITER_PROPERTIES = 1221;
inline constexpr int IDC_KVB_DB_WRITER_CAN_UPDATE = 1060;
inline constexpr int IDC_KVB_DB_WRITER_CAN_INSERT = 1061;
inline constexpr int IDC_KVB_DB_WRITER_CAN_DELETE = 1062;
inline constexpr int IDC_KVB_DB_WRITER_ABILITIES = 1066;
inline constexpr int IDI_KVB_DATABASE = 243;

class CKVBDBWriterConfigDialog final : public CKVBVariablePage {
public:
    CKVBDBWriterConfigDialog() : CKVBVariablePage("General"), selector(*this, connection) {}

    std::string connection;
    std::string sqlVariables;
    std::string sql;
    LONG flags = 0;
    CKVBSelectDataSource selector;

    const char* GetHelpPage() override { return "html/DatabaseWriter.htm"; }
    const DWORD* GetHelpIdMap() override;
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    void MergePendingGroups(CKVBVariablePageImpl& target) const override;
    // The group chosen on the page for a variable, or null.
    const std::string* RecordedGroup(const std::string& name);
    bool DynamicBinding() const { return dynamic_ != FALSE; }

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void FillGrid();
    void ShowVariablesHeading();

    BOOL doubleQuotes_ = FALSE;
    BOOL dynamic_ = FALSE;
    CKVBRichEditCtrl sqlEdit_;
    CKVBGridCtrl2 grid_;
};

class CKVBDBWriterAdvancedPage final : public CKVBPropertyPage {
public:
    CKVBDBWriterAdvancedPage() : CKVBPropertyPage("Advanced") {}

    BOOL checkUpdate = FALSE;
    BOOL checkInsert = FALSE;
    BOOL checkDelete = FALSE;

    const KVBPropertyMapEntry* GetPropertyMap() override;
    const char* GetHelpPage() override { return "html/DatabaseWriter.htm"; }
    const DWORD* GetHelpIdMap() override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

private:
    void Invert();

    std::array<KVBPropertyMapEntry, 4> map_{};
};
