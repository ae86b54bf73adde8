// The Database Iterator against SQLite: its fragment, rows into the variables one per pass, its trace, the
// end of the loop on every pass without a row, placeholders, the installation path, and memory over a long
// query.
#include "database/DatabaseIterator.h"
#include "database/tests/DatabaseTestSupport.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/RegistryValues.h"
#include "platform/win32/FailureTally.h"

#include <fstream>

namespace database_iterator_test {

// Googletest builds a new fixture object for each test, so the constructor runs before every test
// body and leaves an empty orders table in shop.db under the fixture's home.
class DatabaseIteratorTest : public DatabaseFixture {
protected:
    DatabaseIteratorTest() {
        connection = SqliteConnection(home.Path() + "/shop.db");
        // Without IF NOT EXISTS this relies on the database file not holding the table yet. Rows
        // inserted without an id are numbered 1, 2, 3 by SQLite, which the ORDER BY id clauses
        // below build on.
        Exec(connection, "CREATE TABLE orders(id INTEGER PRIMARY KEY, number TEXT, note TEXT)");
    }

    // Tests that go through the iterator's cache also build the cache key from this exact text, so
    // the key and the component must be given the same string.
    std::string connection;
};

TEST_F(DatabaseIteratorTest, DescriptorAndFragments) {
    // With cache 1 the fragment must start by handing the message to the iterator; with cache 0
    // that line is absent.
    struct Case {
        std::string variables, number;
        LONG cache;
        std::string code;
    };
    // Only the first output name stands in the loop condition, as the value whose null ends the
    // loop; "Name" in the first case shows up nowhere in the code. An empty number leaves the
    // second argument out of Start2 altogether. In the cases that cannot loop, Start2 is still
    // called, with null, so that the iterator gets the chance to log why. Each fragment leaves its
    // last brace open.
    const std::vector<Case> cases = {
        {"Id\r\nName\n", "Row", 1,
         "DatabaseIterator1.Message = message;\r\n"
         "var DatabaseIterator1_Retval = DatabaseIterator1.Start2(message, Id,Row);\n"
         "for(;DatabaseIterator1_Retval && !Stopped && Retval && Id.value != "
         "null;DatabaseIterator1.Next())\n{"},
        {"Id", "", 0,
         "var DatabaseIterator1_Retval = DatabaseIterator1.Start2(message, Id);\n"
         "for(;DatabaseIterator1_Retval && !Stopped && Retval && Id.value != "
         "null;DatabaseIterator1.Next())\n{"},
        // No output variable, or names that are no script code: the components under it never run.
        {"", "Row", 0,
         "var DatabaseIterator1_Retval = DatabaseIterator1.Start2(message, null);\n{\nRetval = false;"},
        {"Id);x(\n", "", 0,
         "var DatabaseIterator1_Retval = DatabaseIterator1.Start2(message, null);\n{\nRetval = false;"},
        {"Id", "a b", 0,
         "var DatabaseIterator1_Retval = DatabaseIterator1.Start2(message, null);\n{\nRetval = false;"},
    };
    for (const Case& c : cases) {
        // The placeholder stands inside the SQL text but must not leak into the generated code, so
        // the expected fragments contain no trace of Code.
        ComPtr<IKVBIterator> iterator =
            NewIterator(connection, "SELECT * FROM t WHERE n = '<%Code%>'", c.variables, c.number);
        EnableCache(iterator.Get(), c.cache, 0);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(iterator.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        // Stops before the index below is computed: size() is unsigned, so with fewer than two
        // calls size() - 2 would wrap round.
        ASSERT_GE(engine->calls.size(), 2u);
        // The code is the last call but one and the item the last; the variable declarations that
        // come before them are checked further down.
        EXPECT_EQ(engine->calls[engine->calls.size() - 2], "Code|" + c.code) << c.variables;
        EXPECT_EQ(engine->calls.back(), "Item|DatabaseIterator1|6");
    }

    // Here the connection holds a placeholder as well, so that names from both texts have to reach
    // the engine.
    ComPtr<IKVBIterator> iterator = NewIterator("Database=<%Db%>", "SELECT <%Code%>", "Id\r\n\nName", "Row");
    ComPtr<IKVBComponent> descriptor = DescriptorOf(iterator.Get());
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "Database Iterator");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName),
              "DatabaseIterator");
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), ui), S_OK);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    // Placeholders of both texts, output names and Number, each handed over by the engine (the blank line is
    // no name).
    const std::vector<std::string> declared(engine->calls.begin(), engine->calls.end() - 2);
    // The last two calls, the code and the item, were cut off above. The comparison covers the
    // order too: a change in the order of declaration fails here even if the set of names is the
    // same.
    EXPECT_EQ(declared, (std::vector<std::string>{"Variable2|DatabaseIterator1|Code|Code|(null)",
                                                  "Variable2|DatabaseIterator1|Db|Db|(null)",
                                                  "Variable2|DatabaseIterator1|Id|Id|(null)",
                                                  "Variable2|DatabaseIterator1|Name|Name|(null)",
                                                  "Variable2|DatabaseIterator1|Row|Row|(null)"}));
    ComPtr<IKVBVariableSupport> support;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), support), S_OK);
    // The count goes by the lines as they stand: the blank second line is counted although it is
    // never declared to the engine, and the placeholders Code and Db are left out. That makes
    // three lines plus Number.
    LONG count = 0;
    support->GetVariableCount(&count);
    EXPECT_EQ(count, 4); // "Id", "", "Name" and "Row"
    // The older entry point must refuse the call; the generated code and the other tests start the
    // loop through Start2.
    LONG started = -1;
    EXPECT_EQ(iterator->Start(Text("x").Get(), nullptr, nullptr, &started), E_NOTIMPL);
}

// Names are matched to columns by position, not by name, and the row counter starts at 0.
TEST_F(DatabaseIteratorTest, RowsReachTheVariablesOnePerPass) {
    Exec(connection, "INSERT INTO orders(number, note) VALUES('A-1', 'first')");
    Exec(connection, "INSERT INTO orders(number, note) VALUES('A-2', NULL)");
    Exec(connection, "INSERT INTO orders(number, note) VALUES(NULL, 'third')");
    // The blank line uses up "number"; "Extra" has no column and keeps its value; "id" is an integer.
    ComPtr<IKVBIterator> iterator = NewIterator(connection, "SELECT id, number, note FROM orders ORDER BY id",
                                                "Id\n\nNote\nExtra", "Row");
    // Note and Extra start with a text so that the test can tell an overwritten value from an
    // untouched one: "old" must vanish, even on the row whose note is NULL, while "keep" must
    // survive all three passes.
    ComPtr<IDispatchEx> id = Variable(), note = Variable(TextValue("old")),
                        extra = Variable(TextValue("keep")), row = Variable();
    Prepare(iterator.Get(),
            {{"Id", id.Get()}, {"Note", note.Get()}, {"Extra", extra.Get()}, {"Row", row.Get()}});
    // Each pass is given as the listed values joined by "|". The second row reads "2||keep|1": id
    // 2, a NULL note that arrives as an empty text, Extra untouched, and row number 1.
    EXPECT_EQ(Passes(iterator.Get(), id.Get(), row.Get(), {id.Get(), note.Get(), extra.Get(), row.Get()}),
              (std::vector<std::string>{"1|first|keep|0", "2||keep|1", "3|third|keep|2"}));

    // A NULL in the first column is an empty text, so the loop goes on; the next message starts anew.
    ComPtr<IKVBIterator> numbers = NewIterator(connection, "SELECT number FROM orders ORDER BY id", "Number");
    ComPtr<IDispatchEx> number = Variable();
    Prepare(numbers.Get(), {{"Number", number.Get()}});
    // The same iterator is run twice without being prepared again. If the second start went on
    // from the finished result instead of querying anew, its list would be empty.
    for (int message = 0; message < 2; ++message)
        EXPECT_EQ(Passes(numbers.Get(), number.Get(), nullptr, {number.Get()}),
                  (std::vector<std::string>{"A-1", "A-2", ""}));
}

// The generated loop goes on while the first variable is not null. A variable that kept an old
// value after a missing row would therefore keep the loop's own test true.
TEST_F(DatabaseIteratorTest, EveryPassWithoutARowEmptiesTheFirstVariable) {
    Exec(connection, "INSERT INTO orders(number) VALUES('A-1')");
    struct Case {
        std::string connection, sql;
        bool failed; // logged once and counted once
    };
    // A query without rows and a DELETE without a result set end the loop quietly. A missing
    // table, a database file in a directory that does not exist, and a text that is nothing but a
    // comment are failures.
    const std::vector<Case> cases = {
        {connection, "SELECT number FROM orders WHERE number = 'none'", false},
        {connection, "SELECT number FROM no_such_table", true},
        {SqliteConnection(home.Path() + "/missing/dir/x.db"), "SELECT 1", true},
        {connection, "DELETE FROM orders WHERE 0", false},
        {connection, "-- SELECT number FROM orders", true},
    };
    for (const Case& c : cases) {
        logger->entries.clear();
        // The counter is not reset between cases, so each case compares against the value read
        // just before it.
        const std::uint64_t failures = vlm::ComponentFailureCount();
        ComPtr<IKVBIterator> iterator = NewIterator(c.connection, c.sql, "Number");
        // The old text makes the check for "(empty)" below meaningful: a variable that started out
        // empty would pass without the iterator doing anything.
        ComPtr<IDispatchEx> number = Variable(TextValue("from the last message"));
        Prepare(iterator.Get(), {{"Number", number.Get()}});
        EXPECT_TRUE(Passes(iterator.Get(), number.Get(), nullptr, {number.Get()}).empty()) << c.sql;
        EXPECT_EQ(ValueOf(number.Get()), "(empty)") << c.sql;
        // One more Next after the end must still succeed as a call and report no row. The log and
        // the counter are read after it, so a Next that logged or counted the failure a second
        // time would show up there.
        LONG result = -1;
        EXPECT_EQ(iterator->Next(&result), S_OK);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(LoggedErrors().size(), c.failed ? 1u : 0u) << c.sql;
        EXPECT_EQ(vlm::ComponentFailureCount(), failures + (c.failed ? 1 : 0)) << c.sql;
    }
}

// Keeps the lines written under the iterator's own number (WriteLog2 with the iterator as source) as they
// are, and those written under the debugger's current component marked.
class IteratorTraceDebugger final : public TestDebuggerBase<IteratorTraceDebugger> {
public:
    // A line that comes this way is marked, so it can match none of the expected lines and fails
    // the comparison.
    HRESULT WriteLog(BSTR text, LONG, VARIANT*) override {
        lines.push_back("(current component) " + DebuggerTestText(text));
        return S_OK;
    }
    HRESULT WriteLog2(IDispatch* source, BSTR text, LONG, VARIANT*) override {
        // COM promises one pointer per object only for IUnknown; pointers to other interfaces of
        // the same object may differ. Both sides are therefore brought to IUnknown before they are
        // compared. A null source leaves identity empty and is marked as another source.
        ComPtr<IUnknown> identity;
        if (source)
            source->QueryInterface(IUnknown::iid,
                                   reinterpret_cast<void**>(identity.ReleaseAndGetAddressOf()));
        lines.push_back((identity.Get() == own.Get() ? "" : "(other source) ") + DebuggerTestText(text));
        return S_OK;
    }
    // Must be filled before the iterator writes its first line; while it is empty, lines from the
    // iterator would be marked "(other source) ".
    ComPtr<IUnknown> own;
    std::vector<std::string> lines;
};

// Every line is written under the iterator's own number: Next runs after the loop's last component,
// which the debugger's current number still names.
TEST_F(DatabaseIteratorTest, TheTraceFollowsEveryPass) {
    Exec(connection, "INSERT INTO orders(number) VALUES('A-1')");
    // These lines and the SQL line added below come once per start, not once per pass.
    const std::vector<std::string> head = {"RenderTitle: Database Iterator", "ScriptName: DatabaseIterator1",
                                           "Action: Iterate SQL Data"};
    struct Case {
        std::string sql;
        std::vector<std::string> passes;
    };
    // With one row there are two passes: iteration 0 fills both variables and succeeds, iteration
    // 1 finds no row and ends with "Failed", which is the normal end of a loop and not an error.
    // The warning about an empty row belongs to a query that gave no row at all, so it is missing
    // from the first case.
    const std::vector<Case> cases = {
        {"SELECT number FROM orders",
         {"Iteration: 0", "Setup variable: Number", "Variable data: A-1\n", "Setup variable: Row",
          "Variable data: 0\n", "Status: Succeeded", "Iteration: 1", "Status: Failed"}},
        {"SELECT number FROM orders WHERE 0",
         {"Iteration: 0", "Warning: SQL query returned empty row", "Status: Failed"}},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBIterator> iterator = NewIterator(connection, c.sql, "Number", "Row");
        ComPtr<IteratorTraceDebugger> debugger;
        vlm::CreateObject(debugger);
        // Done before the debugger is attached, so that the identity is known for the very first
        // line.
        iterator->QueryInterface(IUnknown::iid,
                                 reinterpret_cast<void**>(debugger->own.ReleaseAndGetAddressOf()));
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(iterator.Get(), support), S_OK);
        support->put_Debugger(debugger.Get());
        ComPtr<IDispatchEx> number = Variable(), row = Variable();
        Prepare(iterator.Get(), {{"Number", number.Get()}, {"Row", row.Get()}});
        // The passes returned are ignored here; the call is made for the lines it leaves in the
        // debugger.
        Passes(iterator.Get(), number.Get(), row.Get(), {number.Get()});
        std::vector<std::string> expected = head;
        expected.push_back("SQL Code: " + c.sql + "\n");
        expected.insert(expected.end(), c.passes.begin(), c.passes.end());
        EXPECT_EQ(debugger->lines, expected) << c.sql;
    }
}

// Lines the loop cannot be written from fail its start with the line named, once, and the query never runs.
TEST_F(DatabaseIteratorTest, LinesThatNameNoVariableAreLoggedAtTheStart) {
    // The form name=column, which Database Access takes, is refused here because the iterator goes
    // by position. The second case shows that one bad line is enough, even when the first line is
    // a good name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Id=number\nNote=note", "The variables line \"Id=number\" is no variable name"},
        {"Id\nNote=note", "The variables line \"Note=note\" is no variable name"},
        {"", "The first line of the variables names no variable"},
    };
    for (const auto& [lines, logged] : cases) {
        logger->entries.clear();
        ComPtr<IKVBIterator> iterator = NewIterator(connection, "SELECT number, note FROM orders", lines);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(iterator.Get(), ui), S_OK);
        // Writing the script succeeds even with bad lines; the failure is kept for Start2. Since
        // the log is cleared before this call and must hold one entry at the end, a line logged
        // here as well would fail the test.
        ASSERT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        const std::uint64_t failures = vlm::ComponentFailureCount();
        LONG result = -1;
        // The null arguments match the fragment written for such lines, which calls
        // Start2(message, null).
        EXPECT_EQ(iterator->Start2(nullptr, nullptr, nullptr, &result), S_OK);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(vlm::ComponentFailureCount(), failures + 1);
        ASSERT_EQ(LoggedErrors().size(), 1u) << lines;
        EXPECT_NE(LoggedErrors()[0].find(logged), std::string::npos) << LoggedErrors()[0];
    }
}

TEST_F(DatabaseIteratorTest, PlaceholderValuesCannotChangeTheQuery) {
    // The doubled quote is SQL's way of writing one quote, so the stored number is O'Brien.
    Exec(connection, "INSERT INTO orders(number, note) VALUES('O''Brien', 'quoted')");
    Exec(connection, "INSERT INTO orders(number, note) VALUES('7', 'plain')");
    struct Case {
        std::string sql, value;
        std::vector<std::string> passes;
    };
    // A value is compared as one piece of data, whether or not the placeholder stands in quotes.
    // O'Brien finds its row although it holds a quote. "0 OR 1=1" looks for a number with exactly
    // that text and finds none; pasted into the SQL it would have matched both rows.
    const std::vector<Case> cases = {
        {"SELECT note FROM orders WHERE number = '<%Value%>'", "O'Brien", {"quoted"}},
        {"SELECT note FROM orders WHERE number = '<%Value%>'", "x' OR '1'='1", {}},
        {"SELECT note FROM orders WHERE number = <%Value%>", "7", {"plain"}},
        {"SELECT note FROM orders WHERE number = <%Value%>", "0 OR 1=1", {}},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBIterator> iterator = NewIterator(connection, c.sql, "Note");
        ComPtr<IDispatchEx> value = Variable(TextValue(c.value)), note = Variable();
        Prepare(iterator.Get(), {{"Value", value.Get()}, {"Note", note.Get()}});
        // The value is read when the query starts, not when it was handed over.
        PutVariableValueEx(value.Get(), TextValue(c.value).Get());
        EXPECT_EQ(Passes(iterator.Get(), note.Get(), nullptr, {note.Get()}), c.passes) << c.value;
    }
}

TEST_F(DatabaseIteratorTest, TheInstallationPathAndPlaceholdersAreFilledInTheConnection) {
    // Stands in for the installed product: <%VLMROOT%> is filled from this registry value, while
    // <%File%> comes from a variable. Together they must give the path of shop.db, the file that
    // holds the row inserted next.
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "Path", home.Path());
    Exec(connection, "INSERT INTO orders(number) VALUES('A-1')");
    ComPtr<IKVBIterator> iterator =
        NewIterator(SqliteConnection("<%VLMROOT%>/<%File%>"), "SELECT number FROM orders", "Number");
    ComPtr<IDispatchEx> number = Variable(), file = Variable(TextValue("shop.db"));
    Prepare(iterator.Get(), {{"Number", number.Get()}, {"File", file.Get()}});
    EXPECT_EQ(Passes(iterator.Get(), number.Get(), nullptr, {number.Get()}),
              (std::vector<std::string>{"A-1"}));
}

TEST_F(DatabaseIteratorTest, CachedConnectionIsSharedWithDatabaseAccess) {
    Exec(connection, "INSERT INTO orders(number) VALUES('A-1')");
    ComPtr<IKVBIterator> iterator = NewIterator(connection, "SELECT number FROM orders", "Number");
    EnableCache(iterator.Get(), 1, 0);
    ComPtr<IDispatchEx> number = Variable();
    Prepare(iterator.Get(), {{"Number", number.Get()}});
    // The cache entry hangs on the message, so the message must be set before Start2. In a rule
    // the first line of the generated code does this.
    iterator->put_Message(message.Get());
    LONG result = 0;
    // Only the first row is fetched, so the iterator's loop is still open while the other
    // component uses the same connection below.
    EXPECT_EQ(iterator->Start2(nullptr, number.Get(), nullptr, &result), S_OK);
    EXPECT_EQ(result, 1);
    const ComPtr<IUnknown> session = CacheEntry(message.Get(), KVBFormatCacheKey(connection, "Rowset"));
    EXPECT_TRUE(session);
    // Both components are given the same connection string, and the cache key is made from it; a
    // difference in the text would give two entries.
    ComPtr<IKVBProcessor> writer =
        NewDBWriter(connection, "SELECT CAST(count(*) AS TEXT) AS n FROM orders", "N=n");
    EnableCache(writer.Get(), 1, 0);
    ComPtr<IDispatchEx> n = Variable();
    EXPECT_EQ(RunComponent(writer.Get(), {{"N", n.Get()}}, message.Get()), 1);
    EXPECT_EQ(ValueOf(n.Get()), "1");
    // The same object under the key after the second component ran shows that it took the entry
    // over and did not replace it with a connection of its own.
    EXPECT_EQ(CacheEntry(message.Get(), KVBFormatCacheKey(connection, "Rowset")), session);
}

namespace {
// Reads one figure of the Linux process status, for example "VmRSS:". The rfind call with position
// 0 tests whether the line starts with the field; stol then skips the blanks and stops at the unit
// after the digits. A field that is not found gives -1.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}
} // namespace

TEST_F(DatabaseIteratorTest, ALongQueryHoldsOneRowAtATime) {
    // 100,000 rows of 1,000 bytes: about 100 MB if rows were kept.
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "SELECT i, replace(hex(zeroblob(500)), '0', 'x') AS text FROM n";
    // The SQLite driver keeps a whole result unless told to step through it.
    ComPtr<IKVBIterator> iterator =
        NewIterator(SqliteConnection(home.Path() + "/shop.db;StepAPI=1"), sql, "I\nText", "Row");
    // The loop is driven by hand below because Passes returns a text for each pass, and gathering
    // 100,000 of them would swamp the memory being measured.
    ComPtr<IDispatchEx> i = Variable(), text = Variable(), row = Variable();
    Prepare(iterator.Get(), {{"I", i.Get()}, {"Text", text.Get()}, {"Row", row.Get()}});
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long before = StatusKilobytes("VmRSS:");
    LONG result = 0;
    long passes = 0;
    for (iterator->Start2(nullptr, i.Get(), row.Get(), &result); result == 1; iterator->Next(&result))
        ++passes;
    EXPECT_EQ(passes, 100000);
    // The last Next finds no row and empties the first variable, but Row and Text keep the values
    // of the final row: number 99999, counted from 0, and 500 zero bytes written as 1,000
    // characters.
    EXPECT_EQ(ValueOf(row.Get()), "99999");
    EXPECT_EQ(ValueOf(text.Get()).size(), 1000u);
    // The peak may rise by 30 MB over the level before the loop, far below the 100 MB that keeping
    // the rows would take, with room for the driver's own buffers.
    EXPECT_LT(StatusKilobytes("VmHWM:") - before, 30 * 1024);
}

} // namespace database_iterator_test
