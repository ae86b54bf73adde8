// Database Access against SQLite: its fragment, placeholders and parameters, the first row into the
// variables, the trace, the cache and its failures.
#include "database/tests/DatabaseTestSupport.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/registration/Settings.h"
#include "framework/tests/RegistryValues.h"
#include "platform/win32/FailureTally.h"

namespace db_writer_test {

// GoogleTest builds a new fixture object for each test, so the constructor's CREATE TABLE runs
// before every test body. It has no IF NOT EXISTS and therefore relies on shop.db under home not
// holding the table yet. The tests configure a component on this connection string, run it, and
// then check the database, the variables, the log or the cache.
class DBWriterTest : public DatabaseFixture {
protected:
    DBWriterTest() {
        connection = SqliteConnection(home.Path() + "/shop.db");
        // In SQLite an INTEGER PRIMARY KEY left out of an insert gets the next row id, so ORDER BY
        // id in the tests below gives the order of insertion. The TEXT affinity of number lets an
        // unquoted 1 in a WHERE clause match the stored text '1'.
        Exec(connection, "CREATE TABLE orders(id INTEGER PRIMARY KEY, number TEXT, sender TEXT, note TEXT)");
    }
    std::string connection;
};

TEST_F(DBWriterTest, DescriptorAndFragment) {
    // Placeholders stand in three places here: the connection string (Extra), the statement (Code)
    // and the right side of a line (Col). The lines also cover blanks around a name, a line
    // without a name and a line without a column.
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection + ";<%Extra%>", "SELECT <%Code%>", " id = 1 \nname=<%Col%>\n=x\ny=\n");
    ComPtr<IKVBComponent> descriptor = DescriptorOf(writer.Get());
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Database Access");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "DatabaseAccess");
    EnableCache(writer.Get(), 1, 0);
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(writer.Get(), ui), S_OK);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    // Each name appears once as an AddVariable call and once as a declared object: first the
    // placeholders, then the left sides of the lines. Blanks around "id" are gone, and "y", which
    // has no right side, gets no script although it is counted further down. Message is set before
    // Execute, so a run could reach the message's cache.
    const std::vector<std::string> expected = {"Code|DatabaseAccess1.AddVariable(\"Code\",Code);",
                                               "Variable|Code new Object",
                                               "Code|DatabaseAccess1.AddVariable(\"Col\",Col);",
                                               "Variable|Col new Object",
                                               "Code|DatabaseAccess1.AddVariable(\"Extra\",Extra);",
                                               "Variable|Extra new Object",
                                               "Code|DatabaseAccess1.AddVariable(\"id\",id);",
                                               "Variable|id new Object",
                                               "Code|DatabaseAccess1.AddVariable(\"name\",name);",
                                               "Variable|name new Object",
                                               "Code|DatabaseAccess1.Message = message;",
                                               "Code|DatabaseAccess1.Execute();",
                                               "Item|DatabaseAccess1|6"};
    EXPECT_EQ(engine->calls, expected);
    ComPtr<IKVBVariableSupport> support;
    ASSERT_EQ(QueryInterfaceTo(writer.Get(), support), S_OK);
    LONG count = 0;
    support->GetVariableCount(&count);
    EXPECT_EQ(count, 3); // " id ", "name" and "y": the line "=x" names nothing
}

// The two ways to name a column are both used: "Who=sender" goes by name and "Second=2" by
// position, counted from 1, so it takes number and yields "A-1". Both rows match the WHERE clause;
// ORDER BY id puts ann first, and bob's row must not overwrite it.
TEST_F(DBWriterTest, PlaceholdersAndTheFirstRowReachTheVariables) {
    Exec(connection, "INSERT INTO orders(number, sender) VALUES('A-1', 'ann@example.org')");
    Exec(connection, "INSERT INTO orders(number, sender) VALUES('A-1', 'bob@example.org')");
    ComPtr<IDispatchEx> number = Variable(TextValue("A-1")), who = Variable(TextValue("old")),
                        second = Variable(TextValue("old"));
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection, "SELECT sender, number FROM orders WHERE number = '<%Number%>' ORDER BY id",
                    "Who=sender\nSecond=2\n");
    EXPECT_EQ(
        RunComponent(writer.Get(), {{"Number", number.Get()}, {"Who", who.Get()}, {"Second", second.Get()}}),
        1);
    EXPECT_EQ(ValueOf(who.Get()), "ann@example.org");
    EXPECT_EQ(ValueOf(second.Get()), "A-1");

    // No row: every variable of the lines becomes empty, and the run succeeds.
    PutVariableValueEx(number.Get(), TextValue("none").Get());
    EXPECT_EQ(
        RunComponent(writer.Get(), {{"Number", number.Get()}, {"Who", who.Get()}, {"Second", second.Get()}}),
        1);
    EXPECT_EQ(ValueOf(who.Get()), "");
    EXPECT_EQ(ValueOf(second.Get()), "");
}

TEST_F(DBWriterTest, DynamicBindingPassesValuesAsParameters) {
    // The long text checks that a value far larger than a usual column buffer arrives whole, since
    // it is compared in full after the run.
    const std::string longText(300000, 'z');
    // The first value holds a quote and a semicolon, which would break or extend the statement if
    // it were pasted into the text. As a parameter it is stored character for character, as is the
    // text outside ASCII.
    ComPtr<IDispatchEx> number = Variable(TextValue("O'Brien; DROP TABLE orders")),
                        sender = Variable(TextValue("Zoë 日本")), note = Variable(TextValue(longText)),
                        empty = Variable(TextValue(""));
    // With dynamic binding the lines feed the "?" markers in order: number, sender, note and then
    // empty for id. The order of the lines must follow the column list of the INSERT, not the
    // order of the columns in the table.
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection, "INSERT INTO orders(number, sender, note, id) VALUES(?, ?, ?, ?)",
                    "number=p1\nsender=p2\nnote=p3\nempty=p4\n", kKVBDBWriterDynamicBinding);
    EXPECT_EQ(RunComponent(writer.Get(), {{"number", number.Get()},
                                          {"sender", sender.Get()},
                                          {"note", note.Get()},
                                          {"empty", empty.Get()}}),
              1);
    const TableRows rows = Query(connection, "SELECT number, sender, note, CAST(id AS TEXT) FROM orders");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "O'Brien; DROP TABLE orders");
    EXPECT_EQ(rows[0][1], "Zoë 日本");
    EXPECT_EQ(rows[0][2], longText);
    EXPECT_EQ(rows[0][3], "1"); // NULL for an INTEGER PRIMARY KEY: SQLite gives the next row id

    // A value that is not text fails the run with a log line; nothing is written.
    ComPtr<IDispatchEx> numeric = Variable(vlm::Variant(LONG{7}));
    EXPECT_EQ(RunComponent(writer.Get(), {{"number", numeric.Get()},
                                          {"sender", sender.Get()},
                                          {"note", note.Get()},
                                          {"empty", empty.Get()}}),
              0);
    EXPECT_EQ(LoggedErrors(),
              (std::vector<std::string>{
                  "Database Access: Invalid variable type for DatabaseAccess: the variable number "
                  "holds no text"}));
    EXPECT_EQ(Query(connection, "SELECT count(*) FROM orders").size(), 1u);
}

TEST_F(DBWriterTest, PlaceholderValuesCannotChangeTheStatement) {
    Exec(connection, "INSERT INTO orders(number, sender) VALUES('1', 'keep')");
    Exec(connection, "INSERT INTO orders(number, sender) VALUES('2', 'keep')");
    ComPtr<IDispatchEx> who = Variable(), number = Variable();
    // The statement has one placeholder inside a quoted literal and one outside, because the two
    // are treated differently: the first may hold any text, the second is checked for its form.
    ComPtr<IKVBProcessor> update =
        NewDBWriter(connection, "UPDATE orders SET sender = '<%Who%>' WHERE number = <%Number%>", "");
    // Inside the literal the quotes are doubled once, whatever the doubling flag says.
    for (const LONG flags : {0, int{kKVBDBWriterDoubleQuotes}}) {
        ComPtr<IKVBComponent> descriptor = DescriptorOf(update.Get());
        descriptor->put_Flags(flags);
        // Pasted in as it stands, this value would close the literal and add a second assignment,
        // giving SET sender = 'x', number = '9'. The query below shows that row 1 keeps number 1
        // and that sender holds the whole text with single quotes undoubled.
        PutVariableValueEx(who.Get(), TextValue("x', number = '9").Get());
        PutVariableValueEx(number.Get(), TextValue("1").Get());
        EXPECT_EQ(RunComponent(update.Get(), {{"Who", who.Get()}, {"Number", number.Get()}}), 1);
        EXPECT_EQ(Query(connection, "SELECT number, sender FROM orders ORDER BY id"),
                  (TableRows{{"1", "x', number = '9"}, {"2", "keep"}}));
    }
    // Outside a literal only a plain number or name is taken.
    PutVariableValueEx(number.Get(), TextValue("1 OR 1=1").Get());
    EXPECT_EQ(RunComponent(update.Get(), {{"Who", who.Get()}, {"Number", number.Get()}}), 0);
    // Had "1 OR 1=1" been taken into the text, the condition would have matched both rows and
    // overwritten this one. Its sender is still "keep", so the refusal came before the update ran.
    EXPECT_EQ(Query(connection, "SELECT sender FROM orders WHERE number = '2'"), (TableRows{{"keep"}}));
    ASSERT_EQ(LoggedErrors().size(), 1u);
    EXPECT_NE(LoggedErrors()[0].find("<%Number%> stands outside a quoted literal"), std::string::npos);
}

// Lines past the statement's markers are outputs only; markers past the lines are NULL. A variable no parser
// filled binds as an empty one does.
TEST_F(DBWriterTest, DynamicBindingFillsTheMarkersTheLinesReach) {
    // The last two fields are the row expected after the run. std::nullopt stands for NULL, which
    // the comparison keeps apart from an empty string.
    struct Case {
        std::string sql, lines;
        std::optional<std::string> number, sender;
    };
    // In the first case C is the third line but there are two markers, so it binds nothing. In the
    // last case the literal's placeholder gets "c" by its name and uses up no line, so the one
    // marker still takes the first line, A.
    const Case cases[] = {
        {"INSERT INTO orders(number, sender) VALUES(?, ?)", "A=p1\nB=p2\nC=p3", "a", "b"},
        {"INSERT INTO orders(number, sender) VALUES(?, ?)", "A=p1", "a", std::nullopt},
        {"INSERT INTO orders(number, sender) VALUES(?, ?)", "A=p1\nUnfilled=p2", "a", std::nullopt},
        {"INSERT INTO orders(sender, number) VALUES('<%C%>', ?)", "A=p1", "a", "c"},
    };
    for (const Case& c : cases) {
        // The check compares the whole table with one row, so the row of the case before has to go
        // first.
        Exec(connection, "DELETE FROM orders");
        ComPtr<IDispatchEx> a = Variable(TextValue("a")), b = Variable(TextValue("b")),
                            third = Variable(TextValue("c")), unfilled = Variable();
        ComPtr<IKVBProcessor> writer = NewDBWriter(connection, c.sql, c.lines, kKVBDBWriterDynamicBinding);
        EXPECT_EQ(
            RunComponent(writer.Get(),
                         {{"A", a.Get()}, {"B", b.Get()}, {"C", third.Get()}, {"Unfilled", unfilled.Get()}}),
            1)
            << c.lines;
        EXPECT_EQ(Query(connection, "SELECT number, sender FROM orders"), (TableRows{{c.number, c.sender}}))
            << c.sql << " " << c.lines;
    }
    // The log is not cleared between the cases, so this one check covers all of them: neither a
    // surplus line nor a marker without a line is reported as an error.
    EXPECT_TRUE(LoggedErrors().empty());
}

// The values of one run are the run's own: quotes doubled for one run are not doubled again by the next.
TEST_F(DBWriterTest, ValuesAreTheSameOnEveryRun) {
    ComPtr<IDispatchEx> who = Variable(TextValue("O'Brien"));
    // The doubling flag is set and the same component runs twice without being configured again.
    // If the doubled text were written back to the stored value, the second row would read
    // O''Brien.
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection, "INSERT INTO orders(sender) VALUES('<%Who%>')", "", kKVBDBWriterDoubleQuotes);
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(RunComponent(writer.Get(), {{"Who", who.Get()}}), 1);
    EXPECT_EQ(Query(connection, "SELECT sender FROM orders"), (TableRows{{"O'Brien"}, {"O'Brien"}}));
}

// Every run runs the statement text as it is then, with the values of the run, also after runs of another
// text without placeholders.
TEST_F(DBWriterTest, EveryRunRunsTheStatementAsItIsThen) {
    struct Step {
        std::string sql, value;
        LONG result;
    };
    // The steps go from fixed text to a repeat, another fixed text, placeholders with two values,
    // and a literal that is not closed. That one fails with 0, and the step after it shows that
    // the failure does not stick to the component. Seven steps therefore leave six rows.
    const Step steps[] = {
        {"INSERT INTO orders(number) VALUES('A')", "", 1},
        {"INSERT INTO orders(number) VALUES('A')", "", 1},
        {"INSERT INTO orders(number) VALUES('B')", "", 1},
        {"INSERT INTO orders(number) VALUES('<%N%>')", "C", 1},
        {"INSERT INTO orders(number) VALUES('<%N%>')", "D", 1},
        {"INSERT INTO orders(number) VALUES('E", "", 0},
        {"INSERT INTO orders(number) VALUES('B')", "", 1},
    };
    // One component serves all steps and its statement text is replaced in place. A new component
    // per step would hide anything left over from the step before.
    ComPtr<IKVBProcessor> writer = NewDBWriter(connection, "", "");
    for (const Step& step : steps) {
        PutCustom(DescriptorOf(writer.Get()).Get(), "SQLString", step.sql);
        // The variable N is handed over on every step, also where the text has no placeholder for
        // it. Such a variable must do no harm to the run.
        ComPtr<IDispatchEx> n = Variable(TextValue(step.value));
        EXPECT_EQ(RunComponent(writer.Get(), {{"N", n.Get()}}), step.result) << step.sql;
    }
    EXPECT_EQ(Query(connection, "SELECT number FROM orders ORDER BY id"),
              (TableRows{{"A"}, {"A"}, {"B"}, {"C"}, {"D"}, {"B"}}));
}

// A first row that cannot be read fails the run with the provider's text: its variables would keep
// another message's values.
TEST_F(DBWriterTest, AFirstRowThatCannotBeReadFailsTheRun) {
    // The expression yields the smallest 64-bit integer, whose absolute value does not fit into 64
    // bits. SQLite notices this when it computes the row, so the statement itself is valid and the
    // failure comes with fetching the first row.
    ComPtr<IDispatchEx> out = Variable(TextValue("old"));
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection, "SELECT abs(-9223372036854775807 - 1) AS n", "Out=n");
    EXPECT_EQ(RunComponent(writer.Get(), {{"Out", out.Get()}}), 0);
    ASSERT_EQ(LoggedErrors().size(), 1u);
    EXPECT_NE(LoggedErrors()[0].find("integer overflow"), std::string::npos) << LoggedErrors()[0];
}

// Result columns that are not text reach their variables as the driver writes them. One that cannot be
// read as text empties its variable, never keeping an earlier message's value, and fails the run with a log
// line naming it; the other columns are still copied.
TEST_F(DBWriterTest, NumbersDatesAndTimesReachTheVariablesAsText) {
    Exec(connection,
         "CREATE TABLE kinds(i INTEGER, r REAL, b BOOLEAN, d DATE, t TIMESTAMP, n NUMERIC(10,2), data BLOB)");
    Exec(connection,
         "INSERT INTO kinds VALUES(7, 4.5, 1, '2026-12-15', '2026-12-15 09:30:00', 12.5, x'00ff')");
    Exec(connection, "INSERT INTO orders(number) VALUES('A'), ('B'), ('C')");
    // The cases cover expressions without a declared type, such as count(*), and columns with one.
    // SQLite has no storage class for dates or booleans: the dates stay the text that was inserted
    // and the boolean is the integer 1, which is why "1" and not "True" is expected.
    const struct {
        std::string select, value;
    } cases[] = {
        {"SELECT count(*) AS v FROM orders", "3"},
        {"SELECT max(id) AS v FROM orders", "3"},
        {"SELECT i AS v FROM kinds", "7"},
        {"SELECT r AS v FROM kinds", "4.5"},
        {"SELECT b AS v FROM kinds", "1"},
        {"SELECT d AS v FROM kinds", "2026-12-15"},
        {"SELECT t AS v FROM kinds", "2026-12-15 09:30:00"},
        {"SELECT n AS v FROM kinds", "12.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        // The tally may already hold failures from earlier runs, so the test compares it with its
        // value just before the run and not with zero.
        const std::uint64_t failures = vlm::ComponentFailureCount();
        // The variable starts as "old", so a run that reports success without copying the column
        // would be seen in the next check.
        ComPtr<IDispatchEx> value = Variable(TextValue("old"));
        ComPtr<IKVBProcessor> writer = NewDBWriter(connection, c.select, "Value=v");
        EXPECT_EQ(RunComponent(writer.Get(), {{"Value", value.Get()}}), 1);
        EXPECT_EQ(ValueOf(value.Get()), c.value);
        EXPECT_EQ(vlm::ComponentFailureCount(), failures);
    }
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{});

    const std::uint64_t failures = vlm::ComponentFailureCount();
    ComPtr<IDispatchEx> data = Variable(TextValue("an earlier message's")), i = Variable(TextValue("old"));
    // The column that cannot be read stands first and the readable one second. That i still ends
    // up as "7" shows that the copying goes on past the bad column, although the run as a whole
    // returns 0.
    ComPtr<IKVBProcessor> writer = NewDBWriter(connection, "SELECT data, i FROM kinds", "Data=data\nI=i");
    EXPECT_EQ(RunComponent(writer.Get(), {{"Data", data.Get()}, {"I", i.Get()}}), 0);
    // One bad column raises the tally by exactly one and, as checked below, writes one log line.
    EXPECT_EQ(vlm::ComponentFailureCount(), failures + 1);
    EXPECT_EQ(ValueOf(data.Get()), "");
    EXPECT_EQ(ValueOf(i.Get()), "7");
    EXPECT_EQ(LoggedErrors(), std::vector<std::string>{"Database Access: The value of column data (type 128) "
                                                       "cannot be read as text: Data is emptied"});
}

// Texts that would run nothing, or a value that would lift a limit: refused before anything runs, logged
// and counted as the component's failure.
TEST_F(DBWriterTest, RefusedStatementsRunNothingAndCountAsFailures) {
    Exec(connection, "INSERT INTO orders(number) VALUES('A'), ('B')");
    // In the fifth case the placeholder is the whole statement and its value is empty, so nothing
    // is left to run. In the last two the value is -1: SQLite reads a negative LIMIT as no limit
    // at all, so the query would return more rows than its text suggests.
    const struct {
        std::string sql, value, logged;
    } cases[] = {
        {"", "", "has nothing to run"},
        {" \r\n", "", "has nothing to run"},
        {"-- DELETE FROM orders", "", "has nothing to run"},
        {"/* DELETE FROM orders */;", "", "has nothing to run"},
        {"<%N%>", "", "has nothing to run"},
        {"SELECT number FROM orders ORDER BY id LIMIT <%N%>", "-1", "stands in a LIMIT or OFFSET clause"},
        {"SELECT number FROM orders ORDER BY id LIMIT 1 OFFSET <%N%>", "-1", "stands in a LIMIT or OFFSET"},
    };
    for (const auto& c : cases) {
        // The log keeps its entries over the loop. Without this, the check for exactly one error
        // would fail from the second case on.
        logger->entries.clear();
        const std::uint64_t failures = vlm::ComponentFailureCount();
        ComPtr<IDispatchEx> n = Variable(TextValue(c.value)), out = Variable(TextValue("unset"));
        ComPtr<IKVBProcessor> writer = NewDBWriter(connection, c.sql, "Out=number");
        EXPECT_EQ(RunComponent(writer.Get(), {{"N", n.Get()}, {"Out", out.Get()}}), 0) << c.sql;
        EXPECT_EQ(vlm::ComponentFailureCount(), failures + 1) << c.sql;
        ASSERT_EQ(LoggedErrors().size(), 1u) << c.sql;
        EXPECT_NE(LoggedErrors()[0].find(c.logged), std::string::npos) << LoggedErrors()[0];
        // A refused run leaves the output as it was. This differs from a query that runs and finds
        // no row, which empties its variables and succeeds.
        EXPECT_EQ(ValueOf(out.Get()), "unset") << c.sql;
    }
    // The counterpart to the refusals: the same LIMIT clause takes a plain 1, and the first of the
    // two rows reaches the variable.
    ComPtr<IDispatchEx> n = Variable(TextValue("1")), out = Variable();
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection, "SELECT number FROM orders ORDER BY id LIMIT <%N%>", "Out=number");
    EXPECT_EQ(RunComponent(writer.Get(), {{"N", n.Get()}, {"Out", out.Get()}}), 1);
    EXPECT_EQ(ValueOf(out.Get()), "A");
}

// Statements parted by ";" run in turn on the one connection: each "?" takes the line of its place
// across the text, a literal's placeholder stays a bound value whatever it holds, and the row of the
// statement that returns one reaches the variables. Run again on the cached session, each statement's
// command serves its own text.
TEST_F(DBWriterTest, StatementsPartedBySemicolonsRunInTurnWithTheirOwnValues) {
    Exec(connection, "INSERT INTO orders(number, note) VALUES('A', 'old')");
    // The values carry semicolons, a quote and a comment sign. A text cut at every ";" after the
    // values were filled in would run the DELETE; here the cutting must depend on the statement
    // text alone.
    ComPtr<IDispatchEx> first = Variable(TextValue("seen; DELETE FROM orders")),
                        second = Variable(TextValue("2nd")),
                        number = Variable(TextValue("B'); DELETE FROM orders; --")), count = Variable();
    // First feeds the marker in the UPDATE and Second the one in the INSERT, so the count of
    // markers goes on from one statement to the next. Count matches the column n of the SELECT.
    // The SQL comment after the second ";" belongs to no value and must not disturb the third
    // statement.
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection,
                    "UPDATE orders SET note = ? WHERE number = 'A';\r\n"
                    "INSERT INTO orders(number, note) VALUES('<%Number%>', ?); -- the new order\r\n"
                    "SELECT CAST(count(*) AS TEXT) AS n FROM orders;",
                    "First=p1\nSecond=p2\nCount=n", kKVBDBWriterDynamicBinding);
    // Caching is on so that the second run finds the session of the first. The same message is
    // passed to both runs for that reason.
    EnableCache(writer.Get(), 1, 1);
    const Variables variables = {
        {"First", first.Get()}, {"Second", second.Get()}, {"Number", number.Get()}, {"Count", count.Get()}};
    EXPECT_EQ(RunComponent(writer.Get(), variables, message.Get()), 1);
    // The table held one row and the run's own INSERT added one, so the SELECT counts 2. It sees
    // the insert because it runs after it; the second run adds another row and counts 3.
    EXPECT_EQ(ValueOf(count.Get()), "2");
    EXPECT_EQ(RunComponent(writer.Get(), variables, message.Get()), 1);
    EXPECT_EQ(ValueOf(count.Get()), "3");
    EXPECT_EQ(Query(connection, "SELECT number, note FROM orders ORDER BY id"),
              (TableRows{{"A", "seen; DELETE FROM orders"},
                         {"B'); DELETE FROM orders; --", "2nd"},
                         {"B'); DELETE FROM orders; --", "2nd"}}));

    // A failed statement ends the run: those before it stay done, those after it do not run.
    ComPtr<IKVBProcessor> failing = NewDBWriter(
        connection, "DELETE FROM orders WHERE number = 'A'; INSERT INTO nosuch VALUES(1); DELETE FROM orders",
        "");
    EXPECT_EQ(RunComponent(failing.Get(), {}), 0);
    ASSERT_EQ(LoggedErrors().size(), 1u);
    EXPECT_NE(LoggedErrors()[0].find("no such table: nosuch"), std::string::npos) << LoggedErrors()[0];
    EXPECT_EQ(Query(connection, "SELECT number FROM orders ORDER BY id"),
              (TableRows{{"B'); DELETE FROM orders; --"}, {"B'); DELETE FROM orders; --"}}));
}

// The failure of a text of several statements names the one it stopped in: its number and its start,
// blanks run together, cut after a whole character.
TEST_F(DBWriterTest, AFailureNamesTheStatementItStoppedIn) {
    // The start of the statement takes 27 bytes and the x's 32, so the two bytes of "é" are bytes
    // 60 and 61. The expected text keeps 61 bytes, which ends just after that character; a cut one
    // byte earlier would leave half of it in the log.
    const std::string longValues = "INSERT INTO nosuch VALUES('" + std::string(32, 'x') + "\xC3\xA9" + "')";
    const struct {
        std::string sql;
        std::string line; // "" when the failure names no statement
    } cases[] = {
        {"SELECT 1;\r\n  INSERT   INTO nosuch\r\n\tVALUES(1) ;",
         "Failed statement: 2 of 2, INSERT INTO nosuch VALUES(1)\n"},
        {"SELECT 1; " + longValues, "Failed statement: 2 of 2, " + longValues.substr(0, 61) + "...\n"},
        {"INSERT INTO nosuch VALUES(1)", ""},
    };
    for (const auto& c : cases) {
        logger->entries.clear();
        ComPtr<IKVBProcessor> writer = NewDBWriter(connection, c.sql, "");
        EXPECT_EQ(RunComponent(writer.Get(), {}), 0) << c.sql;
        ASSERT_EQ(LoggedErrors().size(), 1u) << c.sql;
        const std::string logged = LoggedErrors()[0];
        EXPECT_NE(logged.find("no such table: nosuch"), std::string::npos) << logged;
        const std::size_t at = logged.find("Failed statement");
        // When the label is missing the text to compare becomes empty, which matches the "" of the
        // case. When it is there, everything up to the end of the entry is compared, so the
        // statement line must also be the last one logged.
        EXPECT_EQ(at == std::string::npos ? std::string() : logged.substr(at), c.line) << logged;
    }
}

// A lone surrogate from a script has no UTF-8 form: each component stores U+FFFD in its place, whether
// the value goes through a literal's placeholder, a marker or a field.
TEST_F(DBWriterTest, ALoneSurrogateIsStoredAsTheReplacementCharacter) {
    // The literal is written in two pieces because "b" is a hexadecimal digit: directly after
    // \xD800 it would be read as part of the escape. Joined, the value is "a", the lone surrogate
    // and "b".
    ComPtr<IDispatchEx> value = Variable(vlm::Variant(std::u16string_view(u"a\xD800"
                                                                          u"b"))),
                        kind = Variable(TextValue("field")), id = Variable(), hex = Variable();
    // One set of variables serves all three components. Kind is used by the table update alone, to
    // write "field" into number and so mark its row like the other two.
    const Variables variables = {{"V", value.Get()}, {"Kind", kind.Get()}, {"Id", id.Get()}};
    ComPtr<IKVBProcessor> literal =
        NewDBWriter(connection, "INSERT INTO orders(number, note) VALUES('literal', '<%V%>')", "");
    ComPtr<IKVBProcessor> marker =
        NewDBWriter(connection, "INSERT INTO orders(number, note) VALUES('marker', ?)", "V=p1",
                    kKVBDBWriterDynamicBinding);
    ComPtr<IKVBProcessor> field =
        NewDatabaseUpdate(connection, "orders", 1,
                          {{"id", "Autokey", "Id"}, {"number", "Update", "Kind"}, {"note", "Update", "V"}});
    for (IKVBProcessor* component : {literal.Get(), marker.Get(), field.Get()})
        EXPECT_EQ(RunComponent(component, variables), 1);
    // The stored bytes are compared as hex, so no conversion on the way back can hide a
    // difference: 61 is "a", EFBFBD is U+FFFD in UTF-8 and 62 is "b".
    EXPECT_EQ(Query(connection, "SELECT number, hex(note) FROM orders ORDER BY id"),
              (TableRows{{"literal", "61EFBFBD62"}, {"marker", "61EFBFBD62"}, {"field", "61EFBFBD62"}}));

    // The iterator stores nothing, so its placeholder is checked by letting SQLite return the hex
    // form of the value it received. The query gives one row, hence one pass.
    ComPtr<IKVBIterator> iterator = NewIterator(connection, "SELECT hex('<%V%>')", "Hex");
    Prepare(iterator.Get(), {{"Hex", hex.Get()}, {"V", value.Get()}});
    EXPECT_EQ(Passes(iterator.Get(), hex.Get(), nullptr, {hex.Get()}),
              (std::vector<std::string>{"61EFBFBD62"}));
}

// The two ways the README gives to speed up SQLite inserts: the driver's SyncPragma, and one transaction
// on the cached connection for the inserts of a message.
TEST_F(DBWriterTest, InsertsRunWithoutSyncOrInsideOneTransaction) {
    std::string unsynced = connection;
    // The keyword goes in front of the string's last character. This needs that character to be
    // the quote closing Extended Properties, as in the strings written out further down; behind
    // the quote it would no longer be among the driver's own keywords.
    unsynced.insert(unsynced.size() - 1, ";SyncPragma=OFF");
    ComPtr<IKVBProcessor> quick = NewDBWriter(unsynced, "INSERT INTO orders(number) VALUES('0')", "");
    EXPECT_EQ(RunComponent(quick.Get(), {}), 1);
    Exec(connection, "DELETE FROM orders");

    // Each statement is run by a component of its own. BEGIN and COMMIT take effect for the
    // inserts only when all four share a connection, which they do through the cache of the one
    // message.
    const std::vector<std::string> statements = {"BEGIN", "INSERT INTO orders(number) VALUES('1')",
                                                 "INSERT INTO orders(number) VALUES('2')", "COMMIT"};
    for (const std::string& sql : statements) {
        ComPtr<IKVBProcessor> writer = NewDBWriter(connection, sql, "");
        EnableCache(writer.Get(), 1, 0);
        EXPECT_EQ(RunComponent(writer.Get(), {}, message.Get()), 1) << sql;
        // Until COMMIT the rows are visible only on the connection that wrote them, so this query
        // must find the table empty. If the components used separate connections, the row '1'
        // would be there right after the second statement.
        if (sql != "COMMIT") {
            EXPECT_TRUE(Query(connection, "SELECT number FROM orders").empty()) << sql;
        }
    }
    EXPECT_EQ(Query(connection, "SELECT number FROM orders ORDER BY id"), (TableRows{{"1"}, {"2"}}));
}

// The class adds nothing to its base; it gives the inherited checks a suite name in this file, as
// TEST_F needs a fixture class.
class DBWriterShapes : public StatementShapeRunner {};

TEST_F(DBWriterShapes, ValuesStayInTheirPlaces) {
    CheckStatementShapes(SqliteConnection(home.Path() + "/shapes.db"));
}

// The variable holds a file path followed by ";Timeout=1". Put into the connection string
// unchecked, the part after the semicolon would become a second driver setting.
TEST_F(DBWriterTest, ConnectionPlaceholdersCannotAddKeywords) {
    ComPtr<IDispatchEx> file = Variable(TextValue(home.Path() + "/other.db;Timeout=1"));
    ComPtr<IKVBProcessor> writer =
        NewDBWriter("Provider=MSDASQL;Extended Properties=\"DRIVER=" + std::string(kSqliteDriverPath) +
                        ";Database=<%File%>\"",
                    "SELECT 1", "");
    EXPECT_EQ(RunComponent(writer.Get(), {{"File", file.Get()}}), 0);
    ASSERT_EQ(LoggedErrors().size(), 1u);
    // The log names the placeholder at fault. The check after it makes sure that the value was
    // refused and not taken as one long file name.
    EXPECT_NE(LoggedErrors()[0].find("<%File%> holds"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/other.db;Timeout=1"));
}

TEST_F(DBWriterTest, FailuresAreReportedWithTheProvidersText) {
    struct Case {
        std::string connection, sql, logged;
    };
    // The failures come from three depths: SQLite rejects the column, the ODBC driver manager
    // finds no such data source (SQLSTATE IM002), and the provider itself is unknown. All three
    // must reach the log in the same form, with a source and a description.
    const Case cases[] = {
        {connection, "SELECT nosuch FROM orders", "no such column: nosuch"},
        {"Provider=MSDASQL;Data Source=NoSuchDataSource", "SELECT 1", "IM002"},
        {"Provider=Other;Data Source=x", "SELECT 1", "\"Other\" is not registered"},
    };
    for (const Case& c : cases) {
        logger->entries.clear();
        const std::uint64_t failures = vlm::ComponentFailureCount();
        ComPtr<IKVBProcessor> writer = NewDBWriter(c.connection, c.sql, "");
        EXPECT_EQ(RunComponent(writer.Get(), {}), 0) << c.sql;
        EXPECT_EQ(vlm::ComponentFailureCount(), failures + 1) << c.sql;
        ASSERT_EQ(LoggedErrors().size(), 1u) << c.sql;
        EXPECT_NE(LoggedErrors()[0].find("Source: ODBC\nDescription: "), std::string::npos)
            << LoggedErrors()[0];
        EXPECT_NE(LoggedErrors()[0].find(c.logged), std::string::npos) << LoggedErrors()[0];
    }
}

TEST_F(DBWriterTest, TheTraceFollowsTheRunWithPasswordsMasked) {
    const std::string trace = home.Path() + "/access.log";
    // The trace file is a product setting read from the registry, not a property of the component.
    // ReloadSettings must follow for the new value to count in the running process.
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DatabaseAccessFile", trace);
    vlm::ReloadSettings();
    ComPtr<IDispatchEx> number = Variable(TextValue("it's"));
    ComPtr<IKVBProcessor> writer = NewDBWriter(connection + ";Password=Secret1", "SELECT '<%Number%>' AS n",
                                               "Out=n", kKVBDBWriterDoubleQuotes);
    ComPtr<IDispatchEx> out = Variable();
    EXPECT_EQ(RunComponent(writer.Get(), {{"Number", number.Get()}, {"Out", out.Get()}}), 1);
    EXPECT_EQ(ValueOf(out.Get()), "it's");
    const std::string text = ReadFile(trace);
    // The setting would outlast this test, so it is cleared and reloaded before the checks. The
    // file was read just before, while the text of this one run was all it needed to hold.
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DatabaseAccessFile", "");
    vlm::ReloadSettings();
    // The value can be followed through the run: it comes in as it's, the flag doubles it to
    // it''s, the quoted literal becomes a single "?" and the value bound is it's again. That
    // matches what the variable received above.
    for (const char* expected : {"SETUP: Number\r\n------>\r\nit's\r\n<------\r\n",
                                 "EXECUTION STARTED, COMPONENT: DatabaseAccess1\r\n",
                                 "REPLACED QUOTES: Number\r\n------>\r\nit''s\r\n",
                                 "SQL STATEMENT: BELLOW\r\n------>\r\nSELECT ? AS n\r\n",
                                 "BIND LITERAL PARAM: 0\r\n------>\r\nit's\r\n", "Password=*****",
                                 "MOVE NEXT: 0\r\n", "\tBIND STR IUNKNOWN RESULT: Out\r\n",
                                 "EXECUTION SUCCEEDED\r\n", "EXECUTION ENDED\r\n---------------\r\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The connection string is traced, so both halves matter: the masked form must be there and
    // the password itself must be nowhere in the file.
    EXPECT_EQ(text.find("Secret1"), std::string::npos);
}

TEST_F(DBWriterTest, CachedConnectionsAreSharedAndDroppedAfterAFailure) {
    // Both components use the same connection string and hence the same cache key. That is what
    // lets the failure of the second one drop the connection the first one opened.
    ComPtr<IKVBProcessor> first = NewDBWriter(connection, "SELECT 1", "");
    ComPtr<IKVBProcessor> second = NewDBWriter(connection, "SELECT nosuch FROM orders", "");
    EnableCache(first.Get(), 1, 0);
    EnableCache(second.Get(), 1, 0);
    const std::string rowsetKey = KVBFormatCacheKey(connection, "Rowset");
    EXPECT_EQ(RunComponent(first.Get(), {}, message.Get()), 1);
    // The pointer keeps the first session alive until the end of the test. Without it a new
    // session might be created at the same address, and the later check that the two differ could
    // fail by chance.
    const ComPtr<IUnknown> cached = CacheEntry(message.Get(), rowsetKey);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(CacheEntry(message.Get(), KVBFormatCacheKey(connection, "Database")));
    EXPECT_EQ(RunComponent(first.Get(), {}, message.Get()), 1);
    // The same pointer after a second run shows that the session was reused and not replaced by a
    // fresh one under the same key.
    EXPECT_EQ(CacheEntry(message.Get(), rowsetKey), cached);
    // A failure on the cached connection drops it: the next run opens a new one.
    EXPECT_EQ(RunComponent(second.Get(), {}, message.Get()), 0);
    EXPECT_FALSE(CacheEntry(message.Get(), rowsetKey));
    EXPECT_EQ(RunComponent(first.Get(), {}, message.Get()), 1);
    EXPECT_TRUE(CacheEntry(message.Get(), rowsetKey));
    EXPECT_NE(CacheEntry(message.Get(), rowsetKey), cached);

    // The session's store with CacheSession; nothing without CacheEnable (65536 is off: low 16 bits).
    EnableCache(first.Get(), 1, 1);
    EXPECT_EQ(RunComponent(first.Get(), {}, message.Get()), 1);
    EXPECT_TRUE(CacheEntry(session.Get(), rowsetKey));
    // A new message has an empty cache of its own, so an entry found there could come only from
    // the run below. The first message would still show entries from the earlier runs.
    ComPtr<IKVBMessage> other = Create<IKVBMessage>(CLSID_KVBMessage);
    EnableCache(first.Get(), 65536, 1);
    EXPECT_EQ(RunComponent(first.Get(), {}, other.Get()), 1);
    EXPECT_FALSE(CacheEntry(other.Get(), rowsetKey));
}

// As with the statement shapes, the class only gives the inherited checks a suite name here.
class DBWriterFailedRuns : public FailedRunRunner {};

// The driver's busy wait is cut to 50 ms: a transaction left open would otherwise stall each later
// writer on another connection for the default 100 s before it fails.
TEST_F(DBWriterFailedRuns, NoTransactionStaysOpenAfterAFailedRun) {
    const std::string connection =
        "Provider=MSDASQL;Extended Properties=\"DRIVER=" + std::string(kSqliteDriverPath) +
        ";Database=" + home.Path() + "/failed.db;Timeout=50\"";
    // Both checks work on the same file, so a transaction left open by the first would also hinder
    // the writes of the second.
    CheckAFailedStatementLeavesNoTransactionOpen(connection);
    CheckAFailedRunOfEachComponentRollsBack(connection);
}

// The connection keeps the insert's prepared statement between runs: each later run traces what the
// second did, its value aside, and writes its own value.
TEST_F(DBWriterTest, ARepeatedInsertOnACachedConnectionTracesAndWritesAsTheFirst) {
    const std::string trace = home.Path() + "/access.log";
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DatabaseAccessFile", trace);
    vlm::ReloadSettings();
    ComPtr<IKVBProcessor> writer = NewDBWriter(connection, "INSERT INTO orders(number) VALUES(?)",
                                               "Number=p1", kKVBDBWriterDynamicBinding);
    EnableCache(writer.Get(), 1, 1);
    std::vector<std::string> traces;
    // The values have the same length, so apart from the value itself nothing in the traces should
    // differ from run to run.
    for (const char* value : {"ORD-1", "ORD-2", "ORD-3"}) {
        ComPtr<IDispatchEx> number = Variable(TextValue(value));
        EXPECT_EQ(RunComponent(writer.Get(), {{"Number", number.Get()}}, message.Get()), 1) << value;
        std::string text = ReadFile(trace);
        // Each occurrence of the value is replaced by a fixed word so that the traces can be
        // compared. The loop ends because the replacement does not contain the value.
        for (std::size_t at; (at = text.find(value)) != std::string::npos;)
            text.replace(at, std::string_view(value).size(), "VALUE");
        traces.push_back(text);
        // The file is emptied after each run. Otherwise the next text would also hold the traces
        // of the runs before it, and the comparison would be between texts of growing length.
        WriteFile(trace, "");
    }
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "DatabaseAccessFile", "");
    vlm::ReloadSettings();
    EXPECT_NE(traces[1].find("DBROWCACHE"), std::string::npos) << traces[1];
    EXPECT_NE(traces[1].find("EXISTS"), std::string::npos) << traces[1];
    // The third run is compared with the second, not the first: the first finds the cache empty
    // and has to open the session, while the later two find it there.
    EXPECT_EQ(traces[2], traces[1]);
    EXPECT_NE(traces[0].find("EMPTY"), std::string::npos) << traces[0];
    EXPECT_EQ(Query(connection, "SELECT number FROM orders ORDER BY id"),
              (TableRows{{"ORD-1"}, {"ORD-2"}, {"ORD-3"}}));
}

TEST_F(DBWriterTest, ALockedFileFailsTheRunAndTenMegabytesGoThrough) {
    // Another process holds the file locked; the driver's busy wait is cut to 50 ms for the test.
    const std::string file = home.Path() + "/shop.db";
    const std::string release = home.Path() + "/release";
    // The lock is taken by a separate process through Python's sqlite3 with isolation_level=None,
    // so that its explicit BEGIN EXCLUSIVE is the one that counts. The line break before "while"
    // is needed, as Python allows no loop after a semicolon. The process holds the lock until the
    // release file exists.
    FILE* holder = popen(
        ("python3 -c \"import os,sqlite3,sys,time; c=sqlite3.connect(sys.argv[1], isolation_level=None); "
         "c.execute('BEGIN EXCLUSIVE'); print('locked', flush=True)\n"
         "while not os.path.exists(sys.argv[2]): time.sleep(0.01)\" " +
         file + " " + release)
            .c_str(),
        "r");
    ASSERT_TRUE(holder);
    char line[16] = {};
    // This read blocks until the other process prints its line, which it does after it has the
    // lock; flush=True matters because output to a pipe is buffered. If the process ends without
    // printing, fgets returns null and the test stops here.
    ASSERT_TRUE(fgets(line, sizeof line, holder));
    const std::string quick =
        "Provider=MSDASQL;Extended Properties=\"DRIVER=" + std::string(kSqliteDriverPath) +
        ";Database=" + file + ";Timeout=50\"";
    ComPtr<IDispatchEx> big = Variable(TextValue(std::string(10 * 1024 * 1024, 'M')));
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(quick, "INSERT INTO orders(note) VALUES(?)", "big=p1", kKVBDBWriterDynamicBinding);
    EXPECT_EQ(RunComponent(writer.Get(), {{"big", big.Get()}}), 0);
    ASSERT_EQ(LoggedErrors().size(), 1u);
    EXPECT_NE(LoggedErrors()[0].find("locked"), std::string::npos) << LoggedErrors()[0];
    EXPECT_NE(LoggedErrors()[0].find("Waited for: the lock another connection or process holds on the SQLite "
                                     "database file"),
              std::string::npos)
        << LoggedErrors()[0];
    // Creating the file ends the other process's loop, and pclose waits for it to exit. By then
    // its lock is gone, so the next run cannot meet it by bad timing.
    WriteFile(release, "");
    pclose(holder);

    // The same component runs again without being configured anew: the failure on the locked file
    // has left nothing behind that stops it.
    EXPECT_EQ(RunComponent(writer.Get(), {{"big", big.Get()}}), 1);
    // SQLite's length counts characters. The value is plain ASCII, so the result equals its size
    // in bytes, 10 * 1024 * 1024 = 10485760.
    EXPECT_EQ(Query(connection, "SELECT CAST(length(note) AS TEXT) FROM orders"), (TableRows{{"10485760"}}));
    ComPtr<IDispatchEx> back = Variable();
    // The value is also read back through the component, since fetching a large column takes
    // another path than binding a large parameter.
    ComPtr<IKVBProcessor> reader = NewDBWriter(connection, "SELECT note FROM orders", "back=note");
    EXPECT_EQ(RunComponent(reader.Get(), {{"back", back.Get()}}), 1);
    EXPECT_EQ(ValueOf(back.Get()).size(), 10u * 1024 * 1024);
}

TEST_F(DBWriterTest, ColumnSidesAreExpandedAnewForEveryRun) {
    ComPtr<IDispatchEx> column = Variable(TextValue("a")), out = Variable();
    // Column sides are lower-cased before their placeholders are filled: the variable is "column".
    ComPtr<IKVBProcessor> writer = NewDBWriter(connection, "SELECT 'x' AS a, 'y' AS b", "Out=<%column%>");
    EXPECT_EQ(RunComponent(writer.Get(), {{"column", column.Get()}, {"Out", out.Get()}}), 1);
    EXPECT_EQ(ValueOf(out.Get()), "x");
    // The same script, the next message: only AddVariable calls before the run.
    PutVariableValueEx(column.Get(), TextValue("b").Get());
    LONG kept = 0;
    writer->AddVariable(Text("column").Get(), column.Get(), &kept);
    writer->AddVariable(Text("Out").Get(), out.Get(), &kept);
    LONG result = 0;
    EXPECT_EQ(writer->Execute(&result), S_OK);
    EXPECT_EQ(result, 1);
    // The column side now expands to "b", whose value is 'y'. A column name kept from the first
    // run would have given "x" again.
    EXPECT_EQ(ValueOf(out.Get()), "y");
}

// Message after message: a number fills its placeholder with its text, and a value that is no text and no
// number (empty, an object) fills nothing, whatever the message before left there.
TEST_F(DBWriterTest, NumbersFillPlaceholdersAndOtherValuesLeaveNothingBehind) {
    ComPtr<IDispatchEx> value = Variable(TextValue("first")), out = Variable();
    ComPtr<IKVBProcessor> writer = NewDBWriter(connection, "SELECT '[<%v%>]' AS a", "Out=a");
    EXPECT_EQ(RunComponent(writer.Get(), {{"v", value.Get()}, {"Out", out.Get()}}), 1);
    EXPECT_EQ(ValueOf(out.Get()), "[first]");
    ComPtr<IDispatchEx> object = Variable();
    // The field added is what AddVariable is expected to report: 1 when the value can fill a
    // placeholder and 0 when it cannot. The run itself succeeds in both cases.
    struct Case {
        vlm::Variant value;
        LONG added;
        const char* selected;
    };
    // 0.1 + 0.2 is written with all the digits needed to read the same double back, and true
    // becomes 1. Each value that fills nothing comes after one that does, so "[]" shows that the
    // earlier "[1]" or "[2.5]" is gone.
    Case cases[] = {
        {vlm::Variant(int32_t{-42}), 1, "[-42]"},
        {vlm::Variant(0.1 + 0.2), 1, "[0.30000000000000004]"},
        {vlm::Variant(true), 1, "[1]"},
        {vlm::Variant(), 0, "[]"},
        {vlm::Variant(2.5), 1, "[2.5]"},
        {vlm::Variant(static_cast<IDispatch*>(object.Get())), 0, "[]"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.selected);
        PutVariableValueEx(value.Get(), c.value.Get());
        // Starting at -1 makes sure that an expected 0 was written by the call and is not just the
        // initial value.
        LONG added = -1, kept = 0;
        writer->AddVariable(Text("v").Get(), value.Get(), &added);
        writer->AddVariable(Text("Out").Get(), out.Get(), &kept);
        EXPECT_EQ(added, c.added);
        LONG result = 0;
        EXPECT_EQ(writer->Execute(&result), S_OK);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ValueOf(out.Get()), c.selected);
    }
}

// The same script run message after message: only AddVariable calls before each run.
class DBWriterRepeats : public DBWriterTest {
protected:
    // The constructor makes the first, fully configured run, so each test starts with the row
    // ORD-0 in the table and a session already in the cache. What the tests do with Run is
    // therefore a repeat from the first call on.
    DBWriterRepeats() {
        writer = NewDBWriter(connection, "INSERT INTO orders(number) VALUES(?)", "Number=p1",
                             kKVBDBWriterDynamicBinding);
        EnableCache(writer.Get(), 1, 1);
        EXPECT_EQ(RunComponent(writer.Get(), {{"Number", number.Get()}}, message.Get()), 1);
    }
    // Repeats the calls a script makes for the next message and returns the component's result, 1
    // for success and 0 for failure. A failed run still has to return S_OK, which is checked here
    // for every caller.
    LONG Run(const std::string& value) {
        PutVariableValueEx(number.Get(), TextValue(value).Get());
        LONG kept = 0;
        writer->AddVariable(Text("Number").Get(), number.Get(), &kept);
        // The message is set again before each Execute, as the generated script does; the cached
        // session is reached through it.
        writer->put_Message(message.Get());
        LONG result = -1;
        EXPECT_EQ(writer->Execute(&result), S_OK);
        return result;
    }
    // The member is initialised before the constructor's body, which already passes it to the
    // first run.
    ComPtr<IDispatchEx> number = Variable(TextValue("ORD-0"));
    ComPtr<IKVBProcessor> writer;
};

// Later runs on the cached session reuse the insert's command, binding each run's value; a changed
// statement text or connection string is never served by it, and after a failure the statement is
// prepared anew.
TEST_F(DBWriterRepeats, AKeptCommandServesOnlyItsOwnTextAndConnection) {
    EXPECT_EQ(Run("ORD-1"), 1);
    EXPECT_EQ(Run("ORD-2"), 1);
    Exec(connection, "CREATE TABLE returns(number TEXT UNIQUE)");
    // The text changes while the connection stays the same. If the kept command were used
    // regardless of its text, RET-1 would land in orders, which the last checks would show.
    PutCustom(DescriptorOf(writer.Get()).Get(), "SQLString", "INSERT INTO returns(number) VALUES(?)");
    EXPECT_EQ(Run("RET-1"), 1);
    // The second RET-1 breaks the UNIQUE rule, so the command fails after it was prepared and had
    // already worked once. RET-2 then needs a new session and a new command.
    EXPECT_EQ(Run("RET-1"), 0);
    EXPECT_EQ(LoggedErrors().size(), 1u);
    EXPECT_EQ(Run("RET-2"), 1);
    Exec(connection, "DROP TABLE returns");
    EXPECT_EQ(Run("RET-3"), 0);
    // The table comes back with the same name but other columns. A command prepared for the
    // dropped table must not be used for it. The rows RET-1 and RET-2 went with the old table, so
    // the final check finds RET-4 and RET-6 alone.
    Exec(connection, "CREATE TABLE returns(id INTEGER PRIMARY KEY, number TEXT)");
    EXPECT_EQ(Run("RET-4"), 1);

    // The other file gets a table of the same name, so the unchanged statement is valid on both
    // connections. A command found by its text alone would write RET-5 into the wrong file without
    // any error.
    const std::string other = SqliteConnection(home.Path() + "/other.db");
    Exec(other, "CREATE TABLE returns(number TEXT)");
    DescriptorOf(writer.Get())->put_String(Text(other).Get());
    EXPECT_EQ(Run("RET-5"), 1);
    DescriptorOf(writer.Get())->put_String(Text(connection).Get());
    EXPECT_EQ(Run("RET-6"), 1);

    EXPECT_EQ(Query(connection, "SELECT number FROM orders ORDER BY id"),
              (TableRows{{"ORD-0"}, {"ORD-1"}, {"ORD-2"}}));
    EXPECT_EQ(Query(connection, "SELECT number FROM returns ORDER BY id"), (TableRows{{"RET-4"}, {"RET-6"}}));
    EXPECT_EQ(Query(other, "SELECT number FROM returns"), (TableRows{{"RET-5"}}));
}

// The cache keys follow the connection string from run to run: each string's session is cached under
// its own keys, and a failure drops the entries of the string it failed on.
TEST_F(DBWriterRepeats, CacheKeysFollowTheConnectionString) {
    const std::string other = SqliteConnection(home.Path() + "/other.db");
    DescriptorOf(writer.Get())->put_String(Text(other).Get());
    // The other file has no orders table yet, so this run fails. The entry of the first connection
    // string must survive, because the failure happened under a different key.
    EXPECT_EQ(Run("ORD-1"), 0);
    EXPECT_TRUE(CacheEntry(session.Get(), KVBFormatCacheKey(connection, "Rowset")));
    Exec(other, "CREATE TABLE orders(id INTEGER PRIMARY KEY, number TEXT)");
    EXPECT_EQ(Run("ORD-2"), 1);
    EXPECT_TRUE(CacheEntry(session.Get(), KVBFormatCacheKey(other, "Rowset")));
    EXPECT_TRUE(CacheEntry(session.Get(), KVBFormatCacheKey(other, "Database")));
    DescriptorOf(writer.Get())->put_String(Text(connection).Get());
    // The table is dropped from outside to make the next run fail on the first connection string.
    // Both of its entries, Rowset and Database, must then go, while those of the other string
    // stay.
    Exec(connection, "DROP TABLE orders");
    EXPECT_EQ(Run("ORD-3"), 0);
    EXPECT_FALSE(CacheEntry(session.Get(), KVBFormatCacheKey(connection, "Rowset")));
    EXPECT_FALSE(CacheEntry(session.Get(), KVBFormatCacheKey(connection, "Database")));
    EXPECT_TRUE(CacheEntry(session.Get(), KVBFormatCacheKey(other, "Rowset")));
    EXPECT_EQ(Query(other, "SELECT number FROM orders"), (TableRows{{"ORD-2"}}));
}

TEST(CacheKey, IsTheCrcAndLengthOfTheString) {
    // The key consists of a fixed word, the CRC-32 of the string in decimal (0x352441C2 for
    // "abc"), its length and the given suffix. "ABC" has the same length, so the difference
    // checked next comes from the CRC: strings that differ in case alone do not share a
    // connection.
    EXPECT_EQ(KVBFormatCacheKey("abc", "Rowset"), "Database:891568578:3:Rowset");
    EXPECT_NE(KVBFormatCacheKey("ABC", "Rowset"), KVBFormatCacheKey("abc", "Rowset"));
}

} // namespace db_writer_test
