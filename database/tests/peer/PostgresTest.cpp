// The database components against a PostgreSQL cluster the tests start: the value cases, hostile
// placeholder values, a wrong password, a server that restarts under a cached session, an insert kept
// prepared while its table and search path change, and the key an insert gave while the column held a
// higher one.
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/peer/PostgresCluster.h"

namespace postgres_test {

class PostgresTest : public ValueCaseRunner {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PostgresCluster::Instance().Start()); }
    PostgresTest() : connection(PostgresCluster::Instance().Connection()) {}
    std::string connection;
};

TEST_F(PostgresTest, ValueCases) {
    CheckValueCases(connection, "SERIAL PRIMARY KEY");
    CheckEmptyValuesKeepTheRow(connection, "SERIAL PRIMARY KEY");
}

TEST_F(PostgresTest, InsertOrUpdateNeedsAKeyAndASearchField) {
    CheckInsertOrUpdateNeedsItsFields(connection);
}

TEST_F(PostgresTest, HostileValuesChangeOnlyTheIntendedRow) {
    Exec(connection, "DROP TABLE IF EXISTS accounts");
    Exec(connection, "CREATE TABLE accounts(id INTEGER PRIMARY KEY, owner TEXT, note TEXT)");
    Exec(connection, "INSERT INTO accounts VALUES(1, 'ann', 'a'), (2, 'bob', 'b')");
    ComPtr<IKVBProcessor> update =
        NewDBWriter(connection, "UPDATE accounts SET note = '<%Note%>' WHERE owner = '<%Owner%>'", "");
    const std::string hostile[] = {
        "x'; DELETE FROM accounts; --",
        "x' WHERE 1=1; UPDATE accounts SET note='pwned' --",
        "\\'; DROP TABLE accounts; --",
        "$$; DROP TABLE accounts; $$",
        "x'||(SELECT string_agg(owner, ',') FROM accounts)||'",
    };
    ComPtr<IDispatchEx> note = Variable(), owner = Variable(TextValue("ann"));
    for (const std::string& value : hostile) {
        PutVariableValueEx(note.Get(), TextValue(value).Get());
        EXPECT_EQ(RunComponent(update.Get(), {{"Note", note.Get()}, {"Owner", owner.Get()}}), 1) << value;
        EXPECT_EQ(Query(connection, "SELECT CAST(id AS TEXT), owner, note FROM accounts ORDER BY id"),
                  (TableRows{{"1", "ann", value}, {"2", "bob", "b"}}))
            << value;
    }
    // A hostile owner names no row: nothing changes.
    PutVariableValueEx(owner.Get(), TextValue("nobody' OR '1'='1").Get());
    EXPECT_EQ(RunComponent(update.Get(), {{"Note", note.Get()}, {"Owner", owner.Get()}}), 1);
    EXPECT_EQ(Query(connection, "SELECT note FROM accounts WHERE id = 2"), (TableRows{{"b"}}));
    // Outside a literal the value must be a plain number or name.
    ComPtr<IKVBProcessor> byId =
        NewDBWriter(connection, "UPDATE accounts SET note = 'z' WHERE id = <%Id%>", "");
    ComPtr<IDispatchEx> id = Variable(TextValue("2 OR 1=1"));
    EXPECT_EQ(RunComponent(byId.Get(), {{"Id", id.Get()}}), 0);
    PutVariableValueEx(id.Get(), TextValue("2").Get());
    EXPECT_EQ(RunComponent(byId.Get(), {{"Id", id.Get()}}), 1);
    EXPECT_EQ(Query(connection, "SELECT note FROM accounts ORDER BY id"), (TableRows{{hostile[4]}, {"z"}}));
}

class PostgresShapes : public StatementShapeRunner {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PostgresCluster::Instance().Start()); }
};

// Also with backslashes escaping in plain literals, as an old server configuration has them.
TEST_F(PostgresShapes, ValuesStayInTheirPlaces) {
    const std::string connection = PostgresCluster::Instance().Connection();
    CheckStatementShapes(connection);
    std::string oldStrings = connection;
    oldStrings.insert(oldStrings.size() - 1, ";ConnSettings=SET standard_conforming_strings TO off");
    EXPECT_EQ(Query(oldStrings, "SHOW standard_conforming_strings"), (TableRows{{"off"}}));
    CheckStatementShapes(oldStrings);
}

class PostgresFailedRuns : public FailedRunRunner {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PostgresCluster::Instance().Start()); }
};

// The driver's own rollback on an error: of the transaction (its default), of the statement only (the
// transaction stays open), or none (it stays open, aborted).
TEST_F(PostgresFailedRuns, NoTransactionStaysOpenAfterAFailedRun) {
    for (const char* protocol : {"", ";Protocol=7.4-2", ";Protocol=7.4-0"}) {
        SCOPED_TRACE(protocol);
        std::string connection = PostgresCluster::Instance().Connection();
        connection.insert(connection.size() - 1, protocol);
        CheckAFailedStatementLeavesNoTransactionOpen(connection);
        CheckAFailedRunOfEachComponentRollsBack(connection);
    }
}

TEST_F(PostgresTest, AWrongPasswordFailsWithTheServersText) {
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(PostgresCluster::Instance().Connection("wrong"), "SELECT 1", "");
    EXPECT_EQ(RunComponent(writer.Get(), {}), 0);
    ASSERT_EQ(LoggedErrors().size(), 1u);
    EXPECT_NE(LoggedErrors()[0].find("password authentication failed"), std::string::npos)
        << LoggedErrors()[0];
    EXPECT_EQ(LoggedErrors()[0].find("wrong"), std::string::npos);
}

TEST_F(PostgresTest, ADeadCachedSessionIsDroppedAndTheNextRunReconnects) {
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection, "SELECT CAST(42 AS TEXT) AS answer", "Answer=answer");
    EnableCache(writer.Get(), 1, 1);
    ComPtr<IDispatchEx> answer = Variable();
    EXPECT_EQ(RunComponent(writer.Get(), {{"Answer", answer.Get()}}, message.Get()), 1);
    const std::string key = KVBFormatCacheKey(connection, "Rowset");
    ASSERT_TRUE(CacheEntry(session.Get(), key));
    ASSERT_TRUE(PostgresCluster::Instance().Restart());
    EXPECT_EQ(RunComponent(writer.Get(), {{"Answer", answer.Get()}}, message.Get()), 0);
    EXPECT_FALSE(CacheEntry(session.Get(), key));
    PutVariableValueEx(answer.Get(), TextValue("").Get());
    EXPECT_EQ(RunComponent(writer.Get(), {{"Answer", answer.Get()}}, message.Get()), 1);
    EXPECT_EQ(ValueOf(answer.Get()), "42");
    EXPECT_TRUE(CacheEntry(session.Get(), key));

    // A server that is gone: each run fails with the driver's text and nothing is kept.
    ASSERT_TRUE(PostgresCluster::Instance().Stop());
    logger->entries.clear();
    EXPECT_EQ(RunComponent(writer.Get(), {{"Answer", answer.Get()}}, message.Get()), 0);
    EXPECT_EQ(RunComponent(writer.Get(), {{"Answer", answer.Get()}}, message.Get()), 0);
    EXPECT_FALSE(CacheEntry(session.Get(), key));
    EXPECT_EQ(LoggedErrors().size(), 2u);
    ASSERT_TRUE(PostgresCluster::Instance().Resume());
    EXPECT_EQ(RunComponent(writer.Get(), {{"Answer", answer.Get()}}, message.Get()), 1);
}

// The cached connection keeps the insert prepared: a table made anew under it still takes the rows,
// after a SET of the search path they go where the path now leads, and neither a DISCARD ALL nor a
// DEALLOCATE inside a function breaks it.
TEST_F(PostgresTest, AKeptInsertFollowsTheTableAndTheSearchPathAsTheyAreNow) {
    Exec(connection, "DROP SCHEMA IF EXISTS elsewhere CASCADE");
    Exec(connection, "DROP TABLE IF EXISTS notes");
    Exec(connection, "CREATE TABLE notes(note TEXT)");
    Exec(connection, "CREATE SCHEMA elsewhere");
    Exec(connection, "CREATE TABLE elsewhere.notes(id SERIAL, note TEXT)");
    ComPtr<IKVBProcessor> insert =
        NewDBWriter(connection, "INSERT INTO notes(note) VALUES(?)", "Note=p1", kKVBDBWriterDynamicBinding);
    ComPtr<IKVBProcessor> path = NewDBWriter(connection, "SET search_path TO elsewhere", "");
    EnableCache(insert.Get(), 1, 1);
    EnableCache(path.Get(), 1, 1);
    auto write = [&](const char* value) {
        ComPtr<IDispatchEx> note = Variable(TextValue(value));
        return RunComponent(insert.Get(), {{"Note", note.Get()}}, message.Get());
    };
    EXPECT_EQ(write("a"), 1);
    Exec(connection, "DROP TABLE notes");
    Exec(connection, "CREATE TABLE notes(id SERIAL, extra TEXT DEFAULT 'x', note TEXT)");
    EXPECT_EQ(write("b"), 1);
    EXPECT_EQ(Query(connection, "SELECT note, extra FROM public.notes"), (TableRows{{"b", "x"}}));
    EXPECT_EQ(RunComponent(path.Get(), {}, message.Get()), 1);
    EXPECT_EQ(write("c"), 1);
    EXPECT_EQ(Query(connection, "SELECT note FROM elsewhere.notes"), (TableRows{{"c"}}));
    EXPECT_EQ(Query(connection, "SELECT note FROM public.notes"), (TableRows{{"b"}}));
    // The session drops every prepared statement; the next insert prepares its own again.
    ComPtr<IKVBProcessor> discard = NewDBWriter(connection, "DISCARD ALL", "");
    EnableCache(discard.Get(), 1, 1);
    EXPECT_EQ(RunComponent(discard.Get(), {}, message.Get()), 1);
    EXPECT_EQ(write("d"), 1);
    EXPECT_EQ(Query(connection, "SELECT note FROM public.notes ORDER BY note"), (TableRows{{"b"}, {"d"}}));
    // A function may drop them where no statement text shows it: the kept insert fails, runs once more
    // prepared anew, and no row is lost.
    ComPtr<IKVBProcessor> hidden = NewDBWriter(connection, "DO $$BEGIN EXECUTE 'DEALLOCATE ALL'; END$$", "");
    EnableCache(hidden.Get(), 1, 1);
    EXPECT_EQ(RunComponent(hidden.Get(), {}, message.Get()), 1);
    EXPECT_EQ(write("e"), 1);
    EXPECT_EQ(Query(connection, "SELECT note FROM public.notes ORDER BY note"),
              (TableRows{{"b"}, {"d"}, {"e"}}));
}

// A DEALLOCATE inside a transaction drops the insert the cached connection ran before: the insert runs
// again in the same transaction, and the commit keeps every row.
TEST_F(PostgresTest, AKeptInsertIsPreparedAnewAfterADeallocateInsideATransaction) {
    Exec(connection, "DROP TABLE IF EXISTS notes");
    Exec(connection, "CREATE TABLE notes(note TEXT)");
    ComPtr<IKVBProcessor> insert =
        NewDBWriter(connection, "INSERT INTO notes(note) VALUES(?)", "Note=p1", kKVBDBWriterDynamicBinding);
    EnableCache(insert.Get(), 1, 1);
    auto run = [&](const char* sql) {
        ComPtr<IKVBProcessor> statement = NewDBWriter(connection, sql, "");
        EnableCache(statement.Get(), 1, 1);
        return RunComponent(statement.Get(), {}, message.Get());
    };
    auto write = [&](const char* value) {
        ComPtr<IDispatchEx> note = Variable(TextValue(value));
        return RunComponent(insert.Get(), {{"Note", note.Get()}}, message.Get());
    };
    EXPECT_EQ(write("a"), 1);
    EXPECT_EQ(run("BEGIN"), 1);
    EXPECT_EQ(write("b"), 1);
    EXPECT_EQ(run("DEALLOCATE ALL"), 1);
    EXPECT_EQ(write("c"), 1);
    EXPECT_EQ(run("COMMIT"), 1);
    EXPECT_TRUE(LoggedErrors().empty());
    EXPECT_EQ(Query(connection, "SELECT note FROM notes ORDER BY note"), (TableRows{{"a"}, {"b"}, {"c"}}));
}

// An insert that failed on the cached connection leaves nothing kept: once its table is there it works.
TEST_F(PostgresTest, AnInsertThatFailedIsPreparedAnewOnTheCachedConnection) {
    Exec(connection, "DROP TABLE IF EXISTS later");
    ComPtr<IKVBProcessor> insert =
        NewDBWriter(connection, "INSERT INTO later(note) VALUES(?)", "Note=p1", kKVBDBWriterDynamicBinding);
    EnableCache(insert.Get(), 1, 1);
    ComPtr<IDispatchEx> note = Variable(TextValue("n"));
    EXPECT_EQ(RunComponent(insert.Get(), {{"Note", note.Get()}}, message.Get()), 0);
    ASSERT_TRUE(CacheEntry(session.Get(), KVBFormatCacheKey(connection, "Rowset")));
    Exec(connection, "CREATE TABLE later(note TEXT)");
    EXPECT_EQ(RunComponent(insert.Get(), {{"Note", note.Get()}}, message.Get()), 1);
    EXPECT_EQ(Query(connection, "SELECT note FROM later"), (TableRows{{"n"}}));
}

TEST_F(PostgresTest, TheInsertedKeyIsTheRowsOwnNotTheColumnsMaximum) {
    Exec(connection, "DROP TABLE IF EXISTS tickets");
    Exec(connection, "CREATE TABLE tickets(id SERIAL PRIMARY KEY, subject TEXT)");
    // Another writer's row with a key above the sequence.
    Exec(connection, "INSERT INTO tickets(id, subject) VALUES(1000, 'other')");
    ComPtr<IDispatchEx> id = Variable(TextValue("")), subject = Variable(TextValue("mine"));
    ComPtr<IKVBProcessor> insert = NewDatabaseUpdate(
        connection, "tickets", 1, {{"id", "Autokey", "Id"}, {"subject", "Update", "Subject"}});
    EXPECT_EQ(RunComponent(insert.Get(), {{"Id", id.Get()}, {"Subject", subject.Get()}}), 1);
    EXPECT_EQ(ValueOf(id.Get()), "1");
    EXPECT_EQ(Query(connection, "SELECT subject FROM tickets WHERE id = 1"), (TableRows{{"mine"}}));
}

// A trigger's insert moves the session's last sequence value: the key read back is still the row's.
TEST_F(PostgresTest, TheInsertedKeyIsNotATriggersRow) {
    Exec(connection, "DROP TABLE IF EXISTS orders_audited");
    Exec(connection, "DROP TABLE IF EXISTS audit");
    Exec(connection, "CREATE TABLE audit(id SERIAL PRIMARY KEY, what TEXT)");
    Exec(connection, "SELECT setval('audit_id_seq', 700)");
    Exec(connection, "CREATE TABLE orders_audited(id SERIAL PRIMARY KEY, subject TEXT)");
    Exec(connection, "CREATE OR REPLACE FUNCTION audit_order() RETURNS trigger AS $$ BEGIN "
                     "INSERT INTO audit(what) VALUES(NEW.subject); RETURN NEW; END $$ LANGUAGE plpgsql");
    Exec(connection, "CREATE TRIGGER audited AFTER INSERT ON orders_audited FOR EACH ROW "
                     "EXECUTE FUNCTION audit_order()");
    ComPtr<IDispatchEx> id = Variable(), subject = Variable(TextValue("mine"));
    ComPtr<IKVBProcessor> insert = NewDatabaseUpdate(
        connection, "orders_audited", 1, {{"id", "Autokey", "Id"}, {"subject", "Update", "Subject"}});
    EXPECT_EQ(RunComponent(insert.Get(), {{"Id", id.Get()}, {"Subject", subject.Get()}}), 1);
    EXPECT_EQ(ValueOf(id.Get()), "1");
    EXPECT_EQ(Query(connection, "SELECT CAST(id AS TEXT) FROM audit"), (TableRows{{"701"}}));
}

// 8-bit text a message did not declare is stored as Windows-1252 read as UTF-8, a lone surrogate from a
// script as U+FFFD; a NUL fails the run with a log line instead of cutting the value.
TEST_F(PostgresTest, TextReachesAUtf8DatabaseAsValidUtf8) {
    Exec(connection, "DROP TABLE IF EXISTS notes");
    Exec(connection, "CREATE TABLE notes(id SERIAL PRIMARY KEY, note TEXT)");
    ComPtr<IKVBProcessor> insert =
        NewDatabaseUpdate(connection, "notes", 1, {{"id", "Autokey", "Id"}, {"note", "Update", "Note"}});
    ComPtr<IKVBProcessor> dynamic =
        NewDBWriter(connection, "INSERT INTO notes(note) VALUES(?)", "Note=p1", kKVBDBWriterDynamicBinding);
    ComPtr<IKVBProcessor> placeholder =
        NewDBWriter(connection, "INSERT INTO notes(note) VALUES('<%Note%> !')", "");
    const vlm::Variant values[] = {TextValue("caf\xe9 \x80 5 \xc3\xa9t\xe9 \xff"),
                                   vlm::Variant(std::u16string_view(u"a\xD800"
                                                                    u"b"))};
    for (IKVBProcessor* component : {insert.Get(), dynamic.Get(), placeholder.Get()})
        for (const vlm::Variant& value : values) {
            ComPtr<IDispatchEx> note = Variable(value), id = Variable();
            EXPECT_EQ(RunComponent(component, {{"Note", note.Get()}, {"Id", id.Get()}}), 1);
        }
    EXPECT_EQ(Query(connection, "SELECT note FROM notes ORDER BY id"), (TableRows{{"café € 5 été ÿ"},
                                                                                  {"a\uFFFDb"},
                                                                                  {"café € 5 été ÿ"},
                                                                                  {"a\uFFFDb"},
                                                                                  {"café € 5 été ÿ !"},
                                                                                  {"a\uFFFDb !"}}));
    EXPECT_TRUE(LoggedErrors().empty());
    ComPtr<IDispatchEx> withNul = Variable(TextValue(std::string("before\0after", 12))), id = Variable();
    EXPECT_EQ(RunComponent(insert.Get(), {{"Note", withNul.Get()}, {"Id", id.Get()}}), 0);
    ASSERT_EQ(LoggedErrors().size(), 1u);
    EXPECT_NE(LoggedErrors()[0].find("NUL"), std::string::npos) << LoggedErrors()[0];
    EXPECT_EQ(Query(connection, "SELECT CAST(count(*) AS TEXT) FROM notes"), (TableRows{{"6"}}));
}

// Result columns that are not text reach their variables as the driver writes them; a bytea column cannot
// be read as text: its variable is emptied and the run fails with a log line naming it. A uuid reads as
// the server writes it, in lower case; a timestamptz comes from the driver as the wall time of the
// session's time zone without its offset, which the server's own text, CAST to TEXT, keeps.
TEST_F(PostgresTest, NumbersDatesAndTimesReachTheVariablesAsText) {
    std::string utc = connection;
    utc.insert(utc.size() - 1, ";ConnSettings=SET TimeZone TO 'UTC'");
    Exec(connection, "DROP TABLE IF EXISTS kinds");
    Exec(connection, "CREATE TABLE kinds(i INTEGER, big BIGINT, r REAL, b BOOLEAN, d DATE, t TIMESTAMP, "
                     "n NUMERIC(10,2), data BYTEA, tz TIMESTAMPTZ, u UUID, f BOOLEAN, m NUMERIC)");
    Exec(connection, "INSERT INTO kinds VALUES(7, 9000000000, 4.5, true, '2026-12-15', "
                     "'2026-12-15 09:30:00', 12.5, '\\x00ff', '2026-12-15 10:30:00+02', "
                     "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11', false, -0.000001)");
    const struct {
        std::string select, value;
    } cases[] = {
        {"SELECT count(*) AS v FROM kinds", "1"},
        {"SELECT i AS v FROM kinds", "7"},
        {"SELECT big AS v FROM kinds", "9000000000"},
        {"SELECT r AS v FROM kinds", "4.5"},
        {"SELECT b AS v FROM kinds", "1"},
        {"SELECT f AS v FROM kinds", "0"},
        {"SELECT d AS v FROM kinds", "2026-12-15"},
        {"SELECT t AS v FROM kinds", "2026-12-15 09:30:00"},
        {"SELECT CAST('2026-12-15 09:30:00.25' AS TIMESTAMP) AS v", "2026-12-15 09:30:00.25"},
        {"SELECT n AS v FROM kinds", "12.50"},
        {"SELECT m AS v FROM kinds", "-0.000001"},
        {"SELECT u AS v FROM kinds", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {"SELECT CAST(NULL AS UUID) AS v", ""},
        {"SELECT tz AS v FROM kinds", "2026-12-15 08:30:00"},
        {"SELECT CAST(tz AS TEXT) AS v FROM kinds", "2026-12-15 08:30:00+00"},
        {"SELECT CAST('08:30:00+02' AS TIMETZ) AS v", "08:30:00+02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        ComPtr<IDispatchEx> value = Variable(TextValue("old"));
        ComPtr<IKVBProcessor> writer = NewDBWriter(utc, c.select, "Value=v");
        EXPECT_EQ(RunComponent(writer.Get(), {{"Value", value.Get()}}), 1);
        EXPECT_EQ(ValueOf(value.Get()), c.value);
    }
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});

    ComPtr<IDispatchEx> data = Variable(TextValue("an earlier message's")), i = Variable(TextValue("old"));
    ComPtr<IKVBProcessor> writer = NewDBWriter(connection, "SELECT data, i FROM kinds", "Data=data\nI=i");
    EXPECT_EQ(RunComponent(writer.Get(), {{"Data", data.Get()}, {"I", i.Get()}}), 0);
    EXPECT_EQ(ValueOf(data.Get()), "");
    EXPECT_EQ(ValueOf(i.Get()), "7");
    ASSERT_EQ(LoggedErrors().size(), 1u);
    EXPECT_EQ(LoggedErrors()[0].rfind("Database Access: The value of column data (type ", 0), 0u)
        << LoggedErrors()[0];
}

// Statements parted by ";" run in turn, each "?" with the line of its place; a failed one ends the run
// with those before it done.
TEST_F(PostgresTest, StatementsPartedBySemicolonsRunInTurn) {
    Exec(connection, "DROP TABLE IF EXISTS notes");
    Exec(connection, "CREATE TABLE notes(id SERIAL PRIMARY KEY, note TEXT)");
    ComPtr<IDispatchEx> first = Variable(TextValue("one; DROP TABLE notes")),
                        second = Variable(TextValue("two")), count = Variable();
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection,
                    "INSERT INTO notes(note) VALUES(?);\rINSERT INTO notes(note) VALUES(? || '<%First%>');\r"
                    "SELECT CAST(count(*) AS TEXT) AS n FROM notes",
                    "First=p1\nSecond=p2\nCount=n", kKVBDBWriterDynamicBinding);
    EXPECT_EQ(RunComponent(writer.Get(),
                           {{"First", first.Get()}, {"Second", second.Get()}, {"Count", count.Get()}}),
              1);
    EXPECT_EQ(ValueOf(count.Get()), "2");
    ComPtr<IKVBProcessor> failing = NewDBWriter(
        connection, "DELETE FROM notes WHERE id = 1; INSERT INTO nosuch VALUES(1); DELETE FROM notes", "");
    EXPECT_EQ(RunComponent(failing.Get(), {}), 0);
    ASSERT_EQ(LoggedErrors().size(), 1u);
    EXPECT_NE(LoggedErrors()[0].find("nosuch"), std::string::npos) << LoggedErrors()[0];
    EXPECT_EQ(Query(connection, "SELECT note FROM notes ORDER BY id"),
              (TableRows{{"twoone; DROP TABLE notes"}}));
}

TEST_F(PostgresTest, ASealedPasswordLogsIn) {
    ComPtr<IKVBProcessor> writer = NewDBWriter("", "SELECT CAST(current_user AS TEXT) AS who", "Who=who");
    ComPtr<IKVBDatasourceSupport> source;
    ASSERT_EQ(QueryInterfaceTo(writer.Get(), source), S_OK);
    ASSERT_EQ(source->put_DataSourceString(Text(connection).Get()), S_OK);
    const std::string stored =
        KVBDescriptorText(DescriptorOf(writer.Get()).Get(), &IKVBComponent::get_String);
    EXPECT_EQ(stored.find(kPostgresPassword), std::string::npos) << stored;
    ComPtr<IDispatchEx> who = Variable();
    EXPECT_EQ(RunComponent(writer.Get(), {{"Who", who.Get()}}), 1);
    EXPECT_EQ(ValueOf(who.Get()), "vlm");
}

} // namespace postgres_test
