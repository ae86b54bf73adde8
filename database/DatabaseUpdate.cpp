/*
 * Performs one of five actions on a single database table and reports whether it succeeded.
 * GenerateScript turns the stored settings into parsed field lists and a variable list, and Run
 * later uses those together with the table name and connection string read at run time. Run opens
 * the connection and hands a statement object to RunAction, which picks the SQL for the action and
 * leaves inserts to RunInsert. Reasons for failure travel through failure_: the helpers note them,
 * and Run logs the last one once the connection has ended the failed run.
 */
#include "database/DatabaseUpdate.h"

#include "database/DatabaseConnection.h"
#include "database/EffectiveConnection.h"
#include "database/FieldVariable.h"
#include "database/OLEDBErrorText.h"
#include "database/OLEDBException.h"
#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextFunctions.h"
#include "framework/variables/PlaceholderDeclarations.h"

#include <algorithm>

HRESULT CKVBDatabaseUpdate::SetupDescriptor(IKVBComponent* descriptor) {
    const HRESULT hr = KVBSetDescriptorDefaults(descriptor, "Simple Database Access", "SimpleDBAccess",
                                                KVBCategoryProcessors, 1, 0);
    if (SUCCEEDED(hr))
        PutCustomText("DataSourceName", "");
    return hr;
}

HRESULT CKVBDatabaseUpdate::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!engine)
        return E_POINTER;
    variables_.RemoveAll();
    KVBSplitLines(CustomText("TableVariable").c_str(), fields_.variables);
    KVBSplitLines(CustomText("TableFields").c_str(), fields_.columns);
    KVBSplitLines(CustomText("TableKeys").c_str(), fields_.roles);
    // Lists of unequal length (not written by the page) are read up to the fields line by line.
    fields_.roles.resize(fields_.columns.size());
    fields_.variables.resize(fields_.columns.size());
    for (const std::string& line : fields_.variables) {
        const KVBFieldVariable entry = KVBParseFieldVariable(line);
        // A literal part names no variable, so only parts that are neither literal nor empty are
        // registered.
        if (!entry.insertLiteral && !entry.insertPart.empty())
            variables_.Insert(entry.insertPart.c_str(), nullptr);
        if (!entry.updateLiteral && !entry.updatePart.empty())
            variables_.Insert(entry.updatePart.c_str(), nullptr);
        // A condition or result field names its variable by the whole line.
        if (!line.empty() && line.find_first_of("()/") == std::string::npos)
            variables_.Insert(line.c_str(), nullptr);
    }
    // Starts as a LONG zero, so a missing property collection leaves caching off; a value of
    // another type than VT_I4 counts as off too.
    vlm::Variant cache(LONG{0});
    ComPtr<IKVBPropertyArray> properties;
    if (SUCCEEDED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) && properties)
        get_CustomProperty(properties.Get(), "CacheEnable", cache.Get());
    const bool caching = cache.Type() == VT_I4 && cache.Get()->lVal != 0;
    return WriteProcessorScript(engine, caching ? MessageArgument::Set : MessageArgument::None);
}

HRESULT CKVBDatabaseUpdate::GetVariableCount(LONG* count) {
    // Counts from the settings as they stand now, not from fields_, so the result does not depend
    // on an earlier script generation. A name used in both parts or on several lines is counted
    // each time.
    variableNames_.clear();
    std::vector<std::string> lines;
    KVBSplitLines(CustomText("TableVariable").c_str(), lines);
    for (const std::string& line : lines) {
        const KVBFieldVariable entry = KVBParseFieldVariable(line);
        if (!entry.insertLiteral && !entry.insertPart.empty())
            variableNames_.push_back(entry.insertPart);
        if (!entry.updateLiteral && !entry.updatePart.empty())
            variableNames_.push_back(entry.updatePart);
    }
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

HRESULT CKVBDatabaseUpdate::put_DataSourceString(BSTR text) {
    return KVBPutSealedConnectionString(Descriptor(), text);
}

bool CKVBDatabaseUpdate::Run() {
    IKVBComponent* descriptor = Descriptor();
    bool succeeded = false;
    // Declared outside the try block so that a failed run can still be ended on it after an
    // exception.
    KVBDatabaseConnection connection;
    failure_.clear();
    try {
        LONG flags = 0;
        if (descriptor)
            descriptor->get_Flags(&flags);
        const std::string table = CustomText("TableName");
        std::string effective;
        const std::string problem = KVBEffectiveConnectionString(
            KVBDescriptorText(descriptor, &IKVBComponent::get_String),
            [&](const std::string& name) { return KVBVariableTreeText(variables_, name); }, effective);
        // An empty problem text means that effective is ready to use; otherwise no connection is
        // opened and the text becomes the failure.
        if (!problem.empty()) {
            NoteFailure(problem);
        } else {
            const ComPtr<IKVBCacheSupport> store = KVBGetCacheStore(descriptor, message_.Get());
            connection.Open(effective, store.Get());
            TraceIdentity();
            WriteDebugLine("WorkedTable", table.c_str(), nullptr);
            static constexpr const char* kActionNames[] = {"Select Data", "Insert Data", "Update Data",
                                                           "Delete Data", "Insert or Update Data"};
            // Only the low four bits choose the action: flags of 0x13 give action 3, Delete Data,
            // while 5 to 15 end in the failure noted below.
            const LONG action = flags & 0xF;
            if (action >= 0 && action <= static_cast<LONG>(KVBTableAction::InsertOrUpdate)) {
                WriteDebugLine("Action", kActionNames[action], nullptr);
                // The statement lives in this block, so it is gone, also when an exception
                // unwinds, before the connection is ended or released below.
                CKVBTableStatement statement(connection.Session(), fields_, variables_, Debugger(), table);
                succeeded = RunAction(static_cast<KVBTableAction>(action), statement);
            } else {
                NoteFailure("The action " + std::to_string(action) +
                            " is none of Select, Insert, Update, Delete and Insert or Update");
            }
        }
    } catch (const COLEDBException&) {
        // The provider's error text takes the place of a reason noted earlier in the run.
        failure_.clear();
        KVBOLEDBErrorText(failure_);
        succeeded = false;
    }
    if (!succeeded) {
        // The run is ended before it is logged because the log line also tells whether work was
        // rolled back. A failure without a noted reason is logged only when something was rolled
        // back.
        const bool rolledBack = connection.EndFailedRun();
        if (!failure_.empty() || rolledBack)
            KVBLogDatabaseFailure(
                Debugger(), descriptor,
                KVBNoteRolledBack(failure_.empty() ? "The run failed" : failure_, rolledBack));
    }
    connection.Release();
    message_ = nullptr;
    return succeeded;
}

bool CKVBDatabaseUpdate::Refused(const CKVBTableStatement& statement, int bound, const std::string& nothing) {
    if (bound > 0)
        return false;
    // A count of 0 without a reason in nothing falls back to a general text that names the table.
    NoteFailure(bound < 0 ? statement.Problem()
                : !nothing.empty()
                    ? nothing
                    : "The fields of table " + CustomText("TableName") + " give the statement no value");
    return true;
}

void CKVBDatabaseUpdate::NoteFailure(const std::string& text) {
    // A later note replaces an earlier one, so one run logs a single reason.
    failure_ = text;
}

// Inserts the row and then fetches the key the database gave it, preferably with one statement
// that does both, otherwise with read-back statements tried in turn.
bool CKVBDatabaseUpdate::RunInsert(CKVBTableStatement& statement) {
    std::string sql;
    if (Refused(statement, statement.BuildInsert(sql)))
        return false;
    // The insert hands back its own keys where the database can: the session's last id may be a
    // trigger's row, and SQLite's is the row id, not a key of its own.
    std::string returning = sql;
    // The addition goes into a copy, so sql can still run as it was built when there is no
    // returning form or it does not prepare. Testing with Prepares before Run keeps the insert
    // from being attempted twice.
    if (statement.AddReturning(returning) && statement.Prepares(returning)) {
        statement.Run(returning, true);
        // A driver may run the insert without handing its rows back (SQLite's): the keys are read back
        // as below.
        if (statement.HasRowset())
            return statement.FetchResult(false);
    } else {
        statement.Run(sql, true);
    }
    std::vector<std::string> readBacks;
    // With no read-back statement there is no key to fetch, and the insert alone is the success.
    if (statement.BuildSelectMaxAutokey(readBacks) < 1)
        return true;
    // The inserted row by SQLite's last row id, then PostgreSQL's last sequence value; the column's
    // maximum, which another writer's row may have raised, only when neither answers.
    for (std::size_t i = 0; i < readBacks.size(); ++i) {
        try {
            statement.Run(readBacks[i], false);
            return statement.FetchResult(false);
        } catch (const COLEDBException&) {
            // Only the last statement's failure reaches the caller. With two statements, a failure
            // at i = 0 compares 1 with 2 and the loop goes on; at i = 1 it compares 2 with 2 and
            // the exception is rethrown.
            if (i + 1 == readBacks.size())
                throw;
            ComPtr<IErrorInfo> dropped;
            // Fetching the error object takes it off the thread, so a failure that was recovered
            // from cannot turn up in a later error text.
            GetErrorInfo(0, dropped.ReleaseAndGetAddressOf());
        }
    }
    return false;
}

// Apart from the insert, a case builds its SQL, stops when Refused says so and then runs it. The
// second argument of Run is false for the queries and true for the statements that change rows.
bool CKVBDatabaseUpdate::RunAction(KVBTableAction action, CKVBTableStatement& statement) {
    std::string sql;
    switch (action) {
    case KVBTableAction::Select:
        if (Refused(statement, statement.BuildSelect(sql)))
            return false;
        statement.Run(sql, false);
        return statement.FetchResult(false);
    case KVBTableAction::Insert:
        return RunInsert(statement);
    case KVBTableAction::Update:
        if (Refused(statement, statement.BuildUpdate(sql)))
            return false;
        statement.Run(sql, true);
        return true;
    case KVBTableAction::Delete:
        if (Refused(statement, statement.BuildDelete(sql)))
            return false;
        statement.Run(sql, true);
        return true;
    case KVBTableAction::InsertOrUpdate: {
        if (std::none_of(fields_.roles.begin(), fields_.roles.end(),
                         [](const std::string& role) { return role == "Key" || role == "Autokey"; })) {
            NoteFailure(
                "Insert or Update needs a Key or Autokey field to update the row it finds: the fields "
                "of table " +
                CustomText("TableName") + " have none, so every run would insert");
            return false;
        }
        if (Refused(statement, statement.BuildKeySelect(sql),
                    "Insert or Update needs a Search field to find the row: no field of table " +
                        CustomText("TableName") + " with the role Search names a variable"))
            return false;
        statement.Run(sql, false);
        if (!statement.FetchResult(true))
            return false;
        // No key collected means the search found no row to update, so the action becomes a plain
        // insert.
        if (statement.CollectedKeys() == 0)
            return RunInsert(statement);
        const int bound = statement.BuildUpdateByKey(sql);
        // Zero is no failure here, so Refused is asked only about a negative count.
        if (bound < 0 && Refused(statement, bound))
            return false;
        // The row exists but there is no value to write to it, which counts as success without a
        // further statement.
        if (bound == 0)
            return true;
        statement.Run(sql, true);
        return true;
    }
    }
    // Run checks the range of the action beforehand, so its calls end in one of the cases above.
    return false;
}
