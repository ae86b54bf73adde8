// CKVBDatabaseUpdate (coclass KVBDatabaseUpdate, "Simple Database Access"): selects, inserts, updates,
// deletes or inserts-or-updates rows of one table without SQL of the user's: the statements are built
// from the field lists (TableStatement.h) with every value a bound parameter.
//
// Settings: "TableName", "TableFields", "TableKeys" and "TableVariable" (parallel lines: column, role,
// variable entry), the descriptor's Flags (the action: 0 Select, 1 Insert, 2 Update, 3 Delete,
// 4 Insert or Update), its String (the connection string), "DataSourceName", "CacheEnable" and
// "CacheSession". The field lists are those of the last script generation.
//
// Result 1 when the action succeeded, 0 when it failed (a variable without text, a statement without
// parameters, an OLE DB failure, an unknown action, an Insert or Update without a "Key" or "Autokey" field,
// which would find no row to update and insert every time); a failure once the connection is open ends the
// run on it as DatabaseConnection.h's EndFailedRun says (the open transaction rolled back, a cached
// connection dropped). After an insert the "Autokey" variables receive the key the database gave the
// new row.
#pragma once

#include "database/TableStatement.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBDatabaseUpdate = MakeGuid("BEDF41FE-8755-4180-BE84-F6594BC0FDC8");

inline constexpr KVBComponentRegistration KVBDatabaseUpdateRegistration{
    "Components.KVBDatabaseUpdate.1", "Components.KVBDatabaseUpdate", "KVBDatabaseUpdate Class",
    KVBCategoryProcessors, "DatabaseUpdate"};

enum class KVBTableAction : LONG { Select = 0, Insert = 1, Update = 2, Delete = 3, InsertOrUpdate = 4 };

class CKVBDatabaseUpdate final
    : public CKVBProcessorImpl2<CKVBDatabaseUpdate, CLSID_KVBDatabaseUpdate, 296,
                                KVBCommandId(KVBCommandGroup::Processors, 17), KVBDatabaseUpdateRegistration,
                                IKVBVariableSupportImpl<CKVBDatabaseUpdate>,
                                IKVBDatasourceSupportImpl<CKVBDatabaseUpdate>> {
public:
    static constexpr const char* helpPage = "DatabaseUpdate";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The sheet "Simple Database Access": the general page, then the caching page.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    // For every "TableVariable" line its insert part, then its update part, each when it names a variable.
    HRESULT GetVariableCount(LONG* count) override;
    // Seals the connection string's passwords.
    HRESULT put_DataSourceString(BSTR text) override;

private:
    bool Run() override;
    bool RunAction(KVBTableAction action, CKVBTableStatement& statement);
    bool RunInsert(CKVBTableStatement& statement);
    // Notes why a builder that bound nothing (bound 0) or failed (-1) gives no statement; false when
    // bound is positive. nothing is the reason a statement with no parameter has none.
    bool Refused(const CKVBTableStatement& statement, int bound, const std::string& nothing = {});
    // Keeps text for the run's failure line, logged when the run has ended on its connection.
    void NoteFailure(const std::string& text);

    KVBTableFields fields_;
    std::string failure_;
};
