/*
 * Reaches databases through the ODBC driver manager, which is loaded at run time; Api() holds its
 * entry points for the whole process. Connection::Open makes the environment and connection
 * handles, and a Connection hands out Statements, new or taken from its store of prepared ones. A
 * Statement is prepared, bound and executed, or runs a catalog call, and its rows are then read
 * with Fetch and Text. Each Statement shares ownership of its Connection, so the connection handle
 * outlives the statement handles. Driver failures on a statement mostly pass through
 * Statement::Check, which records them for the caller.
 */
#include "platform/oledb/Odbc.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

namespace vlm::odbc {
namespace {
// The ODBC call interface as its reference gives it, for the entry points resolved below.
using SQLRETURN = short;
using SQLSMALLINT = short;
using SQLUSMALLINT = unsigned short;
using SQLINTEGER = int;
using SQLLEN = long;
using SQLULEN = unsigned long;
using SQLCHAR = unsigned char;
using SQLPOINTER = void*;
using SQLHANDLE = void*;

constexpr SQLRETURN SQL_SUCCESS = 0;
constexpr SQLRETURN SQL_SUCCESS_WITH_INFO = 1;
constexpr SQLRETURN SQL_NO_DATA = 100;
constexpr SQLLEN SQL_NULL_DATA = -1;
// The driver cannot tell how much of a value remains; Statement::Text then reads on piece by
// piece.
constexpr SQLLEN SQL_NO_TOTAL = -4;
constexpr SQLSMALLINT SQL_HANDLE_ENV = 1;
constexpr SQLSMALLINT SQL_HANDLE_DBC = 2;
constexpr SQLSMALLINT SQL_HANDLE_STMT = 3;
constexpr SQLINTEGER SQL_ATTR_ODBC_VERSION = 200;
constexpr SQLULEN SQL_OV_ODBC3 = 3;
constexpr SQLUSMALLINT SQL_DRIVER_NOPROMPT = 0;
constexpr SQLSMALLINT SQL_PARAM_INPUT = 1;
constexpr SQLSMALLINT SQL_C_CHAR = 1;
constexpr SQLSMALLINT SQL_NO_NULLS = 0;
constexpr SQLSMALLINT SQL_NULLABLE_UNKNOWN = 2;
constexpr SQLUSMALLINT SQL_CLOSE = 0;
constexpr SQLUSMALLINT SQL_RESET_PARAMS = 3;
constexpr SQLUSMALLINT SQL_DESC_TYPE_NAME = 14;

enum SqlType : SQLSMALLINT {
    SQL_CHAR = 1,
    SQL_NUMERIC = 2,
    SQL_DECIMAL = 3,
    SQL_INTEGER = 4,
    SQL_SMALLINT = 5,
    SQL_FLOAT = 6,
    SQL_REAL = 7,
    SQL_DOUBLE = 8,
    // 9 to 11 are the ODBC 2 date and time codes and 91 to 93 their ODBC 3 successors; KindOf
    // accepts both.
    SQL_DATE = 9,
    SQL_TIME = 10,
    SQL_TIMESTAMP = 11,
    SQL_VARCHAR = 12,
    SQL_TYPE_DATE = 91,
    SQL_TYPE_TIME = 92,
    SQL_TYPE_TIMESTAMP = 93,
    SQL_LONGVARCHAR = -1,
    SQL_BINARY = -2,
    SQL_VARBINARY = -3,
    SQL_LONGVARBINARY = -4,
    SQL_BIGINT = -5,
    SQL_TINYINT = -6,
    SQL_BIT = -7,
    SQL_WCHAR = -8,
    SQL_WVARCHAR = -9,
    SQL_WLONGVARCHAR = -10,
    SQL_GUID = -11,
};

// The driver manager's entry points, resolved once by name.
struct DriverManager {
    // True only when every entry point was found. Otherwise some of the pointers below may be
    // null, so loaded must be checked before the first call through them.
    bool loaded = false;
    std::string problem;
    SQLRETURN (*SQLAllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*) = nullptr;
    SQLRETURN (*SQLSetEnvAttr)(SQLHANDLE, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
    SQLRETURN(*SQLDriverConnect)
    (SQLHANDLE, void*, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT) = nullptr;
    SQLRETURN (*SQLDisconnect)(SQLHANDLE) = nullptr;
    SQLRETURN (*SQLFreeHandle)(SQLSMALLINT, SQLHANDLE) = nullptr;
    SQLRETURN (*SQLFreeStmt)(SQLHANDLE, SQLUSMALLINT) = nullptr;
    SQLRETURN(*SQLGetDiagRec)
    (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
     SQLSMALLINT*) = nullptr;
    SQLRETURN (*SQLPrepare)(SQLHANDLE, SQLCHAR*, SQLINTEGER) = nullptr;
    SQLRETURN (*SQLNumParams)(SQLHANDLE, SQLSMALLINT*) = nullptr;
    SQLRETURN(*SQLBindParameter)
    (SQLHANDLE, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN,
     SQLLEN*) = nullptr;
    SQLRETURN (*SQLExecute)(SQLHANDLE) = nullptr;
    SQLRETURN (*SQLNumResultCols)(SQLHANDLE, SQLSMALLINT*) = nullptr;
    SQLRETURN(*SQLDescribeCol)
    (SQLHANDLE, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
     SQLSMALLINT*) = nullptr;
    SQLRETURN(*SQLColAttribute)
    (SQLHANDLE, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*) = nullptr;
    SQLRETURN (*SQLFetch)(SQLHANDLE) = nullptr;
    SQLRETURN (*SQLGetData)(SQLHANDLE, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
    SQLRETURN (*SQLRowCount)(SQLHANDLE, SQLLEN*) = nullptr;
    // SQLTables and SQLColumns: a statement, then four (text, length) restrictions.
    using CatalogCall = SQLRETURN (*)(SQLHANDLE, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                      SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
    CatalogCall SQLTables = nullptr;
    CatalogCall SQLColumns = nullptr;
    SQLRETURN(*SQLStatistics)
    (SQLHANDLE, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLUSMALLINT,
     SQLUSMALLINT) = nullptr;
    // SQLDrivers and SQLDataSources: environment, direction, then two (buffer, size, length) triples.
    using ListCall = SQLRETURN (*)(SQLHANDLE, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLCHAR*,
                                   SQLSMALLINT, SQLSMALLINT*);
    ListCall SQLDrivers = nullptr;
    ListCall SQLDataSources = nullptr;
    SQLRETURN(*SQLPrimaryKeys)
    (SQLHANDLE, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) = nullptr;
};

constexpr const char* kDriverManagerLibrary = "libodbc.so.2";

DriverManager LoadDriverManager() {
    DriverManager api;
    // RTLD_GLOBAL makes the library's symbols visible to libraries loaded after it, such as
    // drivers. The handle is never closed, because the resolved pointers stay in use until the
    // process ends.
    void* library = dlopen(kDriverManagerLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        api.problem = std::string("The ODBC driver manager cannot be loaded: ") + dlerror();
        return api;
    }
    bool all = true;
    // Takes the function pointer type from the slot itself, so name and slot must match by hand.
    // One failed lookup leaves all false for good, while the remaining names are still looked up.
    auto resolve = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        all = all && slot;
    };
    resolve(api.SQLAllocHandle, "SQLAllocHandle");
    resolve(api.SQLSetEnvAttr, "SQLSetEnvAttr");
    resolve(api.SQLDriverConnect, "SQLDriverConnect");
    resolve(api.SQLDisconnect, "SQLDisconnect");
    resolve(api.SQLFreeHandle, "SQLFreeHandle");
    resolve(api.SQLFreeStmt, "SQLFreeStmt");
    resolve(api.SQLGetDiagRec, "SQLGetDiagRec");
    resolve(api.SQLPrepare, "SQLPrepare");
    resolve(api.SQLNumParams, "SQLNumParams");
    resolve(api.SQLBindParameter, "SQLBindParameter");
    resolve(api.SQLExecute, "SQLExecute");
    resolve(api.SQLNumResultCols, "SQLNumResultCols");
    resolve(api.SQLDescribeCol, "SQLDescribeCol");
    resolve(api.SQLColAttribute, "SQLColAttribute");
    resolve(api.SQLFetch, "SQLFetch");
    resolve(api.SQLGetData, "SQLGetData");
    resolve(api.SQLRowCount, "SQLRowCount");
    resolve(api.SQLTables, "SQLTables");
    resolve(api.SQLColumns, "SQLColumns");
    resolve(api.SQLStatistics, "SQLStatistics");
    resolve(api.SQLPrimaryKeys, "SQLPrimaryKeys");
    resolve(api.SQLDrivers, "SQLDrivers");
    resolve(api.SQLDataSources, "SQLDataSources");
    api.loaded = all;
    if (!all)
        api.problem = "The ODBC driver manager lacks an entry point";
    return api;
}

// Every ODBC call asks for the entry points: after the first, a function-local static's guard check.
const DriverManager& Api() {
    // A failed load is kept as well: installing the driver manager later takes effect only in a
    // new process. The language makes the first call initialize this once, even with several
    // threads.
    static const DriverManager api = LoadDriverManager();
    return api;
}

// SQL_NO_DATA does not count as success, so callers for which it is an ordinary answer test for it
// before coming here.
bool Succeeded(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

// Appends to out without clearing it. It has to run before the next ODBC call on the same handle,
// since that call discards the records of the one that failed.
void CollectDiagnostics(SQLSMALLINT type, SQLHANDLE handle, Diagnostics& out) {
    // A driver may keep many records; the first few say what went wrong.
    constexpr SQLSMALLINT kMaxRecords = 16;
    // Diagnostic records are numbered from 1; the first number without a record ends the loop.
    for (SQLSMALLINT record = 1; record <= kMaxRecords; ++record) {
        // Five characters of SQLSTATE and the terminating NUL.
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        if (!Succeeded(
                Api().SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length)))
            break;
        out.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(message)});
    }
}

// Groups the driver's type codes into the few kinds the provider tells apart. A GUID counts as
// text, and a code not listed becomes Other instead of failing.
ColumnKind KindOf(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_GUID:
        return ColumnKind::Text;
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_TINYINT:
        return ColumnKind::Integer;
    case SQL_BIGINT:
        return ColumnKind::BigInt;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return ColumnKind::Real;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return ColumnKind::Numeric;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return ColumnKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return ColumnKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return ColumnKind::Timestamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return ColumnKind::Binary;
    case SQL_BIT:
        return ColumnKind::Boolean;
    default:
        return ColumnKind::Other;
    }
}

// Drivers report 255 characters for a text whose size they do not know (an expression).
constexpr SQLULEN kGuessedTextSize = 255;

// The first words of sql, upper-cased, up to count of them.
std::vector<std::string> LeadingWords(std::string_view sql, std::size_t count) {
    // A word is a run of letters, and anything else but white space ends the search: "COMMIT;"
    // gives COMMIT, "ROLLBACK TO sp1" gives ROLLBACK, TO and SP, and text that opens with a
    // comment gives nothing.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < count) {
        while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])))
            ++at;
        std::string word;
        for (; at < sql.size() && std::isalpha(static_cast<unsigned char>(sql[at])); ++at)
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at])));
        if (word.empty())
            break;
        words.push_back(std::move(word));
    }
    return words;
}

// A ROLLBACK of the whole transaction: ROLLBACK [WORK | TRANSACTION] TO [SAVEPOINT] name keeps it.
bool IsRollback(std::string_view sql) {
    const std::vector<std::string> words = LeadingWords(sql, 3);
    if (words.empty() || words[0] != "ROLLBACK")
        return false;
    // The index of the word where TO would stand. "ROLLBACK WORK TO a" has next 2 and finds TO, so
    // it is no full rollback; "ROLLBACK WORK" has next 2 with only two words, so it is one.
    const std::size_t next = words.size() > 1 && (words[1] == "WORK" || words[1] == "TRANSACTION") ? 2 : 1;
    return next >= words.size() || words[next] != "TO";
}

// true when sql begins a transaction, false when it ends one, nothing otherwise.
std::optional<bool> BeginsOrEndsTransaction(std::string_view sql) {
    const std::vector<std::string> words = LeadingWords(sql, 1);
    if (words.empty())
        return std::nullopt;
    if (words[0] == "BEGIN" || words[0] == "START")
        return true;
    if (words[0] == "COMMIT" || words[0] == "END" || words[0] == "ABORT" || IsRollback(sql))
        return false;
    // Ordinary statements come here, and so does a rollback to a savepoint, which leaves the
    // transaction open.
    return std::nullopt;
}
} // namespace

namespace {
// The names one of the driver manager's lists gives, from the first entry to the last.
std::vector<std::string> ListNames(SQLHANDLE environment, DriverManager::ListCall call) {
    constexpr SQLUSMALLINT kFetchNext = 1, kFetchFirst = 2;
    // A configuration listing more entries than this is not read further.
    constexpr std::size_t kMaxListed = 4096;
    std::vector<std::string> names;
    // The first call must ask for the first entry, which starts the list from its beginning; after
    // that each call moves on by one.
    SQLUSMALLINT direction = kFetchFirst;
    while (names.size() < kMaxListed) {
        SQLCHAR name[512] = {}, description[1024] = {};
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        // The end of the list and an error both stop the loop, and the names read so far are kept.
        if (!Succeeded(call(environment, direction, name, sizeof name, &nameLength, description,
                            sizeof description, &descriptionLength)))
            break;
        names.emplace_back(reinterpret_cast<char*>(name));
        direction = kFetchNext;
    }
    return names;
}
} // namespace

// Works in an environment of its own, freed before returning, so it needs no Connection. A machine
// with nothing configured gives two empty lists and true; false means the driver manager or the
// environment could not be had.
bool ListDriversAndDataSources(std::vector<std::string>& drivers, std::vector<std::string>& dataSources,
                               std::string& problem) {
    drivers.clear();
    dataSources.clear();
    const DriverManager& api = Api();
    if (!api.loaded) {
        problem = api.problem;
        return false;
    }
    SQLHANDLE environment = nullptr;
    if (!Succeeded(api.SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment))) {
        problem = "The ODBC environment cannot be allocated";
        return false;
    }
    // The ODBC version has to be declared before the environment is used for anything else, or the
    // driver manager refuses the calls that follow. The number itself travels in the pointer
    // argument.
    api.SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    drivers = ListNames(environment, api.SQLDrivers);
    dataSources = ListNames(environment, api.SQLDataSources);
    api.SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return true;
}

// Each handle is stored in the Connection as soon as it exists, so an early return lets the
// destructor free what was made so far. A null result comes with at least a reason from the driver
// manager or one written here, save where the driver manager gives none for the connection handle.
std::shared_ptr<Connection> Connection::Open(const std::string& connectionString, Diagnostics& diagnostics) {
    const DriverManager& api = Api();
    if (!api.loaded) {
        // There is no handle yet to ask for diagnostics, so the record is written by hand.
        diagnostics.push_back({"IM001", 0, api.problem});
        return nullptr;
    }
    // A shared_ptr must own the object from the start, because NewStatement and TakePrepared call
    // shared_from_this.
    std::shared_ptr<Connection> connection(new Connection);
    SQLHANDLE environment = nullptr;
    if (!Succeeded(api.SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment))) {
        diagnostics.push_back({"HY001", 0, "The ODBC environment cannot be allocated"});
        return nullptr;
    }
    connection->environment_ = environment;
    api.SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHANDLE handle = nullptr;
    if (!Succeeded(api.SQLAllocHandle(SQL_HANDLE_DBC, environment, &handle))) {
        // A failed allocation leaves its records on the parent handle, here the environment.
        CollectDiagnostics(SQL_HANDLE_ENV, environment, diagnostics);
        return nullptr;
    }
    connection->connection_ = handle;
    // The ODBC call takes a pointer to writable characters, so it is given a copy.
    std::string text = connectionString;
    // With no window and no prompting, the driver cannot ask the user for what the string leaves
    // out; the call fails instead.
    const SQLRETURN result =
        api.SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                             static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(result)) {
        // The records belong to the handle and must be read before it is freed.
        CollectDiagnostics(SQL_HANDLE_DBC, handle, diagnostics);
        if (diagnostics.empty())
            diagnostics.push_back({"08001", 0, "The connection failed"});
        // Freed here and cleared, because the destructor would otherwise disconnect a handle that
        // never connected.
        api.SQLFreeHandle(SQL_HANDLE_DBC, handle);
        connection->connection_ = nullptr;
        return nullptr;
    }
    return connection;
}

// Children go before parents: kept statements, then the connection, which must be disconnected
// before it is freed, then the environment. No Statement object can still be in use here, since
// each one holds a share of the Connection.
Connection::~Connection() {
    for (const KeptStatement& kept : kept_)
        Api().SQLFreeHandle(SQL_HANDLE_STMT, kept.handle);
    if (connection_) {
        Api().SQLDisconnect(connection_);
        Api().SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    }
    if (environment_)
        Api().SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

// The statement comes back without any SQL: the caller prepares it or makes a catalog call. On
// failure the records are taken from the connection handle, as there is no statement to ask.
std::unique_ptr<Statement> Connection::NewStatement(Diagnostics& diagnostics) {
    SQLHANDLE handle = nullptr;
    if (!Succeeded(Api().SQLAllocHandle(SQL_HANDLE_STMT, connection_, &handle))) {
        CollectDiagnostics(SQL_HANDLE_DBC, connection_, diagnostics);
        return nullptr;
    }
    std::unique_ptr<Statement> statement(new Statement(shared_from_this()));
    statement->statement_ = handle;
    return statement;
}

// Finds a kept statement by its exact SQL text, so a difference in spacing or letter case is a
// miss. Null tells the caller to prepare a new one.
std::unique_ptr<Statement> Connection::TakePrepared(const std::string& sql) {
    void* handle = nullptr;
    std::optional<int> parameterCount;
    {
        const std::lock_guard<std::mutex> hold(keptLock_);
        const auto found = std::find_if(kept_.begin(), kept_.end(),
                                        [&](const KeptStatement& kept) { return kept.sql == sql; });
        if (found == kept_.end())
            return nullptr;
        handle = found->handle;
        parameterCount = found->parameterCount;
        // Taking the entry out of the store gives the handle a single user; a second request for
        // the same text meanwhile finds nothing or another copy. KeepPrepared puts it back.
        kept_.erase(found);
    }
    std::unique_ptr<Statement> statement(new Statement(shared_from_this()));
    statement->statement_ = handle;
    statement->prepared_ = sql;
    statement->parameterCount_ = parameterCount;
    return statement;
}

void Connection::KeepPrepared(std::unique_ptr<Statement> statement) {
    // Only a cleanly reusable statement of this connection is kept: prepared, never failed, and
    // reset. Any other is destroyed with the unique_ptr, which frees its handle.
    if (!statement || statement->connection_.get() != this || !statement->prepared_ || statement->failed_ ||
        !statement->Reset())
        return;
    void* evicted = nullptr;
    {
        const std::lock_guard<std::mutex> hold(keptLock_);
        // The store keeps the bare handle and not the Statement, whose share of the Connection
        // would otherwise keep the Connection alive through its own store.
        kept_.push_front(
            {std::move(*statement->prepared_), statement->statement_, statement->parameterCount_});
        // The handle now belongs to the store; clearing it stops the Statement's destructor from
        // freeing it.
        statement->statement_ = nullptr;
        // New entries go to the front, so the back holds the one put away longest ago. It is freed
        // after the lock is released, so that other threads do not wait for the driver.
        if (kept_.size() > kMaxKeptStatements) {
            evicted = kept_.back().handle;
            kept_.pop_back();
        }
    }
    if (evicted)
        Api().SQLFreeHandle(SQL_HANDLE_STMT, evicted);
}

// Empties the store by swapping it out under the lock and frees the handles afterwards. Statements
// already taken out are not in the store and stay as they are.
void Connection::ForgetPrepared() {
    ++forgotten_;
    std::deque<KeptStatement> forgotten;
    {
        const std::lock_guard<std::mutex> hold(keptLock_);
        forgotten.swap(kept_);
    }
    for (const KeptStatement& kept : forgotten)
        Api().SQLFreeHandle(SQL_HANDLE_STMT, kept.handle);
}

Statement::~Statement() {
    if (statement_)
        Api().SQLFreeHandle(SQL_HANDLE_STMT, statement_);
}

// Passes a result through and, on failure, replaces the diagnostics with those of this call, at
// least one record. failed_ stays set even after Reset, which bars the statement from being kept.
bool Statement::Check(short result) {
    if (Succeeded(result))
        return true;
    failed_ = true;
    diagnostics_.clear();
    CollectDiagnostics(SQL_HANDLE_STMT, statement_, diagnostics_);
    if (diagnostics_.empty())
        diagnostics_.push_back({"HY000", 0, "The ODBC call failed"});
    return false;
}

bool Statement::Prepare(const std::string& sql) {
    std::string text = sql;
    // Forgotten before the attempt, so that after a failure neither the old text nor its parameter
    // count is taken for the current one.
    prepared_.reset();
    parameterCount_.reset();
    if (!Check(Api().SQLPrepare(statement_, reinterpret_cast<SQLCHAR*>(text.data()),
                                static_cast<SQLINTEGER>(text.size()))))
        return false;
    prepared_ = sql;
    return true;
}

// Closes the cursor and drops the bindings while the prepared SQL stays with the handle, ready to
// be bound and executed again.
bool Statement::Reset() {
    if (!Succeeded(Api().SQLFreeStmt(statement_, SQL_CLOSE)) || !UnbindParameters())
        return false;
    diagnostics_.clear();
    return true;
}

bool Statement::UnbindParameters() {
    // Every binding goes through BindText, which marks it.
    if (bound_.empty())
        return true;
    // The driver lets go of its pointers before the buffers are freed. If it refuses, the buffers
    // stay, since it may still refer to them.
    if (!Check(Api().SQLFreeStmt(statement_, SQL_RESET_PARAMS)))
        return false;
    parameters_.clear();
    indicators_.clear();
    bound_.clear();
    return true;
}

// One value above the limit drops every binding, because SQL_RESET_PARAMS works on the whole
// statement. All parameters must then be bound again before the next Execute.
bool Statement::UnbindLongValues() {
    for (const std::optional<std::string>& value : parameters_)
        if (value && value->size() > kMaxKeptValueBytes)
            return UnbindParameters();
    return true;
}

bool Statement::IsBound(int ordinal) const {
    return ordinal >= 1 && static_cast<std::size_t>(ordinal) <= bound_.size() && bound_[ordinal - 1];
}

namespace {
// The four restrictions of a catalog call: a missing one is a null pointer, which matches everything.
struct CatalogArguments {
    explicit CatalogArguments(const std::vector<std::optional<std::string>>& restrictions) {
        // A shorter list is filled up with nulls, and entries after the fourth are ignored.
        for (std::size_t i = 0; i < 4; ++i)
            if (i < restrictions.size() && restrictions[i])
                texts[i] = *restrictions[i];
    }
    // The pointer leads into this object, so the object has to live until the catalog call
    // returns; the callers therefore hold it in a local. An empty text is passed as an empty
    // string, not as null.
    SQLCHAR* Text(std::size_t i) { return texts[i] ? reinterpret_cast<SQLCHAR*>(texts[i]->data()) : nullptr; }
    SQLSMALLINT Length(std::size_t i) const {
        return texts[i] ? static_cast<SQLSMALLINT>(texts[i]->size()) : 0;
    }
    std::optional<std::string> texts[4];
};
} // namespace

bool Statement::Tables(const std::vector<std::optional<std::string>>& restrictions) {
    CatalogArguments a(restrictions);
    return Check(Api().SQLTables(statement_, a.Text(0), a.Length(0), a.Text(1), a.Length(1), a.Text(2),
                                 a.Length(2), a.Text(3), a.Length(3)));
}

bool Statement::ColumnsOf(const std::vector<std::optional<std::string>>& restrictions) {
    CatalogArguments a(restrictions);
    return Check(Api().SQLColumns(statement_, a.Text(0), a.Length(0), a.Text(1), a.Length(1), a.Text(2),
                                  a.Length(2), a.Text(3), a.Length(3)));
}

// Uses the first three restrictions, catalog, schema and table; a fourth has no effect on the
// call.
bool Statement::Statistics(const std::vector<std::optional<std::string>>& restrictions) {
    constexpr SQLUSMALLINT kAllIndexes = 1; // SQL_INDEX_ALL
    constexpr SQLUSMALLINT kQuick = 0;      // SQL_QUICK: no fresh cardinality counts
    CatalogArguments a(restrictions);
    return Check(Api().SQLStatistics(statement_, a.Text(0), a.Length(0), a.Text(1), a.Length(1), a.Text(2),
                                     a.Length(2), kAllIndexes, kQuick));
}

bool Statement::PrimaryKeys(const std::vector<std::optional<std::string>>& restrictions) {
    CatalogArguments a(restrictions);
    return Check(Api().SQLPrimaryKeys(statement_, a.Text(0), a.Length(0), a.Text(1), a.Length(1), a.Text(2),
                                      a.Length(2)));
}

bool Statement::ParameterCount(int& count) {
    // The driver is asked once per prepared text. The count goes into the store with the handle
    // and comes back with it, so a reused statement need not ask again.
    if (!parameterCount_) {
        SQLSMALLINT parameters = 0;
        if (!Check(Api().SQLNumParams(statement_, &parameters)))
            return false;
        parameterCount_ = parameters;
    }
    count = *parameterCount_;
    return true;
}

// Binds value as character data to a parameter counted from 1; nullopt binds a NULL. Statement
// keeps the text itself, because the driver reads it only at Execute.
bool Statement::BindText(int ordinal, std::optional<std::string> value) {
    if (ordinal < 1)
        return false;
    if (parameters_.size() < static_cast<std::size_t>(ordinal)) {
        parameters_.resize(ordinal);
        indicators_.resize(ordinal);
        bound_.resize(ordinal);
    }
    std::optional<std::string>& slot = parameters_[ordinal - 1];
    // The driver reads the bound buffer when the statement runs: a value as long as the one bound
    // before it takes its place without binding anew.
    if (bound_[ordinal - 1] && slot.has_value() == value.has_value() &&
        (!slot || slot->size() == value->size())) {
        // The copy goes into the buffer the driver already knows: after "abc", "xyz" is copied
        // over it, while "abcd" binds anew. NULL after NULL needs nothing at all.
        if (slot)
            std::memcpy(slot->data(), value->data(), value->size());
        return true;
    }
    slot = std::move(value);
    // The driver holds the addresses of the indicator and the text from binding until execution,
    // so neither may move or be freed while bound. The indicator carries the length, or marks
    // NULL.
    long& indicator = indicators_[ordinal - 1];
    indicator = slot ? static_cast<long>(slot->size()) : SQL_NULL_DATA;
    SQLPOINTER buffer = slot ? static_cast<SQLPOINTER>(slot->data()) : nullptr;
    // A column size of 0 can be refused as an invalid precision, so an empty or NULL value states
    // 1; the indicator still tells the true length.
    const SQLULEN size = slot ? std::max<SQLULEN>(slot->size(), 1) : 1;
    // A failed binding leaves the mark false, so the next BindText for this parameter calls the
    // driver again.
    bound_[ordinal - 1] = Check(Api().SQLBindParameter(
        statement_, static_cast<SQLUSMALLINT>(ordinal), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, size, 0,
        buffer, slot ? static_cast<SQLLEN>(slot->size()) : 0, reinterpret_cast<SQLLEN*>(&indicator)));
    return bound_[ordinal - 1];
}

// Copies the bound values of another statement to the same positions and skips positions never
// bound there. The first failure ends it, with the earlier ones already bound.
bool Statement::BindTextsOf(const Statement& other) {
    for (std::size_t index = 0; index < other.parameters_.size(); ++index)
        if (other.bound_[index] && !BindText(static_cast<int>(index + 1), other.parameters_[index]))
            return false;
    return true;
}

// Runs the prepared SQL and keeps the connection's transaction flag in step with it. BEGIN sets
// the flag and COMMIT clears it, but only on success; a full ROLLBACK clears it even when it
// fails. Other statements leave it alone.
bool Statement::Execute() {
    const SQLRETURN result = Api().SQLExecute(statement_);
    // An UPDATE or DELETE that touches no row may answer SQL_NO_DATA, which is no failure.
    const bool succeeded = result == SQL_NO_DATA || Check(result);
    // A rollback that fails finds no transaction to end (SQLite's, after the database ended it itself).
    if (const std::optional<bool> begun = prepared_ ? BeginsOrEndsTransaction(*prepared_) : std::nullopt;
        begun && (succeeded || IsRollback(*prepared_)))
        connection_->transactionBegun_ = *begun;
    return succeeded;
}

// Describes the result columns in order, counted from 1. A statement without a result set gives an
// empty list and true; after a failure the list may hold the columns described so far.
bool Statement::Columns(std::vector<Column>& columns) {
    columns.clear();
    SQLSMALLINT count = 0;
    if (!Check(Api().SQLNumResultCols(statement_, &count)))
        return false;
    for (SQLSMALLINT ordinal = 1; ordinal <= count; ++ordinal) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
        SQLULEN size = 0;
        if (!Check(Api().SQLDescribeCol(statement_, ordinal, name, sizeof name, &nameLength, &type, &size,
                                        &digits, &nullable)))
            return false;
        Column column;
        column.name = reinterpret_cast<char*>(name);
        column.kind = KindOf(type);
        column.size = size;
        // A driver that does not know counts as nullable, so a NULL never comes as a surprise.
        column.nullable = nullable != SQL_NO_NULLS;
        // Text is also long when its size is 0 or reaches the guessed 255, as the true length may
        // then be larger: VARCHAR(50) is not long, VARCHAR(300) is. The size rule applies to text
        // kinds only.
        column.longData = type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY ||
                          (column.kind == ColumnKind::Text && (size == 0 || size >= kGuessedTextSize));
        // The type name costs another driver call, so it is asked for GUID columns only.
        column.lowerCase = type == SQL_GUID && TypeName(ordinal) == "uuid";
        columns.push_back(std::move(column));
    }
    return true;
}

// The driver's own name for the column type, in lower case so that "UUID" and "uuid" compare
// equal. A failure gives an empty name and does not mark the statement as failed.
std::string Statement::TypeName(int ordinal) {
    SQLCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (!Succeeded(Api().SQLColAttribute(statement_, static_cast<SQLUSMALLINT>(ordinal), SQL_DESC_TYPE_NAME,
                                         name, sizeof name, &length, nullptr)))
        return std::string();
    std::string text(reinterpret_cast<char*>(name));
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// -1 stands for an unknown count, whether the call failed or the driver itself reports -1.
long long Statement::RowsAffected() {
    SQLLEN rows = -1;
    if (!Succeeded(Api().SQLRowCount(statement_, &rows)))
        return -1;
    return rows;
}

// False means either the end of the rows or a failure. The end leaves the diagnostics alone, while
// a failure goes through Check, which sets failed_ and fills them.
bool Statement::Fetch() {
    const SQLRETURN result = Api().SQLFetch(statement_);
    if (result == SQL_NO_DATA)
        return false;
    return Check(result);
}

// Reads one column of the current row as text. NULL gives true with no value, an empty string
// gives true with an empty text, and a failure gives false with no value.
bool Statement::Text(int ordinal, std::optional<std::string>& value) {
    value.reset();
    std::string text;
    // A first piece; when the driver tells the whole length, the rest comes in one more call.
    std::vector<char> piece(4096);
    for (;;) {
        SQLLEN indicator = 0;
        // Repeated calls for the same column continue where the last one stopped, and the
        // indicator gives what was left before this call.
        const SQLRETURN result =
            Api().SQLGetData(statement_, static_cast<SQLUSMALLINT>(ordinal), SQL_C_CHAR, piece.data(),
                             static_cast<SQLLEN>(piece.size()), &indicator);
        // The driver answers this once the whole value has been delivered.
        if (result == SQL_NO_DATA)
            break;
        if (!Check(result))
            return false;
        if (indicator == SQL_NULL_DATA)
            return true;
        // With more to come the piece is full less its terminating NUL.
        const bool more = result == SQL_SUCCESS_WITH_INFO &&
                          (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(piece.size()));
        // For 10000 bytes the first call fills 4096 and yields 4095. The piece then grows to 10000
        // - 4095 + 1 = 5906, and the second call reports 5905, which fits with its NUL and ends
        // the loop.
        const std::size_t got = more ? piece.size() - 1 : static_cast<std::size_t>(indicator);
        text.append(piece.data(), got);
        if (!more)
            break;
        // With no total known the piece keeps its size and the loop goes on in equal steps.
        if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) > got)
            piece.resize(static_cast<std::size_t>(indicator) - got + 1);
    }
    // Set only once the value is complete, so a failure halfway leaves no partial text behind.
    value = std::move(text);
    return true;
}
} // namespace vlm::odbc
