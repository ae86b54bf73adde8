// CKVBDatabaseIterator (coclass KVBDatabaseIterator, "Database Iterator"): runs one SQL query per
// message on a named data source and repeats the components under it once for every row, the row's
// columns in script variables.
//
// Settings: "SQLString" (the query, with "<%name%>" placeholders filled as SqlPlaceholders.h says),
// "SQLVariables" (one output variable a line: line i receives the i-th named column; a blank line
// uses up a column), Number (receives the row number, from 0), "DataSourceName", the descriptor's
// String (the connection string, EffectiveConnection.h), "CacheEnable" and "CacheSession"
// (DatabaseConnection.h).
//
// The fragment calls Start2 once and Next after every pass; each delivers one row. Every call that
// delivers no row (end of the rows, a failure, a row in which nothing was written) empties the first
// output variable, which ends the script's loop. Rows are read one at a time: one row is held at most.
#pragma once

#include "database/DatabaseConnection.h"
#include "database/DynamicAccessors.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/IteratorImpl.h"
#include "framework/registration/Categories.h"

#include <string>
#include <vector>

inline constexpr CLSID CLSID_KVBDatabaseIterator = MakeGuid("A1BE8EB6-CA68-4B88-9D52-3C5747E0E746");

inline constexpr KVBComponentRegistration KVBDatabaseIteratorRegistration{
    "Components.KVBDatabaseIterator.1", "Components.KVBDatabaseIterator", "KVBDatabaseIterator Class",
    KVBCategoryIterators, "DatabaseIterator"};

class CKVBDatabaseIterator final
    : public CKVBIteratorDatasourceImpl<CKVBDatabaseIterator, CLSID_KVBDatabaseIterator, 294,
                                        KVBCommandId(KVBCommandGroup::Iterators, 4),
                                        KVBDatabaseIteratorRegistration> {
public:
    static constexpr const char* helpPage = "DatabaseIterator";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Start(BSTR, IDispatch*, IDispatch*, LONG* result) override;
    // The data argument is not used: the message for the cache comes through put_Message.
    HRESULT Start2(IDispatch* data, IDispatch* variable, IDispatch* number, LONG* result) override;
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override;
    HRESULT Next(LONG* result) override;
    // The lines of "SQLVariables", blank ones included, then Number when not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // Seals the connection string's passwords.
    HRESULT put_DataSourceString(BSTR text) override;
    // The sheet "Database Iterator" (DatabaseIteratorConfig.h) with the caching page; *flags 1 after OK,
    // else 0. The rule set is told of the chosen data source.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    // The text search of the iterator layer; never reached, Start2 and Next read rows instead.
    bool Find(const char*, const char*) { return false; }

private:
    void ForgetQueryRun();
    void CloseQuery();
    bool OpenQuery();
    bool FetchRow();
    // After a failed query or fetch (DatabaseConnection.h, EndFailedRun); logs failure.
    void EndFailedQuery(const std::string& failure);
    bool WriteColumn(const KVBBoundPart& part, const std::string& name);
    void SetVariable(IDispatch* variable, const std::string& name, const std::u16string& value);
    // One Start2 or Next: fetch delivers a row or not; without one the query is closed and the first
    // output variable emptied. S_OK, or what fetch threw as InterfaceCall answers it.
    template <class Fetch> HRESULT Pass(LONG* result, Fetch&& fetch);
    // retval and the trace of a pass; without a row, the first output variable is emptied.
    void Delivered(bool delivered, LONG* result);
    std::string SettingText(const char* name);
    void LogFailure(const std::string& text);

    KVBVariableTree variables_;
    std::vector<std::string> outputNames_;
    // Why the variables lines give no loop, as the last script generation read them.
    std::string refusal_;
    ComPtr<IDispatch> firstVariable_;
    ComPtr<IDispatch> iterationVariable_;
    LONG counter_ = 0;

    KVBDatabaseConnection connection_;
    ComPtr<IRowset> rowset_;
    KVBDynamicAccessor columns_;
    // The name of every column (empty for an unnamed one), by ordinal from 1.
    std::vector<std::string> columnNames_;
};
