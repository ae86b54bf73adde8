// Prepared statements a connection keeps for the next command of the same text, against SQLite's ODBC
// driver: a kept statement must behave as a freshly prepared one.
#include "platform/com/ClassRegistry.h"
#include "platform/oledb/Odbc.h"
#include "platform/oledb/OleDb.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kept_statements_test {

// The driver is named by its path, so it need not be registered with the driver manager, but the
// file has to be installed here.
constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Gives each test a database of its own in a new folder and one open connection, whose kept
// statements are what the tests look at.
class KeptStatements : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the XXXXXX, so it needs a string it may
        // change.
        std::string pattern = (std::filesystem::temp_directory_path() / "kept-test-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder_ = pattern;
        vlm::odbc::Diagnostics diagnostics;
        connection_ = vlm::odbc::Connection::Open(Odbc(), diagnostics);
        ASSERT_TRUE(connection_);
        ASSERT_TRUE(Run("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
    }
    void TearDown() override {
        // The connection goes first, so the fixture has let go of the database before its folder
        // is removed.
        connection_.reset();
        std::filesystem::remove_all(folder_);
    }
    std::string Odbc() const {
        return "DRIVER=" + std::string(kSqliteDriver) + ";Database=" + folder_ + "/t.db";
    }

    // Goes through NewStatement and not TakePrepared, so the tests can use the result as the fresh
    // statement to compare a kept one with.
    std::unique_ptr<vlm::odbc::Statement> Prepared(const std::string& sql) {
        vlm::odbc::Diagnostics diagnostics;
        std::unique_ptr<vlm::odbc::Statement> statement = connection_->NewStatement(diagnostics);
        EXPECT_TRUE(statement && statement->Prepare(sql));
        return statement;
    }
    // Without a value nothing is bound at all; nullopt does not mean NULL here, unlike in a direct
    // BindText.
    bool Run(const std::string& sql, std::optional<std::string> value = std::nullopt) {
        std::unique_ptr<vlm::odbc::Statement> statement = Prepared(sql);
        return (!value || statement->BindText(1, std::move(value))) && statement->Execute();
    }
    // The row must exist, or the expectation fails; given that, nullopt means that its name is
    // NULL.
    std::optional<std::string> Name(int id) {
        std::unique_ptr<vlm::odbc::Statement> statement =
            Prepared("SELECT name FROM t WHERE id = " + std::to_string(id));
        std::optional<std::string> name;
        EXPECT_TRUE(statement->Execute() && statement->Fetch() && statement->Text(1, name));
        return name;
    }

    std::string folder_;
    std::shared_ptr<vlm::odbc::Connection> connection_;
};

TEST_F(KeptStatements, AKeptStatementComesBackPreparedWithNothingBound) {
    const std::string insert = "INSERT INTO t(name) VALUES(?)";
    EXPECT_FALSE(connection_->TakePrepared(insert));
    std::unique_ptr<vlm::odbc::Statement> first = Prepared(insert);
    ASSERT_TRUE(first->BindText(1, "first") && first->Execute());
    connection_->KeepPrepared(std::move(first));
    // Texts are compared exactly: the second space before VALUES makes this another text, and the
    // kept statement stays for the take below.
    EXPECT_FALSE(connection_->TakePrepared("INSERT INTO t(name)  VALUES(?)"));

    std::unique_ptr<vlm::odbc::Statement> again = connection_->TakePrepared(insert);
    ASSERT_TRUE(again);
    // Taking hands the statement over, so nothing is left under its text until it is kept again.
    EXPECT_FALSE(connection_->TakePrepared(insert));
    ASSERT_TRUE(again->BindText(1, "second") && again->Execute());
    EXPECT_EQ(Name(2), "second");
    connection_->KeepPrepared(std::move(again));

    // Run without a value, the kept statement does what a fresh one does: the last value is gone.
    std::unique_ptr<vlm::odbc::Statement> unbound = connection_->TakePrepared(insert);
    ASSERT_TRUE(unbound);
    std::unique_ptr<vlm::odbc::Statement> fresh = Prepared(insert);
    // Whether the driver runs an INSERT whose marker is unbound is not assumed: the fresh
    // statement decides what the kept one must do. A leftover "second" would be refused by the
    // UNIQUE name.
    const bool freshRan = fresh->Execute();
    EXPECT_EQ(unbound->Execute(), freshRan);
    if (freshRan) {
        // Rows 1 and 2 are "first" and "second"; the fresh statement ran before the kept one, so
        // it wrote row 3 and the kept one row 4.
        EXPECT_EQ(Name(4), Name(3));
    }
}

// A statement that runs again keeps short values bound, and lets a long one go once it ran.
TEST_F(KeptStatements, OnlyShortValuesStayBoundAfterARun) {
    std::unique_ptr<vlm::odbc::Statement> statement = Prepared("INSERT INTO t(name) VALUES(?)");
    // One byte over the limit, while the next case has exactly the limit and still counts as
    // short.
    const std::string longText(vlm::odbc::kMaxKeptValueBytes + 1, 'x');
    for (const auto& [value, staysBound] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {longText, false},
             {std::string(vlm::odbc::kMaxKeptValueBytes, 'y'), true},
             {"short", true},
             {std::nullopt, true}}) {
        ASSERT_TRUE(statement->BindText(1, value) && statement->Execute());
        // Comes after Execute, which still needs the long text. A bound NULL counts as a short
        // value and stays.
        ASSERT_TRUE(statement->UnbindLongValues());
        EXPECT_EQ(statement->IsBound(1), staysBound) << (value ? value->size() : 0);
    }
    // The rows are numbered in the order of the loop, so row 1 is the long text: unbinding it
    // afterwards took nothing from what was written.
    EXPECT_EQ(Name(1)->size(), longText.size());
    EXPECT_EQ(Name(3), "short");
    EXPECT_EQ(Name(4), std::nullopt);
}

TEST_F(KeptStatements, TheMarkerCountFollowsTheTextPrepared) {
    const std::string insert = "INSERT INTO t(id, name) VALUES(?, ?)";
    std::unique_ptr<vlm::odbc::Statement> statement = Prepared(insert);
    int markers = -1;
    ASSERT_TRUE(statement->ParameterCount(markers));
    EXPECT_EQ(markers, 2);
    // The same statement gets another text; a count remembered from the insert would show as 2
    // instead of 1.
    ASSERT_TRUE(statement->Prepare("SELECT name FROM t WHERE id = ?"));
    ASSERT_TRUE(statement->ParameterCount(markers));
    EXPECT_EQ(markers, 1);
    ASSERT_TRUE(statement->Prepare(insert));
    // Counted once more before it is kept, so the statement that goes to the connection has
    // already answered for this text.
    ASSERT_TRUE(statement->ParameterCount(markers));
    connection_->KeepPrepared(std::move(statement));
    std::unique_ptr<vlm::odbc::Statement> kept = connection_->TakePrepared(insert);
    ASSERT_TRUE(kept);
    // markers still holds 2 from the count above, so without this reset a call that wrote nothing
    // would pass.
    markers = -1;
    ASSERT_TRUE(kept->ParameterCount(markers));
    EXPECT_EQ(markers, 2);
}

TEST_F(KeptStatements, FailedAndUnpreparedStatementsAreNotKept) {
    const std::string insert = "INSERT INTO t(name) VALUES(?)";
    ASSERT_TRUE(Run(insert, "dup"));
    // Preparing succeeds; the run fails because "dup" is already in the UNIQUE column.
    std::unique_ptr<vlm::odbc::Statement> failing = Prepared(insert);
    ASSERT_TRUE(failing->BindText(1, "dup"));
    EXPECT_FALSE(failing->Execute());
    // The failed statement is moved in like any other, but must not be offered to the next command
    // of its text.
    connection_->KeepPrepared(std::move(failing));
    EXPECT_FALSE(connection_->TakePrepared(insert));

    vlm::odbc::Diagnostics diagnostics;
    std::unique_ptr<vlm::odbc::Statement> bad = connection_->NewStatement(diagnostics);
    EXPECT_FALSE(bad->Prepare("SELECT nosuch FROM t"));
    connection_->KeepPrepared(std::move(bad));
    EXPECT_FALSE(connection_->TakePrepared("SELECT nosuch FROM t"));

    vlm::odbc::Diagnostics otherDiagnostics;
    // A second connection to the same database file: statements belong to the connection they were
    // prepared on, so it must not be given those of the first.
    std::shared_ptr<vlm::odbc::Connection> other = vlm::odbc::Connection::Open(Odbc(), otherDiagnostics);
    ASSERT_TRUE(other);
    connection_->KeepPrepared(Prepared(insert));
    EXPECT_FALSE(other->TakePrepared(insert));
    // Shows that the statement, prepared but not yet run, was indeed kept, so the miss on the
    // other connection means something.
    EXPECT_TRUE(connection_->TakePrepared(insert));
}

TEST_F(KeptStatements, OnlyTheMostRecentTextsAreKeptUntilAllAreForgotten) {
    auto text = [](std::size_t i) { return "SELECT " + std::to_string(i); };
    // Keeps one text more than the limit, numbers 0 to kMaxKeptStatements, so the oldest, 0, has
    // to give way.
    for (std::size_t i = 0; i <= vlm::odbc::kMaxKeptStatements; ++i)
        connection_->KeepPrepared(Prepared(text(i)));
    EXPECT_FALSE(connection_->TakePrepared(text(0)));
    // Stops short of the last text, so ForgetPrepared below has both that one and the newly kept
    // text 1 to drop.
    for (std::size_t i = 1; i < vlm::odbc::kMaxKeptStatements; ++i)
        EXPECT_TRUE(connection_->TakePrepared(text(i))) << i;
    connection_->KeepPrepared(Prepared(text(1)));
    connection_->ForgetPrepared();
    EXPECT_FALSE(connection_->TakePrepared(text(1)));
    EXPECT_FALSE(connection_->TakePrepared(text(vlm::odbc::kMaxKeptStatements)));
}

// Through the provider's commands: the table under a kept text changes between two commands.
TEST_F(KeptStatements, ACommandOfAKeptTextFollowsTheTableAsItIsNow) {
    ComPtr<IDataInitialize> service;
    ASSERT_EQ(CoCreateInstance(CLSID_MSDAINITIALIZE, nullptr, CLSCTX_INPROC_SERVER, IDataInitialize::iid,
                               reinterpret_cast<void**>(service.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IUnknown> source;
    const std::u16string init = vlm::AnsiToWide("Provider=MSDASQL;Extended Properties=\"" + Odbc() + "\"");
    ASSERT_EQ(service->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, init.c_str(), IDBInitialize::iid,
                                     source.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IDBInitialize> initialize;
    ASSERT_EQ(source.As(initialize), S_OK);
    ASSERT_EQ(initialize->Initialize(), S_OK);
    ComPtr<IDBCreateSession> sessions;
    ASSERT_EQ(source.As(sessions), S_OK);
    ComPtr<IUnknown> session;
    ASSERT_EQ(sessions->CreateSession(nullptr, IDBCreateCommand::iid, session.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IDBCreateCommand> commands;
    ASSERT_EQ(session.As(commands), S_OK);
    // Makes a new command for each text, so a prepared statement can pass from one run to the next
    // only by way of the session. Gives the row count on S_OK and nullopt on any other result.
    auto execute = [&](const std::string& sql) {
        ComPtr<IUnknown> created;
        EXPECT_EQ(commands->CreateCommand(nullptr, ICommandText::iid, created.ReleaseAndGetAddressOf()),
                  S_OK);
        ComPtr<ICommandText> command;
        created.As(command);
        command->SetCommandText(DBGUID_DEFAULT, vlm::AnsiToWide(sql).c_str());
        DBROWCOUNT rows = 0;
        const HRESULT hr = command->Execute(nullptr, IID_NULL, nullptr, &rows, nullptr);
        return hr == S_OK ? std::optional<DBROWCOUNT>(rows) : std::nullopt;
    };
    const std::string insert = "INSERT INTO t(name) VALUES('a')";
    EXPECT_EQ(execute(insert), 1);
    // Tests that a count came back at all, so a count of 0 passes too.
    EXPECT_TRUE(execute("DROP TABLE t"));
    EXPECT_TRUE(execute("CREATE TABLE t(name TEXT, extra TEXT DEFAULT 'x')"));
    EXPECT_EQ(execute(insert), 1);
    // Copies the single row of the new table, whose extra took the default 'x'; the count of 1
    // shows that the kept insert wrote to this table.
    EXPECT_EQ(execute("INSERT INTO t(name) SELECT name FROM t WHERE extra = 'x'"), 1);
    EXPECT_TRUE(execute("DROP TABLE t"));
    // With the table gone the insert has to fail, although the same text ran twice before.
    EXPECT_FALSE(execute(insert));
}

} // namespace kept_statements_test
