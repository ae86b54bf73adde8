// The ODBC driver manager under the OLE DB provider: connections and statements over libodbc.so.2,
// loaded on first use, with every text in UTF-8 (the ANSI code page). Errors come back as the
// driver's diagnostic records.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlm::odbc {
struct Diagnostic {
    std::string state; // SQLSTATE, five characters
    long native = 0;
    std::string message;
};
using Diagnostics = std::vector<Diagnostic>;

enum class ColumnKind { Text, Integer, BigInt, Real, Numeric, Date, Time, Timestamp, Binary, Boolean, Other };

struct Column {
    std::string name;
    ColumnKind kind = ColumnKind::Other;
    bool longData = false; // a long type, or one whose size the driver only guesses
    unsigned long size = 0;
    bool nullable = true;
    // The database writes the value in lower case where the driver's text has capitals: PostgreSQL's
    // uuid, which its driver describes as a GUID and writes as one, in upper case.
    bool lowerCase = false;
};

class Statement;

// A statement kept to run again keeps its values bound up to this size: a longer one (a message's body)
// is let go when the statement has run, not held until the next message.
inline constexpr std::size_t kMaxKeptValueBytes = 64 * 1024;

// Prepared statements kept per connection: enough for the texts of the rules of one set, while texts
// made anew for each message (placeholders in the SQL) cannot pile up handles and server-side plans.
inline constexpr std::size_t kMaxKeptStatements = 16;

// The drivers (odbcinst.ini) and data sources (odbc.ini, the user's and the system's) the driver
// manager knows, by name; false with the reason when it cannot be loaded.
bool ListDriversAndDataSources(std::vector<std::string>& drivers, std::vector<std::string>& dataSources,
                               std::string& problem);

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Connects without prompting; null with diagnostics on failure.
    static std::shared_ptr<Connection> Open(const std::string& connectionString, Diagnostics& diagnostics);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::unique_ptr<Statement> NewStatement(Diagnostics& diagnostics);
    // A statement of this connection prepared with exactly sql and kept by KeepPrepared; null when
    // none is kept. Taking it saves the preparation and the server's round trips for it.
    std::unique_ptr<Statement> TakePrepared(const std::string& sql);
    // Keeps statement, prepared here and done with, for TakePrepared: its cursor closed and its
    // parameters unbound. One that failed, or never was prepared, is freed instead.
    void KeepPrepared(std::unique_ptr<Statement> statement);
    // Frees every kept statement: the session is about to drop its prepared statements.
    void ForgetPrepared();
    // How many times ForgetPrepared ran: a statement held elsewhere since a smaller count may be gone on
    // the server.
    unsigned Forgotten() const { return forgotten_.load(); }
    // A statement run here began a transaction that no statement run since has ended (TransactionState.h).
    bool TransactionBegun() const { return transactionBegun_.load(); }

private:
    struct KeptStatement {
        std::string sql;
        void* handle = nullptr;
        std::optional<int> parameterCount;
    };

    Connection() = default;
    void* environment_ = nullptr;
    void* connection_ = nullptr;
    std::mutex keptLock_;
    std::deque<KeptStatement> kept_; // the most recently kept first
    std::atomic<unsigned> forgotten_{0};
    std::atomic<bool> transactionBegun_{false};
    friend class Statement;

    // The drivers (odbcinst.ini) and data sources (odbc.ini, the user's and the system's) the driver
    // manager knows, by name; false with the reason when it cannot be loaded.
    bool ListDriversAndDataSources(std::vector<std::string>& drivers, std::vector<std::string>& dataSources,
                                   std::string& problem);
};

class Statement {
public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepare(const std::string& sql);
    // The catalog's tables or columns; each restriction narrows by catalog, schema, table, and table
    // type (Tables) or column name (ColumnsOf) when given.
    bool Tables(const std::vector<std::optional<std::string>>& restrictions);
    bool ColumnsOf(const std::vector<std::optional<std::string>>& restrictions);
    // The indexes and the primary key of one table: catalog, schema and table (required).
    bool Statistics(const std::vector<std::optional<std::string>>& restrictions);
    bool PrimaryKeys(const std::vector<std::optional<std::string>>& restrictions);
    // Number of "?" markers of the prepared statement, asked of the driver once per preparation.
    bool ParameterCount(int& count);
    // Input text of parameter ordinal (1-based), or SQL NULL without a value. The text is kept until
    // the next Execute ends.
    bool BindText(int ordinal, std::optional<std::string> value);
    // Binds the texts other has bound, ordinal for ordinal: a statement's values once more, after the
    // consumer's streams they came from have been read.
    bool BindTextsOf(const Statement& other);
    // Whether ordinal (1-based) holds a value bound since the statement was prepared or last unbound; a
    // value stays bound through Execute for the statement's next run.
    bool IsBound(int ordinal) const;
    // Unbinds every parameter, as a freshly prepared statement has them.
    bool UnbindParameters();
    // Unbinds every parameter when one holds more than kMaxKeptValueBytes.
    bool UnbindLongValues();
    bool Execute();
    bool Columns(std::vector<Column>& columns);
    // The database's own name of column ordinal's type (1-based), lower-cased; "" when the driver gives
    // none.
    std::string TypeName(int ordinal);
    long long RowsAffected();
    // true with a row; false at the end or on error (then Failed() is true).
    bool Fetch();
    // Column ordinal (1-based) of the current row as text; nullopt for NULL.
    bool Text(int ordinal, std::optional<std::string>& value);
    bool Failed() const { return failed_; }
    const Diagnostics& Errors() const { return diagnostics_; }

private:
    friend class Connection;
    explicit Statement(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    bool Check(short result);
    // Closes the cursor and unbinds the parameters, as a freshly prepared statement has them.
    bool Reset();

    std::shared_ptr<Connection> connection_;
    void* statement_ = nullptr;
    std::optional<std::string> prepared_; // the text of a successful Prepare
    std::optional<int> parameterCount_;
    // Deques: bound buffers stay where they are while later ordinals are added.
    std::deque<std::optional<std::string>> parameters_;
    std::deque<long> indicators_;
    std::vector<bool> bound_; // by ordinal less one
    Diagnostics diagnostics_;
    bool failed_ = false;
};
} // namespace vlm::odbc
