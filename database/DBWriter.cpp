/*
 * Carries out the database step of a generated script: GenerateScript declares the variables and
 * writes the Execute call, AddVariable collects their values, and Run fills the statement and the
 * connection string, opens the connection and executes the statements in order. Each run works on
 * its own RunState. The filled statement, the connection string as read and the commands of a
 * cached session can pass from one run to the next, and each is compared with its current source
 * before it is used again. OLE DB errors and refused values travel as exceptions to RunStatement,
 * which turns them into one log text and a false result.
 */
#include "database/DBWriter.h"

#include "database/ConnectionPassword.h"
#include "database/DBWriterRun.h"
#include "database/EffectiveConnection.h"
#include "database/OLEDBErrorText.h"
#include "database/OLEDBException.h"
#include "database/PreparedCommand.h"
#include "database/SqlPlaceholders.h"
#include "database/SqlVariableLines.h"
#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/persistence/ISSHelper.h"
#include "framework/text/BstrText.h"
#include "framework/variables/NumberPlaceholder.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/DispatchEx.h"

#include <cctype>
#include <cstring>

using RunRefused = KVBDBWriterRefused;

namespace {
// Compared as bytes: a setting read on every run is compared with its text of the run before.
bool SameText(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Enough of a statement's start to find it in its text; a log line is no copy of the text.
constexpr std::size_t kShownStatementStart = 60;
} // namespace

HRESULT CKVBDBWriter::SetupDescriptor(IKVBComponent* descriptor) {
    const HRESULT hr = KVBSetDescriptorDefaults(descriptor, "Database Access", "DatabaseAccess",
                                                KVBCategoryProcessors, 1, 0);
    if (FAILED(hr))
        return hr;
    for (const char* name : {"SQLString", "SQLVariables", "DataSourceName"})
        PutCustomText(name, "");
    return S_OK;
}

// What was gathered for the previous script is dropped first. lineVariables_ and columnSides_ grow
// together, so index i means the same "SQLVariables" line in both. The cached statement and
// connection string may stay, because they are checked against the current settings before use.
HRESULT CKVBDBWriter::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!engine)
        return E_POINTER;
    const std::string object = KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName);
    variables_.RemoveAll();
    placeholders_.clear();
    KVBCollectVariablesToMap(KVBDescriptorText(Descriptor(), &IKVBComponent::get_String).c_str(),
                             placeholders_);
    KVBCollectVariablesToMap(CustomText("SQLString").c_str(), placeholders_);
    lineVariables_.clear();
    columnSides_.clear();
    keptCommands_.clear();
    for (const KVBSqlVariableLine& line : KVBSqlVariableLines(CustomText("SQLVariables"))) {
        KVBCollectVariablesToMap(line.variable.c_str(), placeholders_);
        KVBCollectVariablesToMap(line.column.c_str(), placeholders_);
        lineVariables_.push_back(line.variable);
        columnSides_.push_back(KVBLoweredColumn(line.column));
    }
    for (const auto& [name, unused] : placeholders_)
        KVBDeclareScriptVariable(engine, object.c_str(), name.c_str());
    // The variable sides are declared from their own list, so an output variable that no
    // placeholder mentions is declared too.
    for (const std::string& name : lineVariables_)
        KVBDeclareScriptVariable(engine, object.c_str(), name.c_str());

    LONG safe = 0;
    Descriptor()->get_Safe(&safe);
    // The message is handed over only when caching is on, and ahead of the Execute line, because
    // RunStatement passes message_ to the lookup of the cache store.
    vlm::Variant cache(LONG{0});
    std::string code;
    if (ComPtr<IKVBPropertyArray> properties;
        SUCCEEDED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) && properties) {
        get_CustomProperty(properties.Get(), "CacheEnable", cache.Get());
        if (cache.Type() == VT_I4 && cache.Get()->lVal != 0)
            engine->put_Code(KVBBstrText(object + ".Message = message;").Get());
    }
    // With Safe set the script takes up the result: for an object named DB the line is "Retval =
    // DB.Execute();", otherwise "DB.Execute();".
    code = (safe ? "Retval = " : "") + object + ".Execute();";
    engine->put_Code(KVBBstrText(code).Get());
    return RegisterScriptItem(engine);
}

// Returns S_OK even when nothing was taken over; *result tells the difference. It stays 0 for a
// null variable, for one without IDispatchEx, and for a value that is neither a string nor
// convertible by KVBNumberText. In that last case the object is still registered in variables_ and
// its placeholder text becomes empty.
HRESULT CKVBDBWriter::AddVariable(BSTR name, IDispatch* variable, LONG* result) {
    if (result)
        *result = 0;
    ComPtr<IDispatchEx> expando;
    if (!variable || FAILED(QueryInterfaceTo(variable, expando)))
        return S_OK;
    const std::string ansiName = KVBAnsiText(name);
    variables_.Insert(ansiName.c_str(), variable);
    vlm::Variant value;
    std::string text;
    bool filled = false;
    if (SUCCEEDED(GetVariableValueEx(variable, value.Get()))) {
        filled = value.Type() == VT_BSTR || KVBNumberText(*value.Get(), text);
        if (value.Type() == VT_BSTR)
            text = KVBValueText(value.Get()->bstrVal);
    }
    // An object or an empty value fills nothing: what an earlier message left is no value of this one.
    placeholders_[ansiName] = text;
    if (!filled)
        return S_OK;
    KVBAccessTrace().Block("SETUP", ansiName, text);
    if (result)
        *result = 1;
    return S_OK;
}

HRESULT CKVBDBWriter::GetVariableCount(LONG* count) {
    variableNames_.clear();
    LONG flags = 0;
    if (Descriptor())
        Descriptor()->get_Flags(&flags);
    // With dynamic binding the lines supply input, so no output names are offered and the count is
    // 0.
    if (!(flags & kKVBDBWriterDynamicBinding))
        variableNames_ = KVBSqlOutputVariables(CustomText("SQLVariables"));
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

HRESULT CKVBDBWriter::put_DataSourceString(BSTR text) {
    return KVBPutSealedConnectionString(Descriptor(), text);
}

bool CKVBDBWriter::Run() {
    RunState run(connection_);
    if (run.trace.On())
        run.trace.Line("EXECUTION STARTED, COMPONENT: " +
                       KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName));
    const bool succeeded = RunStatement(run);
    if (succeeded)
        run.trace.Line("EXECUTION SUCCEEDED");
    // Released from the inside out: column values before commands, commands before the connection.
    // After a success on a session's store the commands have already moved to keptCommands_, so
    // the clear below does not touch them.
    run.columnValues.Release();
    run.commands.clear();
    run.streams.clear();
    run.connection.Release();
    // Otherwise a later run that is handed no message would look up its cache store through this
    // one.
    message_ = nullptr;
    run.trace.Line("EXECUTION ENDED");
    run.trace.Line("---------------");
    return succeeded;
}

void CKVBDBWriter::LogFailure(const std::string& text) {
    KVBLogDatabaseFailure(Debugger(), Descriptor(), text);
}

bool CKVBDBWriter::RunStatement(RunState& run) {
    std::string failure;
    try {
        // The flags must be read first, because ConnectionValues and ExecuteStatement branch on
        // them. The statement and the connection string are both filled before Open, so a refused
        // value ends the run before it opens a connection.
        if (Descriptor())
            Descriptor()->get_Flags(&run.flags);
        // Read only: the settings and the values handed over stay as they are.
        run.values = &placeholders_;
        const KVBVariableMap& connectionValues = ConnectionValues(run);

        const KVBFilledSql& filled = FilledStatement(run);
        run.trace.Block("SQL STATEMENT", "BELLOW", filled.sql);
        const std::string& effective = EffectiveConnection(run, connectionValues);
        if (Debugger()) {
            TraceIdentity();
            WriteDebugLine("Action", "Execute SQL", nullptr);
            KVBWriteDebugLogLines(Debugger(), "SQL Code", filled.sql.c_str(), nullptr);
        }

        bool sessionStore = false;
        const ComPtr<IKVBCacheSupport> store = KVBGetCacheStore(Descriptor(), message_.Get(), &sessionStore);
        KVBDatabaseConnection::LookupTrace lookupTrace;
        if (run.trace.On())
            lookupTrace = [&](const char* caption, const std::string& key, bool found) {
                run.trace.Block(caption, key, found ? "EXISTS" : "EMPTY");
            };
        run.connection.Open(effective, store.Get(), lookupTrace);
        run.connectionValues = &connectionValues;
        ExecuteStatements(run, filled);
        // Only the session's store outlives the message: a command kept past a message's store would
        // keep its connection open.
        if (sessionStore)
            keptCommands_ = std::move(run.commands);
        // A failed column makes the result false without entering the handlers below: EndFailedRun
        // is not called and the kept commands stay.
        return !run.columnFailed;
    } catch (const COLEDBException&) {
        run.trace.Number("EXECUTION FAILED", E_FAIL);
        KVBOLEDBErrorText(failure);
        failure += FailedStatementLine(run);
    } catch (const RunRefused& refused) {
        run.trace.Number("EXECUTION FAILED", E_FAIL);
        const std::string where = FailedStatementLine(run);
        failure = where.empty() ? refused.text : refused.text + "\n" + where;
    }
    // ExecuteStatements empties this list when it starts, but a failure before that point, such as
    // a refused value or a connection that does not open, would leave the old commands in it.
    keptCommands_.clear();
    LogFailure(KVBNoteRolledBack(failure, run.connection.EndFailedRun()));
    return false;
}

// The statement with the run's values in place. A text without placeholders fills the same in every run:
// its fill is kept for the runs that follow while the text stays the same.
const KVBFilledSql& CKVBDBWriter::FilledStatement(RunState& run) {
    static const KVBCustomSetting sqlString("SQLString");
    vlm::Variant stored(std::u16string_view(u""));
    sqlString.Read(Descriptor(), stored.Get());
    const BSTR wide = stored.Type() == VT_BSTR ? stored.Get()->bstrVal : nullptr;
    // The length comes from the BSTR, so a NUL inside the text does not cut it short. The view
    // borrows from stored, which is why fixedStatementText_ takes a copy below.
    const std::u16string_view view =
        wide ? std::u16string_view(wide, SysStringLen(wide)) : std::u16string_view();
    if (fixedStatement_ && SameText(view, fixedStatementText_))
        return *fixedStatement_;
    const std::string text = vlm::WideToAnsi(view);
    fixedStatement_.reset();
    run.filled = KVBFilledSql{};
    if (const std::string refused = KVBFillSqlPlaceholders(text, *run.values, "statement", run.filled);
        !refused.empty())
        throw RunRefused{refused};
    if (text.find("<%") != std::string::npos)
        return run.filled;
    // Text and fill form one cache entry and must be set together: the check above trusts the fill
    // as soon as the text matches.
    fixedStatementText_ = view;
    fixedStatement_ = run.filled;
    return *fixedStatement_;
}

// The run's values as the connection string takes them: with doubled quotes when the flags ask.
const KVBVariableMap& CKVBDBWriter::ConnectionValues(RunState& run) {
    if (!(run.flags & kKVBDBWriterDoubleQuotes))
        return *run.values;
    // The doubling works on a copy, because run.values points to placeholders_, which outlives the
    // run: doubled in place, a value not handed over again would be doubled once more by the next
    // run. FilledStatement reads run.values and so gets the text undoubled.
    run.doubledValues = *run.values;
    for (auto& [name, value] : run.doubledValues) {
        value = KVBDoubledQuotes(value);
        run.trace.Block("REPLACED QUOTES", name, value);
    }
    return run.doubledValues;
}

// The connection string with its placeholders filled; RunRefused when a value may not go there.
const std::string& CKVBDBWriter::EffectiveConnection(RunState& run, const KVBVariableMap& connectionValues) {
    vlm::Bstr stored;
    if (Descriptor())
        Descriptor()->get_String(stored.ReleaseAndGetAddressOf());
    // The string is converted and examined only when it differs from the one the last run read.
    // One that is not plain is still filled into run.effective on every run, because its values
    // can change.
    if (!storedConnection_ || !SameText(stored.View(), storedConnection_->wide)) {
        storedConnection_ = StoredConnection{std::u16string(stored.View()), KVBAnsiText(stored.Get()), false};
        const std::string& text = storedConnection_->text;
        // Without a placeholder, a sealed password or a NUL the string opens to itself.
        storedConnection_->plain = text.find("<%") == std::string::npos &&
                                   text.find(kKVBSealedPasswordPrefix) == std::string::npos &&
                                   text.find('\0') == std::string::npos;
    }
    const std::string& effective = storedConnection_->plain ? storedConnection_->text : run.effective;
    if (!storedConnection_->plain) {
        const std::string problem = KVBEffectiveConnectionString(
            storedConnection_->text,
            [&](const std::string& name) {
                // A placeholder without a known value is passed on as empty text.
                const auto found = connectionValues.find(name);
                return found == connectionValues.end() ? std::string() : found->second;
            },
            run.effective);
        if (!problem.empty())
            throw RunRefused{problem};
    }
    // Sealed passwords may already be open in the string here, so the trace gets a masked copy.
    if (run.trace.On())
        run.trace.Block("SQL PROVIDER", "BELLOW", KVBMaskConnectionPasswords(effective));
    return effective;
}

// The statements of the text in order on the open connection; a failed one ends the run.
void CKVBDBWriter::ExecuteStatements(RunState& run, const KVBFilledSql& filled) {
    // Statement i is offered the command kept at index i. The resize adds null entries for further
    // statements and drops surplus commands.
    std::vector<std::unique_ptr<KVBDBWriterCommand>> kept = std::move(keptCommands_);
    kept.resize(filled.statements.size());
    // When a statement throws, running and statement keep their values, and FailedStatementLine
    // reads them in the handler. Only a complete pass resets running.
    run.running = &filled;
    for (run.statement = 0; run.statement < filled.statements.size(); ++run.statement)
        ExecuteStatement(run, filled.Statement(run.statement), std::move(kept[run.statement]));
    run.running = nullptr;
}

// "Failed statement: N of M, " and the start of the statement, blanks run together.
std::string CKVBDBWriter::FailedStatementLine(const RunState& run) {
    // A text with one statement needs no naming, and a failure before the first statement or after
    // the last has none to name.
    if (!run.running || run.running->statements.size() < 2 || run.statement >= run.running->statements.size())
        return std::string();
    const std::string_view sql = run.running->Statement(run.statement).sql;
    std::string start;
    bool blank = false;
    std::size_t at = 0;
    // The limit counts the bytes collected, not those read, so a run of blanks costs one. Leading
    // blanks are dropped, because blank is set only once start has text: "\n SELECT  a" becomes
    // "SELECT a". A pending blank is added together with the next character, so the text can reach
    // 61 bytes.
    for (; at < sql.size() && start.size() < kShownStatementStart; ++at) {
        const char c = sql[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !start.empty();
            continue;
        }
        if (blank)
            start += ' ';
        blank = false;
        start += c;
    }
    // Never cut inside a character: its continuation bytes go with it.
    while (at < sql.size() && (static_cast<unsigned char>(sql[at]) & 0xC0) == 0x80)
        start += sql[at++];
    // The dots appear only if something other than blanks was left out; a trailing line break does
    // not count.
    if (sql.find_first_not_of(" \t\r\n\f\v", at) != std::string_view::npos)
        start += "...";
    // The index counts from 0 and the log from 1: index 1 of three statements reads "2 of 3".
    return "Failed statement: " + std::to_string(run.statement + 1) + " of " +
           std::to_string(run.running->statements.size()) + ", " + start + "\n";
}

// One statement, its parameters bound, and its first row into the variables.
void CKVBDBWriter::ExecuteStatement(RunState& run, const KVBSqlStatement& statement,
                                    std::unique_ptr<KVBDBWriterCommand> kept) {
    IOpenRowset* session = run.connection.Session();
    // A statement can carry parameters without the dynamic flag: a LiteralCount above 0 is enough.
    const bool withParameters = (run.flags & kKVBDBWriterDynamicBinding) || statement.LiteralCount() > 0;
    // A kept command fits only the session it was prepared on, the same text and the same choice
    // about parameters. Comparing session addresses is enough, because the kept command holds a
    // reference to its session, so no other session can take over that address in the meantime.
    const bool fresh = !kept || kept->session.Get() != session || kept->sql != statement.sql ||
                       kept->withParameters != withParameters;
    if (fresh) {
        kept = std::make_unique<KVBDBWriterCommand>();
        kept->session = session;
        kept->sql = statement.sql;
        kept->withParameters = withParameters;
        kept->created = KVBPrepareCommand(session, kept->sql);
        KVBThrowIfOLEDBFailed(kept->created.As(kept->command), session, IOpenRowset::iid);
        if (withParameters)
            KVBThrowIfOLEDBFailed(kept->parameters.BindMarkers(kept->command.Get(), statement.markers.size()),
                                  session, IOpenRowset::iid);
    }
    // Commands are added in statement order, the order in which ExecuteStatements hands them out
    // again in the next run.
    KVBDBWriterCommand& command = *run.commands.emplace_back(std::move(kept));
    KVBDynamicAccessor& parameters = command.parameters;
    if (withParameters)
        BindParameters(run, command, statement);

    // A kept command got its rowset properties when it was made.
    HRESULT hr = fresh ? KVBRequestChangeableRowset(command.created.Get()) : S_OK;
    ComPtr<IUnknown> rowset;
    if (SUCCEEDED(hr)) {
        DBPARAMS params{parameters.Buffer(), 1, parameters.Handle()};
        // The single parameter set is passed only when the accessor has a handle and at least one
        // parameter. Otherwise Execute gets a null pointer, which means no parameters in OLE DB.
        const bool bound = withParameters && parameters.Count() > 0 && parameters.Handle();
        hr = command.command->Execute(nullptr, IRowset::iid, bound ? &params : nullptr, nullptr,
                                      rowset.ReleaseAndGetAddressOf());
    }
    // A statement that returns no rows can succeed with a null rowset; then there is nothing to
    // bind or copy.
    if (SUCCEEDED(hr) && rowset)
        hr = run.columnValues.BindColumns(rowset.Get(), true);
    // Traced before the throw, so that a failure's code reaches the trace too. By now hr belongs
    // to the last step tried: the property request, Execute or the binding of the columns.
    run.trace.Number("EXECUTED, STATUS CODE", hr);
    KVBThrowIfOLEDBFailed(hr, session, IOpenRowset::iid);
    if (rowset) {
        ComPtr<IRowset> rows;
        KVBThrowIfOLEDBFailed(rowset.As(rows), session, IOpenRowset::iid);
        CopyFirstRow(run, rows.Get());
    }
}
