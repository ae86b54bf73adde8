// CKVBDBWriter (coclass KVBDBWriter, "Database Access"): runs the user's SQL statement on a named
// data source once per message and copies the first row it returns into script variables.
//
// Settings: "SQLString" (the statement, with "<%name%>" placeholders; statements parted by ";" run one
// after another, SqlPlaceholders.h says where one ends), "SQLVariables" (lines
// variable=column: an output variable and the result column, by name or 1-based number, that fills it;
// with dynamic binding line i also gives the statement's own "?" marker i its value, counted across the
// statements of the text, so that each marker takes the line of its place: lines past the
// markers are outputs only, markers past the lines and empty or unfilled variables NULL),
// "DataSourceName", the descriptor's
// String (the connection string), "CacheEnable" and "CacheSession" (DatabaseConnection.h), Flags bit 0
// (quote doubling of the values used in the connection string and column side) and bit 1 (dynamic
// binding: values go to the statement's "?" parameters).
//
// Placeholders of the SQL text are filled as SqlPlaceholders.h says, so that a value cannot change
// the statement; those of the connection string are refused when they would reshape it; the column
// sides are expanded anew for every run. A run that fails (the connection, the statement, the first
// row, an input value that is not text, a refused value) logs why, naming the statement of a text of
// several it stopped in, ends with result 0, drops the commands kept for the next run and ends the run
// on its connection as DatabaseConnection.h's EndFailedRun says (the open transaction rolled back).
// Result columns are read as text, numbers, booleans, dates and times included; a column that cannot be
// (a BLOB) empties its variable and logs its name, and the run ends with result 0 after the other columns.
// The trace of every run goes to the "DatabaseAccessFile" (AccessTrace.h), passwords masked.
#pragma once

#include "database/DatabaseConnection.h"
#include "database/DynamicAccessors.h"
#include "database/SqlPlaceholders.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr CLSID CLSID_KVBDBWriter = MakeGuid("D9A95C60-1460-4078-B025-709BBF552F74");

inline constexpr KVBComponentRegistration KVBDBWriterRegistration{
    "Components.KVBDBWriter.1", "Components.KVBDBWriter", "KVBDBWriter Class", KVBCategoryProcessors,
    "DatabaseAccess"};

inline constexpr LONG kKVBDBWriterDoubleQuotes = 0x1;
inline constexpr LONG kKVBDBWriterDynamicBinding = 0x2;

class KVBAccessTrace;

// A statement's command, prepared on a session, with its parameter accessor.
struct KVBDBWriterCommand {
    ComPtr<IOpenRowset> session;
    std::string sql;
    bool withParameters = false;
    ComPtr<IUnknown> created;
    ComPtr<ICommandText> command;
    KVBDynamicAccessor parameters;
};

class CKVBDBWriter final
    : public CKVBProcessorImpl2<CKVBDBWriter, CLSID_KVBDBWriter, 243,
                                KVBCommandId(KVBCommandGroup::Processors, 3), KVBDBWriterRegistration,
                                IKVBVariableSupportImpl<CKVBDBWriter>,
                                IKVBDatasourceSupportImpl<CKVBDBWriter>> {
public:
    static constexpr const char* helpPage = "DatabaseWriter";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override;
    // The variable side of every "SQLVariables" line up to its first "=", unless binding is dynamic.
    HRESULT GetVariableCount(LONG* count) override;
    // Seals the connection string's passwords.
    HRESULT put_DataSourceString(BSTR text) override;
    // The sheet "Database Access" (DBWriterConfig.h): General, Caching and Advanced; *flags 1 after OK,
    // else 0. The rule set is told of the chosen data source.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Run() override;
    struct RunState;
    bool RunStatement(RunState& run);
    const KVBFilledSql& FilledStatement(RunState& run);
    const KVBVariableMap& ConnectionValues(RunState& run);
    const std::string& EffectiveConnection(RunState& run, const KVBVariableMap& connectionValues);
    void ExecuteStatements(RunState& run, const KVBFilledSql& filled);
    void ExecuteStatement(RunState& run, const KVBSqlStatement& statement,
                          std::unique_ptr<KVBDBWriterCommand> kept);
    void BindParameters(RunState& run, KVBDBWriterCommand& command, const KVBSqlStatement& statement);
    void FillParameter(RunState& run, KVBDBWriterCommand& command, std::size_t line,
                       const KVBBoundPart& part);
    void CopyFirstRow(RunState& run, IRowset* rowset);
    const std::string* VariableOfColumn(RunState& run, std::size_t column, const std::string& name);
    bool CopyColumn(RunState& run, const std::string& variable, const KVBBoundPart& part);
    IDispatch* VariableObject(const std::string& name);
    void SetVariable(const std::string& name, const std::u16string& value);
    void LogFailure(const std::string& text);
    // Which statement of a text of several a failure stopped in, as a log line; "" otherwise.
    static std::string FailedStatementLine(const RunState& run);

    KVBVariableMap placeholders_;
    // The lines of "SQLVariables" as the last script generation read them: variable sides and
    // lower-cased column sides.
    std::vector<std::string> lineVariables_;
    std::vector<std::string> columnSides_;
    // The fill of the last statement text that held no placeholder, and that text as the setting holds it.
    std::optional<KVBFilledSql> fixedStatement_;
    std::u16string fixedStatementText_;
    // The descriptor's String as the last run read it, its ANSI text, and whether that text is the
    // effective string as it stands.
    struct StoredConnection {
        std::u16string wide;
        std::string text;
        bool plain = false;
    };
    std::optional<StoredConnection> storedConnection_;
    // Kept from run to run for the keys of its connection string.
    KVBDatabaseConnection connection_;
    // The commands, one per statement, of the last run that succeeded on a session cached in the session's
    // store, for the next run of the same text on that session: values are bound anew, the commands and
    // their accessors stay. A failed run drops them.
    std::vector<std::unique_ptr<KVBDBWriterCommand>> keptCommands_;
};
