// Simple Database Access against SQLite: its fragment and variables, the five actions, the literal
// parts, the key an insert gave, and its failures; and the value cases.
#include "database/FieldVariable.h"
#include "database/tests/DatabaseTestSupport.h"
#include "platform/win32/FailureTally.h"

namespace database_update_test {

// Drives the component NewDatabaseUpdate builds against a real SQLite file and judges it by the
// rows left behind, the variables it wrote, the lines it logged and the result of the run. The
// constructor lays out a fresh hits table, Hits builds a component over it for a given action, and
// Rows reads the table back through a plain query. Variables are shared objects: a test changes
// one between runs, and a run writes keys and results into the same objects. Steps within a test
// therefore build on each other, and moving one shifts the keys and counts expected later.
class DatabaseUpdateTest : public ValueCaseRunner {
protected:
    DatabaseUpdateTest() {
        connection = SqliteConnection(home.Path() + "/shop.db");
        // An INTEGER PRIMARY KEY is SQLite's row id, so inserts that leave id out get 1, 2, 3 in
        // turn. The tests count on these numbers.
        Exec(connection, "CREATE TABLE hits(id INTEGER PRIMARY KEY, sender TEXT, hits INTEGER, note TEXT)");
    }
    // The action numbers used here are 0 select, 1 insert, 2 update, 3 delete and 4 insert or
    // update. Each field gives a column, its role and a variable spec. The default hits spec
    // writes the literal 0 on insert and the expression hits+1 on update, so the column tells
    // which of the two statements ran.
    ComPtr<IKVBProcessor> Hits(LONG action, const std::string& hitsSpec = "(0)/(hits+1)") {
        return NewDatabaseUpdate(connection, "hits", action,
                                 {{"id", "Autokey", "Id"},
                                  {"sender", "Search", "Sender"},
                                  {"hits", "Update", hitsSpec},
                                  {"note", "Update", "Note"}});
    }
    // Numbers are cast to text so that each cell compares as a string, and ORDER BY keeps the row
    // order fixed. A NULL note comes back as std::nullopt, not as "".
    TableRows Rows() {
        return Query(connection,
                     "SELECT CAST(id AS TEXT), sender, CAST(hits AS TEXT), note FROM hits ORDER BY id");
    }
    // Components and the plain helper queries both take this string, so they work on the same
    // database file.
    std::string connection;
};

TEST(FieldVariable, SplitsInsertAndUpdateParts) {
    struct Case {
        std::string line, insert;
        bool insertLiteral;
        std::string update;
        bool updateLiteral;
    };
    // A line without a slash serves both parts, while "a/" leaves the update part empty instead of
    // copying "a". Parentheses make a part literal and are stripped, and a slash inside them does
    // not split: "(f(x)/2)" gives "f(x)/2" twice. Anything after a second slash is dropped.
    const Case cases[] = {
        {"Name", "Name", false, "Name", false},
        {"(0)/(Hits+1)", "0", true, "Hits+1", true},
        {"a/", "a", false, "", false},
        {"/b", "", false, "b", false},
        {"(f(x)/2)", "f(x)/2", true, "f(x)/2", true},
        {"a/b/c", "a", false, "b", false},
    };
    for (const Case& c : cases) {
        const KVBFieldVariable field = KVBParseFieldVariable(c.line);
        EXPECT_EQ(field.insertPart, c.insert) << c.line;
        EXPECT_EQ(field.insertLiteral, c.insertLiteral) << c.line;
        EXPECT_EQ(field.updatePart, c.update) << c.line;
        EXPECT_EQ(field.updateLiteral, c.updateLiteral) << c.line;
    }
}

TEST_F(DatabaseUpdateTest, DescriptorFragmentAndVariables) {
    ComPtr<IKVBProcessor> update = NewDatabaseUpdate(
        connection, "t", 1, {{"a", "Key", "a"}, {"b", "Update", "b/c"}, {"c", "Update", "(1)/d"}});
    ComPtr<IKVBComponent> descriptor = DescriptorOf(update.Get());
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Simple Database Access");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "SimpleDBAccess");
    ComPtr<IKVBVariableSupport> support;
    ASSERT_EQ(QueryInterfaceTo(update.Get(), support), S_OK);
    LONG count = 0;
    support->GetVariableCount(&count);
    std::vector<std::string> names;
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name;
        support->GetVariableName(i, name.ReleaseAndGetAddressOf());
        names.push_back(KVBAnsiText(name.Get()));
    }
    // Each field lists its insert variable, then its update variable, and literals are left out:
    // "a" gives a and a, "b/c" gives b and c, "(1)/d" only d. Duplicates stay in this list, while
    // the script below declares a once.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a", "b", "c", "d"}));
    EnableCache(update.Get(), 1, 0);
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(update.Get(), ui), S_OK);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    EXPECT_EQ(engine->calls,
              (std::vector<std::string>{
                  "Variable2|SimpleDBAccess1|a|a|(null)", "Variable2|SimpleDBAccess1|b|b|(null)",
                  "Variable2|SimpleDBAccess1|c|c|(null)", "Variable2|SimpleDBAccess1|d|d|(null)",
                  "Code|SimpleDBAccess1.Message = message;\r\nSimpleDBAccess1.Execute();",
                  "Item|SimpleDBAccess1|6"}));
}

TEST_F(DatabaseUpdateTest, InsertOrUpdateNeedsAKeyAndASearchField) {
    CheckInsertOrUpdateNeedsItsFields(connection);
}

TEST_F(DatabaseUpdateTest, EveryActionOnOneTable) {
    ComPtr<IDispatchEx> id = Variable(TextValue("")), sender = Variable(TextValue("ann@example.org")),
                        note = Variable(TextValue("first"));
    // The map holds the same objects as the locals, so a key written during a run can be read
    // through id afterwards.
    const Variables variables = {{"Id", id.Get()}, {"Sender", sender.Get()}, {"Note", note.Get()}};
    // Insert: the literal insert part, the key the database gave into Id.
    EXPECT_EQ(RunComponent(Hits(1).Get(), variables), 1);
    EXPECT_EQ(ValueOf(id.Get()), "1");
    PutVariableValueEx(sender.Get(), TextValue("bob@example.org").Get());
    EXPECT_EQ(RunComponent(Hits(1).Get(), variables), 1);
    EXPECT_EQ(ValueOf(id.Get()), "2");
    EXPECT_EQ(Rows(),
              (TableRows{{"1", "ann@example.org", "0", "first"}, {"2", "bob@example.org", "0", "first"}}));

    // Insert or Update: a row found by its Search field is updated by its key.
    PutVariableValueEx(note.Get(), TextValue("again").Get());
    // Sender is still bob, so row 2 matches: its hits go from 0 to 1, its note becomes "again",
    // and Id keeps that row's key.
    EXPECT_EQ(RunComponent(Hits(4).Get(), variables), 1);
    EXPECT_EQ(ValueOf(id.Get()), "2");
    PutVariableValueEx(sender.Get(), TextValue("cy@example.org").Get());
    // No row has this sender, so the same action inserts: hits starts at the literal 0 and Id
    // receives the new key 3.
    EXPECT_EQ(RunComponent(Hits(4).Get(), variables), 1);
    EXPECT_EQ(ValueOf(id.Get()), "3");
    EXPECT_EQ(Rows(), (TableRows{{"1", "ann@example.org", "0", "first"},
                                 {"2", "bob@example.org", "1", "again"},
                                 {"3", "cy@example.org", "0", "again"}}));

    // Select by the key: the result fields receive the row's values as text, a number column's too.
    ComPtr<IDispatchEx> shown = Variable(TextValue("kept")), hits = Variable(TextValue("kept"));
    PutVariableValueEx(id.Get(), TextValue("2").Get());
    ComPtr<IKVBProcessor> select =
        NewDatabaseUpdate(connection, "hits", 0,
                          {{"id", "Key", "Id"}, {"note", "Result", "Shown"}, {"hits", "Result", "Hits"}});
    EXPECT_EQ(RunComponent(select.Get(), {{"Id", id.Get()}, {"Shown", shown.Get()}, {"Hits", hits.Get()}}),
              1);
    EXPECT_EQ(ValueOf(shown.Get()), "again");
    EXPECT_EQ(ValueOf(hits.Get()), "1");

    // Update by the Search field; an empty value is written as NULL.
    PutVariableValueEx(sender.Get(), TextValue("ann@example.org").Get());
    PutVariableValueEx(note.Get(), TextValue("").Get());
    PutVariableValueEx(id.Get(), TextValue("1").Get());
    EXPECT_EQ(RunComponent(NewDatabaseUpdate(connection, "hits", 2,
                                             {{"sender", "Search", "Sender"}, {"note", "Update", "Note"}})
                               .Get(),
                           variables),
              1);
    // Comparing with std::nullopt tells NULL from an empty text, which would read back as "".
    EXPECT_EQ(Query(connection, "SELECT note FROM hits WHERE id = 1"), (TableRows{{std::nullopt}}));

    // Delete.
    EXPECT_EQ(RunComponent(NewDatabaseUpdate(connection, "hits", 3, {{"sender", "Search", "Sender"}}).Get(),
                           variables),
              1);
    EXPECT_EQ(Query(connection, "SELECT count(*) FROM hits").size(), 1u);
    // Three rows stood before and only ann's matched the Search field, so two remain.
    EXPECT_EQ(Query(connection, "SELECT CAST(count(*) AS TEXT) FROM hits"), (TableRows{{"2"}}));

    // No row: the result fields become empty, and the run succeeds.
    PutVariableValueEx(id.Get(), TextValue("99").Get());
    EXPECT_EQ(RunComponent(select.Get(), {{"Id", id.Get()}, {"Shown", shown.Get()}, {"Hits", hits.Get()}}),
              1);
    // Shown still held "again" from the earlier select, so an empty value proves that it was
    // cleared.
    EXPECT_EQ(ValueOf(shown.Get()), "");
}

TEST_F(DatabaseUpdateTest, RunsThatCannotBuildOrRunTheirStatementFail) {
    ComPtr<IDispatchEx> number = Variable(vlm::Variant(LONG{5})), note = Variable(TextValue("n"));
    struct Case {
        const char* what;
        ComPtr<IKVBProcessor> component;
        Variables variables;
        std::string logged;
    };
    // Each case stops a run at a different point: a LONG where text is needed, a select with only
    // a Result field and so no condition, an insert with nothing to bind, an action outside 0 to
    // 4, and an error reported by SQLite itself.
    const Case cases[] = {
        {"a variable that holds a number",
         Hits(1, "Note"),
         {{"Sender", number.Get()}, {"Note", note.Get()}},
         "The variable Sender for the field sender holds no text"},
        {"a select without a condition",
         NewDatabaseUpdate(connection, "hits", 0, {{"note", "Result", "Note"}}),
         {{"Note", note.Get()}},
         "The fields of table hits give the statement no value"},
        {"an insert of literals only",
         NewDatabaseUpdate(connection, "hits", 1, {{"hits", "Update", "(1)"}}),
         {},
         "The fields of table hits give the statement no value"},
        {"an unknown action",
         NewDatabaseUpdate(connection, "hits", 5, {{"note", "Key", "Note"}}),
         {{"Note", note.Get()}},
         "The action 5 is none of"},
        {"a table that is not there",
         NewDatabaseUpdate(connection, "nosuch", 1, {{"note", "Update", "Note"}}),
         {{"Note", note.Get()}},
         "no such table: nosuch"},
    };
    // Each failure logs its reason once and is counted.
    for (const Case& c : cases) {
        // Emptying the log first makes the count of one below belong to this case alone.
        logger->entries.clear();
        // The counter runs on from case to case, so only its growth by one is compared.
        const std::uint64_t failures = vlm::ComponentFailureCount();
        EXPECT_EQ(RunComponent(c.component.Get(), c.variables), 0) << c.what;
        EXPECT_EQ(vlm::ComponentFailureCount(), failures + 1) << c.what;
        // This must be an ASSERT: the next line reads entry 0, which does not exist when nothing
        // was logged.
        ASSERT_EQ(LoggedErrors().size(), 1u) << c.what;
        EXPECT_NE(LoggedErrors()[0].find(c.logged), std::string::npos) << LoggedErrors()[0];
    }
    // None of the failed runs left a row behind.
    EXPECT_TRUE(Rows().empty());
}

// A variable no parser filled holds nothing: it is stored as an empty one is, as NULL, or as the empty
// text where the column takes no NULL.
TEST_F(DatabaseUpdateTest, AVariableNoParserFilledIsStoredAsEmpty) {
    ComPtr<IDispatchEx> unfilled = Variable(), sender = Variable(TextValue("ann")), id = Variable();
    EXPECT_EQ(
        RunComponent(Hits(1).Get(), {{"Sender", sender.Get()}, {"Note", unfilled.Get()}, {"Id", id.Get()}}),
        1);
    EXPECT_EQ(ValueOf(id.Get()), "1");
    EXPECT_EQ(Rows(), (TableRows{{"1", "ann", "0", std::nullopt}}));
    CheckEmptyValuesKeepTheRow(connection, "INTEGER PRIMARY KEY");
    EXPECT_TRUE(LoggedErrors().empty());
}

// The key an insert gave is the inserted row's, also when the key column is not SQLite's row id.
TEST_F(DatabaseUpdateTest, TheInsertedKeyIsTheRowsOwnKeyColumn) {
    // The database makes up the code from random bytes, so the test cannot know it beforehand and
    // compares the variable with the stored row instead.
    Exec(connection, "CREATE TABLE tickets(code TEXT PRIMARY KEY DEFAULT ('T-' || hex(randomblob(4))), "
                     "subject TEXT)");
    Exec(connection, "CREATE TABLE audit(id INTEGER PRIMARY KEY, what TEXT)");
    Exec(connection, "INSERT INTO audit(id, what) VALUES(500, 'seed')");
    // The trigger adds an audit row with id 501 during the insert. Neither that number nor the
    // ticket's own row id begins with "T-", so a key taken from either would fail the checks
    // below.
    Exec(connection, "CREATE TRIGGER logged AFTER INSERT ON tickets BEGIN "
                     "INSERT INTO audit(what) VALUES(new.subject); END");
    ComPtr<IDispatchEx> code = Variable(), subject = Variable(TextValue("mine"));
    ComPtr<IKVBProcessor> insert = NewDatabaseUpdate(
        connection, "tickets", 1, {{"code", "Autokey", "Code"}, {"subject", "Update", "Subject"}});
    EXPECT_EQ(RunComponent(insert.Get(), {{"Code", code.Get()}, {"Subject", subject.Get()}}), 1);
    EXPECT_EQ(Query(connection, "SELECT code FROM tickets"), (TableRows{{ValueOf(code.Get())}}));
    EXPECT_EQ(ValueOf(code.Get()).substr(0, 2), "T-");
    // The seed row and one row from the trigger make two, so the insert ran exactly once.
    EXPECT_EQ(Query(connection, "SELECT CAST(count(*) AS TEXT) FROM audit"), (TableRows{{"2"}}));
}

// An insert binds each of its values once, with an Autokey field and without: the debugger's log names
// every parameter once.
TEST_F(DatabaseUpdateTest, AnInsertBindsEachValueOnce) {
    struct Case {
        const char* what;
        std::vector<Field> fields;
        std::vector<std::string> bound;
    };
    // Both cases expect the same two lines: the Autokey column is left to the database and takes
    // no parameter, so numbering starts at sender.
    const Case cases[] = {
        {"without a key",
         {{"sender", "Search", "Sender"}, {"note", "Update", "Note"}},
         {"Bind parameter 1 for field: [sender] from variable: [Sender]",
          "Bind parameter 2 for field: [note] from variable: [Note]"}},
        {"with an Autokey field",
         {{"id", "Autokey", "Id"}, {"sender", "Search", "Sender"}, {"note", "Update", "Note"}},
         {"Bind parameter 1 for field: [sender] from variable: [Sender]",
          "Bind parameter 2 for field: [note] from variable: [Note]"}},
    };
    ComPtr<IDispatchEx> id = Variable(), sender = Variable(TextValue("ann")), note = Variable(TextValue("n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBProcessor> insert = NewDatabaseUpdate(connection, "hits", 1, c.fields);
        ComPtr<OutputTestDebugger> debugger;
        vlm::CreateObject(debugger);
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(insert.Get(), support), S_OK);
        // The debugger has to be attached before the run, since the bind lines are written during
        // it.
        support->put_Debugger(debugger.Get());
        EXPECT_EQ(
            RunComponent(insert.Get(), {{"Id", id.Get()}, {"Sender", sender.Get()}, {"Note", note.Get()}}),
            1);
        std::vector<std::string> bound;
        // Finding the text at position 0 is a prefix test, which drops the other debug lines.
        std::copy_if(debugger->lines.begin(), debugger->lines.end(), std::back_inserter(bound),
                     [](const std::string& line) { return line.rfind("Bind parameter", 0) == 0; });
        EXPECT_EQ(bound, c.bound);
    }
    // The first case inserts row 1 but has no Autokey field to report it, so Id is first written
    // by the second case, with 2.
    EXPECT_EQ(ValueOf(id.Get()), "2");
    // No field names hits here, so the column stays NULL instead of getting the 0 that the Hits
    // helper writes.
    EXPECT_EQ(Rows(), (TableRows{{"1", "ann", std::nullopt, "n"}, {"2", "ann", std::nullopt, "n"}}));
}

TEST_F(DatabaseUpdateTest, ValueCasesThroughSqlite) {
    CheckValueCases(connection, "INTEGER PRIMARY KEY");
}

} // namespace database_update_test
