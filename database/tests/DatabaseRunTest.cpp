// The database components in running rules: velmora run, as its own process with the libraries
// registered in a temporary home, over order mails. Parsers pull the order number and the sender;
// Simple Database Access stores them in SQLite, and Database Access reads a count back. A Database
// Iterator's loop runs the components under it once per row.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "database/DBWriter.h"
#include "database/DatabaseIterator.h"
#include "database/DatabaseUpdate.h"
#include "filters/TextCondition.h"
#include "iterators/IteratorFlowActors.h"
#include "parsers/LineParser.h"

#include "database/tests/DatabaseTestSupport.h"
#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

namespace database_run_test {

// Run by Python with the target directory as its argument. The second mail is the awkward one: its
// order number holds a quote and SQL text, and its sender has a display name with an apostrophe,
// of which only the address is expected in the table. The SMTP policy writes CRLF line ends.
const char* const kWriteOrderMails = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage

def write(name, sender, number):
    m = EmailMessage()
    m['Subject'] = 'Order confirmation ' + number
    m['From'] = sender
    m['To'] = 'orders@velmora.example'
    m.set_content('Thank you for your order.\n\nOrder number: ' + number + '\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

write('first', 'Shop <orders@shop.example>', '2051')
write('second', '"Ann O\'Hara" <ann@example.org>', "A-77'; DROP TABLE orders; --")
)PY";

// Builds the component every rule item here carries. The custom text goes in just before the
// closing brace, so it must be a complete component text ending in a line break, as Custom returns
// it.
std::string Descriptor(const std::string& title, const std::string& name, LONG category, LONG flags,
                       const std::string& text, const std::string& custom = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + title +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + custom + "}\r\n";
}

// Gives the component no name after the keyword. Item relies on this form when it puts a name in.
std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

// The name serves as title and script name alike. With the start text "Order number:" the first
// mail yields 2051, without the blank that follows the colon.
std::string Parser(const std::string& name, LONG flags, const std::string& start, const std::string& variable,
                   LONG source) {
    return Component(CLSID_KVBLineParser, Descriptor(name, name, 2, flags, start) + "Name='" + variable +
                                              "'\r\nSource=" + std::to_string(source) +
                                              "\r\nSourceName=''\r\nStringEnd=''\r\n");
}

// The closing brace follows the lines directly, so they must end in a line break.
std::string Custom(const std::string& lines) {
    return "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n" + lines + "}\r\n";
}

// A condition item: the condition's component text, then the holder of the components it leads.
std::string Item(const std::string& condition, const std::string& members) {
    // The condition must start with exactly "component ": that many characters are cut off and
    // "component Condition " is put in their place. The members may be several component texts in
    // a row, including further items, which is how conditions come to stand inside an iterator's
    // loop. An iterator takes the condition's place in the same way.
    return "component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n{\r\ncomponent Condition " +
           condition.substr(std::string("component ").size()) +
           "component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
           "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n" +
           members + "}\r\n}\r\n}\r\n";
}

// A Simple Condition holding when the variable contains text, leading one flow actor.
std::string WhenHolds(const std::string& name, const std::string& variable, const std::string& text,
                      const CLSID& actor, LONG category) {
    // The actor's names are derived from the condition's, so "Skip" leads "SkipActor" and names
    // stay distinct as long as the callers' names do. The category differs between actors and is
    // therefore passed in.
    return Item(Component(CLSID_KVBTextCondition, Descriptor(name, name, 20, 0x102, text) +
                                                      "Source=7\r\nSourceName='" + variable + "'\r\n"),
                Component(actor, Descriptor(name + "Actor", name + "Actor", category, 0, "")));
}

class DatabaseRun : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside a helper returns from that helper alone; the macro is what stops
        // SetUp, and googletest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteOrderMails));
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
        database = home.Path() + "/orders.db";
        // The table must exist before velmora starts, since the rules store into it and do not
        // create it.
        Exec(SqliteConnection(database),
             "CREATE TABLE orders(id INTEGER PRIMARY KEY, number TEXT, sender TEXT)");
    }
    // Can be called repeatedly in one test, because opening rules.txt cuts off the old contents.
    // Binary mode keeps the CRLF line ends as written, and the temporary stream is closed at the
    // end of its statement, so the file is complete before the process reads it. Messages are
    // given without directory or extension: "first" becomes first.eml in the home.
    vlm::testing::Outcome Run(const std::string& items, const std::vector<std::string>& messages) {
        std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
            << RuleSetText(ProcessingRuleText(1, "Store each order", items));
        std::vector<std::string> args{"run", home.Path() + "/rules.txt"};
        for (const std::string& message : messages)
            args.push_back(home.Path() + "/" + message + ".eml");
        return vlm::testing::Velmora(home, args);
    }
    // The parsers stand before the database component because it reads the variables they set.
    // Fields, keys and variables belong together line by line: id is the automatic key and goes
    // with OrderId, number takes OrderNumber, sender takes Sender. The connection is a parameter
    // so that a test can point the component at a source that does not exist.
    std::string Store(const std::string& connection) const {
        return Parser("LineParser1", 65, "Order number:", "OrderNumber", 1) +
               Parser("LineParser2", 0x2000, "", "Sender", 2) +
               Component(
                   CLSID_KVBDatabaseUpdate,
                   Descriptor("Store the order", "SimpleDBAccess1", 4, 1, connection,
                              Custom("TableName='orders'\r\nTableFields='id'\r\n'number'\r\n'sender'\r\n"
                                     "TableKeys='Autokey'\r\n'Update'\r\n'Update'\r\n"
                                     "TableVariable='OrderId'\r\n'OrderNumber'\r\n'Sender'\r\n"
                                     "CacheEnable=1\r\nCacheSession=1\r\n")) +
                       "CustomString=''\r\n");
    }

    vlm::testing::TempHome home;
    std::string database;
};

TEST_F(DatabaseRun, OrdersAreStoredOneRowPerMessage) {
    const vlm::testing::Outcome run = Run(Store(SqliteConnection(database)), {"first", "second"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The summary is searched as well as the exit status, so that a component reported as failed
    // cannot go unnoticed.
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
    // The ids are cast because the rows are compared as texts. The second number must come back
    // letter for letter; that the query finds the table at all shows that the DROP in it was
    // stored as data and not run.
    EXPECT_EQ(
        Query(SqliteConnection(database), "SELECT CAST(id AS TEXT), number, sender FROM orders ORDER BY id"),
        (TableRows{{"1", "2051", "orders@shop.example"},
                   {"2", "A-77'; DROP TABLE orders; --", "ann@example.org"}}));
}

// A TEMP table lives as long as its connection: with CacheSession, the run's messages share one, so the
// count the third statement reads grows from message to message.
TEST_F(DatabaseRun, TheRunsMessagesShareTheSessionsConnection) {
    const std::string connection = SqliteConnection(database);
    // Each statement is a component of its own with caching on, so the three can see the same TEMP
    // table only by sharing a connection.
    const auto statement = [&](const std::string& name, const std::string& sql,
                               const std::string& variables) {
        return Component(CLSID_KVBDBWriter,
                         Descriptor(name, name, 4, 0, connection,
                                    Custom("SQLString='" + sql + "'\r\nSQLVariables='" + variables +
                                           "'\r\nCacheEnable=1\r\nCacheSession=1\r\n")) +
                             "CustomString=''\r\n");
    };
    // On the second message the first statement meets the table already there, hence IF NOT
    // EXISTS. "Seen=c" puts column c into the variable Seen.
    const std::string items =
        statement("DatabaseAccess1", "CREATE TEMP TABLE IF NOT EXISTS seen(n INTEGER)", "") +
        statement("DatabaseAccess2", "INSERT INTO seen VALUES(1)", "") +
        statement("DatabaseAccess3", "SELECT CAST(count(*) AS TEXT) AS c FROM seen", "Seen=c");
    // Writes the count into the sender column, where it can be read after the process has ended;
    // the TEMP table itself is gone by then. No sender parser is needed for this.
    const std::string store =
        Parser("LineParser1", 65, "Order number:", "OrderNumber", 1) +
        Component(CLSID_KVBDatabaseUpdate,
                  Descriptor("Store the count", "SimpleDBAccess1", 4, 1, connection,
                             Custom("TableName='orders'\r\nTableFields='id'\r\n'number'\r\n'sender'\r\n"
                                    "TableKeys='Autokey'\r\n'Update'\r\n'Update'\r\n"
                                    "TableVariable='OrderId'\r\n'OrderNumber'\r\n'Seen'\r\n")) +
                      "CustomString=''\r\n");
    const vlm::testing::Outcome run = Run(items + store, {"first", "second"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
    // The first message counts its own row, 1; the second finds that row still there and counts 2.
    // With a connection per message both would read 1.
    EXPECT_EQ(Query(connection, "SELECT number, sender FROM orders ORDER BY id"),
              (TableRows{{"2051", "1"}, {"A-77'; DROP TABLE orders; --", "2"}}));
}

TEST_F(DatabaseRun, ADataSourceThatIsNotThereFailsEachRunWithALogLine) {
    // The provider is the one for ODBC, and the data source name is not set up, so opening the
    // connection is what fails. IM002 below is ODBC's state for a data source name that is not
    // found.
    const vlm::testing::Outcome run = Run(Store("Provider=MSDASQL;Data Source=NoSuchOrders"), {"first"});
    ASSERT_EQ(run.status, 1) << run.err;
    // The message itself counts as processed; the component's failure appears in the summary and
    // turns the exit status to 1.
    EXPECT_NE(run.out.find("processing: ok, 1 component failed (see the log)\n"), std::string::npos)
        << run.out;
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    EXPECT_NE(log.find("\t2\t"), std::string::npos) << log;
    EXPECT_NE(log.find("Store the order"), std::string::npos) << log;
    EXPECT_NE(log.find("Source: ODBC"), std::string::npos) << log;
    EXPECT_NE(log.find("IM002"), std::string::npos) << log;
    EXPECT_TRUE(Query(SqliteConnection(database), "SELECT id FROM orders").empty());
}

TEST_F(DatabaseRun, TheIteratorsLoopRunsOncePerRowWithBreakAndContinue) {
    const std::string connection = SqliteConnection(database);
    Exec(connection, "CREATE TABLE pending(id INTEGER PRIMARY KEY, number TEXT, sender TEXT)");
    // Inserted in this order, the rows get ids 1 to 5, and the query's ORDER BY id gives the loop
    // row numbers 0 to 4.
    for (const char* number : {"2051", "skip", "A-77", "stop", "after"})
        Exec(connection, std::string("INSERT INTO pending(number, sender) VALUES('") + number + "', 'x@y')");
    // The output names are matched to the selected columns by position, and Number names the
    // variable that receives the row number.
    const std::string iterator =
        Component(CLSID_KVBDatabaseIterator,
                  Descriptor("Each pending order", "DatabaseIterator1", 256, 0, connection,
                             Custom("SQLString='SELECT number, sender FROM pending ORDER BY id'\r\n"
                                    "SQLVariables='OrderNumber'\r\n'Sender'\r\n")) +
                      "Name=''\r\nNumber='Row'\r\nSource=0\r\nSourceName=''\r\nStringEnd=''\r\n");
    // Each row's number, and its row number in the sender column.
    const std::string store =
        Component(CLSID_KVBDatabaseUpdate,
                  Descriptor("Store the order", "SimpleDBAccess1", 4, 1, connection,
                             Custom("TableName='orders'\r\nTableFields='id'\r\n'number'\r\n'sender'\r\n"
                                    "TableKeys='Autokey'\r\n'Update'\r\n'Update'\r\n"
                                    "TableVariable='OrderId'\r\n'OrderNumber'\r\n'Row'\r\n")) +
                      "CustomString=''\r\n");
    // Both conditions must come before the store: placed after it, the rows "skip" and "stop"
    // would already have been written when the loop continued or broke off.
    const std::string body = WhenHolds("Skip", "OrderNumber", "skip", CLSID_KVBIteratorContinue, 0x8000008) +
                             WhenHolds("Stop", "OrderNumber", "stop", CLSID_KVBIteratorBreak, 0x4000008) +
                             store;
    // Two messages: the query starts anew for each.
    const vlm::testing::Outcome run = Run(Item(iterator, body), {"first", "second"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Row 1 is skipped but still counted, so A-77 carries row number 2. The loop breaks at row 3,
    // so "after" is not stored. The second message gives the same two rows again, numbered from 0.
    EXPECT_EQ(Query(connection, "SELECT number, sender FROM orders ORDER BY id"),
              (TableRows{{"2051", "0"}, {"A-77", "2"}, {"2051", "0"}, {"A-77", "2"}}))
        << run.out;
}

// Variables lines the loop cannot be written from: the rule's script still runs, the iterator logs the
// line, and the components under it never run.
TEST_F(DatabaseRun, AnIteratorWithoutAVariableNameLogsTheLine) {
    const std::string connection = SqliteConnection(database);
    Exec(connection, "CREATE TABLE pending(number TEXT)");
    // One row is there to be read, so an empty result cannot be the reason that the loop's body
    // does not run.
    Exec(connection, "INSERT INTO pending VALUES('2051')");
    const std::string iterator =
        Component(CLSID_KVBDatabaseIterator,
                  Descriptor("Each pending order", "DatabaseIterator1", 256, 0, connection,
                             Custom("SQLString='SELECT number FROM pending'\r\n"
                                    "SQLVariables='OrderNumber=number'\r\n")) +
                      "Name=''\r\nNumber=''\r\nSource=0\r\nSourceName=''\r\nStringEnd=''\r\n");
    // Store brings its own parser for OrderNumber, so it would write an order if it ran even once.
    // The empty orders table at the end therefore shows that the whole body was passed over.
    const vlm::testing::Outcome run = Run(Item(iterator, Store(connection)), {"first"});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    EXPECT_NE(log.find("The variables line \"OrderNumber=number\" is no variable name"), std::string::npos)
        << log;
    EXPECT_TRUE(Query(connection, "SELECT id FROM orders").empty());
}

// The subjects s1, s2 and s3 mark the rows each message writes and let a condition pick out the
// first message.
const char* const kWriteNumberedMails = R"PY(
import os, sys
from email.message import EmailMessage

for subject in ('s1', 's2', 's3'):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = 'shop@example.org'
    m['To'] = 'orders@velmora.example'
    m.set_content('Row ' + subject + '\n')
    with open(os.path.join(sys.argv[1], subject + '.eml'), 'wb') as f:
        f.write(m.as_bytes())
)PY";

// A statement fails inside BEGIN ... COMMIT on s1 (or on every message): the transaction it leaves open
// is rolled back before the connection, which the session's cache shares, serves "After" or the next
// message, so every row of "After" stays. Without the cache each run has a connection of its own.
TEST_F(DatabaseRun, AFailedStatementLeavesNoTransactionOpenForLaterRuns) {
    // Adds three mails to the home that SetUp has already filled; the order mails stay but are not
    // passed to Run here.
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteNumberedMails));
    const std::string connection = SqliteConnection(database);
    Exec(connection, "CREATE TABLE t(v TEXT)");
    // With caching off, the two cache lines are left out of the component entirely.
    const auto access = [&](const std::string& name, const std::string& sql, bool cached) {
        return Component(CLSID_KVBDBWriter,
                         Descriptor(name, name, 4, 0, connection,
                                    Custom("SQLString='" + sql + "'\r\nSQLVariables=''\r\n" +
                                           (cached ? "CacheEnable=1\r\nCacheSession=1\r\n" : ""))) +
                             "CustomString=''\r\n");
    };
    // Four statements, of which the third fails because there is no table nosuch. COMMIT is then
    // not reached, and the row written by the second statement must disappear with the rollback.
    const std::string two = "BEGIN; INSERT INTO t(v) VALUES('<%Subject%>'); "
                            "INSERT INTO nosuch(v) VALUES('<%Subject%>'); COMMIT";
    const std::string onS1 = Component(CLSID_KVBTextCondition, Descriptor("IsS1", "IsS1", 20, 0x101, "s1") +
                                                                   "Source=0\r\nSourceName=''\r\n");
    const std::string log = home.Path() + "/logs/velmora.log";
    // All four combinations run against the same database and home, which is why the table and the
    // log are cleared at the top of each round.
    for (const bool cached : {true, false})
        for (const bool twoOnEach : {false, true}) {
            const std::string where = std::string(cached ? "cached" : "uncached") +
                                      (twoOnEach ? ", Two on each message" : ", Two on s1");
            Exec(connection, "DELETE FROM t");
            // The log of the round before would add to the failures counted below. In the first
            // round there may be no file yet; remove then returns false and does not throw.
            std::filesystem::remove(log);
            const std::string twoItem = access("Two", two, cached);
            // The parser comes first because both statements use Subject. "After" stands outside
            // the condition, so it runs on every message, including the one where Two has just
            // failed.
            const std::string items = Parser("LineParser1", 0x2000, "", "Subject", 0) +
                                      (twoOnEach ? twoItem : Item(onS1, twoItem)) +
                                      access("After", "INSERT INTO t(v) VALUES('after-<%Subject%>')", cached);
            const vlm::testing::Outcome run = Run(items, {"s1", "s2", "s3"});
            // One failed component is enough for status 1, so both variants of twoOnEach expect
            // it.
            EXPECT_EQ(run.status, 1) << where << run.err;
            // Only the rows of "After" may be there. A plain "s1" would mean that the insert from
            // the failed transaction was kept; a missing "after-s1" would mean that the insert
            // joined a transaction left open and was lost with it. The rowid gives the order of
            // insertion.
            EXPECT_EQ(Query(connection, "SELECT v FROM t ORDER BY rowid"),
                      (TableRows{{"after-s1"}, {"after-s2"}, {"after-s3"}}))
                << where << "\n"
                << run.out;
            const std::string logged = vlm::testing::ReadFile(log);
            // One line for each failure of Two, its line breaks written as "\n".
            std::size_t failures = 0;
            std::istringstream lines(logged);
            for (std::string line; std::getline(lines, line);)
                if (line.find("\tTwo\t") != std::string::npos) {
                    ++failures;
                    // The position counts BEGIN as statement 1, which makes the failing insert 3
                    // of 4. The question mark shows that the placeholder was turned into a
                    // parameter, quotes included.
                    EXPECT_NE(line.find("\\nFailed statement: 3 of 4, INSERT INTO nosuch(v) VALUES(?)\\n"),
                              std::string::npos)
                        << line;
                }
            EXPECT_EQ(failures, twoOnEach ? 3u : 1u) << where << "\n" << logged;
            // SQLite refuses a BEGIN while a transaction is open with an error that holds these
            // words. With a shared connection and Two on each message, a transaction left over
            // from s1 would bring it up on s2.
            EXPECT_EQ(logged.find("within a transaction"), std::string::npos) << where << "\n" << logged;
        }
}

} // namespace database_run_test
