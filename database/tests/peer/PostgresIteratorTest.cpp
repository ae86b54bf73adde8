// The Database Iterator against a PostgreSQL cluster the tests start: column types as text, hostile
// placeholder values, and memory over a long query.
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/peer/PostgresCluster.h"

#include <fstream>

namespace postgres_iterator_test {

// Each test builds its iterators from one connection string, and the suite's setup has to run
// before any fixture is constructed because the port in that string is set only by Start.
class PostgresIteratorTest : public DatabaseFixture {
protected:
    // Start returns at once when the cluster already runs, so the suites of one program share a
    // single server and its tables; that is why the tests drop their tables before making them.
    static void SetUpTestSuite() { ASSERT_TRUE(PostgresCluster::Instance().Start()); }
    PostgresIteratorTest() : connection(PostgresCluster::Instance().Connection()) {}
    std::string connection;
};

TEST_F(PostgresIteratorTest, ColumnsOfEveryTypeReachTheVariablesAsText) {
    Exec(connection, "DROP TABLE IF EXISTS typed");
    Exec(connection, "CREATE TABLE typed(id INTEGER PRIMARY KEY, amount NUMERIC(10,2), day DATE, "
                     "name TEXT, long_text TEXT)");
    // Row 1 brings a scale to fill up (2.5 in NUMERIC(10,2) reads 2.50), characters of several
    // bytes and a text of 20003 characters whose "end" would be missing if it were cut; row 2 is
    // NULL in all but its key.
    Exec(connection, "INSERT INTO typed VALUES(1, 2.5, '2024-02-29', 'Zoë ✓', repeat('L', 20000) || 'end'), "
                     "(2, NULL, NULL, NULL, NULL)");
    ComPtr<IKVBIterator> iterator =
        NewIterator(connection, "SELECT id, amount, day, name, long_text FROM typed ORDER BY id",
                    "Id\nAmount\nDay\nName\nLong", "Row");
    ComPtr<IDispatchEx> id = Variable(), amount = Variable(), day = Variable(), name = Variable(),
                        longText = Variable(), row = Variable();
    Prepare(iterator.Get(), {{"Id", id.Get()},
                             {"Amount", amount.Get()},
                             {"Day", day.Get()},
                             {"Name", name.Get()},
                             {"Long", longText.Get()},
                             {"Row", row.Get()}});
    const std::string longValue = std::string(20000, 'L') + "end";
    // Each string is one pass with the listed variables joined by "|". NULL reads as empty text
    // and Row counts from 0, so the second pass is "2", four empty values and "1".
    EXPECT_EQ(Passes(iterator.Get(), id.Get(), row.Get(),
                     {id.Get(), amount.Get(), day.Get(), name.Get(), longText.Get(), row.Get()}),
              (std::vector<std::string>{"1|2.50|2024-02-29|Zoë ✓|" + longValue + "|0", "2|||||1"}));
}

TEST_F(PostgresIteratorTest, HostileValuesSelectOnlyTheIntendedRows) {
    Exec(connection, "DROP TABLE IF EXISTS owners");
    Exec(connection, "CREATE TABLE owners(id INTEGER PRIMARY KEY, owner TEXT)");
    Exec(connection, "INSERT INTO owners VALUES(1, 'ann'), (2, 'bob'), (3, 'O''Hara')");
    struct Case {
        std::string sql, value;
        std::vector<std::string> passes;
    };
    // Inside quotes the whole value is data: O'Hara has to find row 3, and a quote in the value
    // must not end the literal.
    const std::string byOwner = "SELECT owner FROM owners WHERE owner = '<%Value%>' ORDER BY id";
    // Without quotes around it nothing marks where the value ends, so "2" selects bob while "2 OR
    // 1=1" must give no pass at all.
    const std::string byId = "SELECT owner FROM owners WHERE id = <%Value%> ORDER BY id";
    const std::vector<Case> cases = {
        {byOwner, "O'Hara", {"O'Hara"}},    {byOwner, "x' OR '1'='1", {}}, {byOwner, "\\' OR 1=1 --", {}},
        {byOwner, "$$ OR 1=1 --", {}},      {byId, "2", {"bob"}},          {byId, "2 OR 1=1", {}},
        {byId, "2; DROP TABLE owners", {}},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBIterator> iterator = NewIterator(connection, c.sql, "Owner");
        ComPtr<IDispatchEx> value = Variable(TextValue(c.value)), owner = Variable();
        Prepare(iterator.Get(), {{"Value", value.Get()}, {"Owner", owner.Get()}});
        EXPECT_EQ(Passes(iterator.Get(), owner.Get(), nullptr, {owner.Get()}), c.passes) << c.value;
    }
    // An empty list of passes would not show a DROP or a change that ran beside the query, so the
    // table itself is read once more.
    EXPECT_EQ(Query(connection, "SELECT owner FROM owners ORDER BY id"),
              (TableRows{{"ann"}, {"bob"}, {"O'Hara"}}));
}

namespace {
// Gives the number on the line that starts with the field, colon included, or -1 if there is none:
// stol skips the blanks after the name and stops before the unit, so "VmRSS:   5120 kB" gives
// 5120.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}
} // namespace

TEST_F(PostgresIteratorTest, ALongQueryHoldsOneRowAtATime) {
    // The driver keeps a whole result unless it fetches through a cursor.
    std::string streamed = connection;
    // The string ends with the quote that closes Extended Properties; inserting before that last
    // character keeps the options among those the driver reads.
    streamed.insert(streamed.size() - 1, ";UseDeclareFetch=1;Fetch=100");
    ComPtr<IKVBIterator> iterator =
        NewIterator(streamed, "SELECT i, repeat('x', 1000) AS text FROM generate_series(1, 100000) AS i",
                    "I\nText", "Row");
    ComPtr<IDispatchEx> i = Variable(), text = Variable(), row = Variable();
    Prepare(iterator.Get(), {{"I", i.Get()}, {"Text", text.Get()}, {"Row", row.Get()}});
    // Writing 5 sets VmHWM back to the present resident size. The temporary stream closes at the
    // end of the statement, so the reset is done before the baseline is read.
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long before = StatusKilobytes("VmRSS:");
    LONG result = 0;
    long passes = 0;
    for (iterator->Start2(nullptr, i.Get(), row.Get(), &result); result == 1; iterator->Next(&result))
        ++passes;
    EXPECT_EQ(passes, 100000);
    // After the last row the loop variable is emptied, while Row keeps the last index, counted
    // from 0, and Text keeps the last row's value.
    EXPECT_EQ(ValueOf(row.Get()), "99999");
    EXPECT_EQ(ValueOf(i.Get()), "(empty)");
    EXPECT_EQ(ValueOf(text.Get()).size(), 1000u);
    // The texts alone come to 100000 x 1000 bytes, about 97656 kB, so a result held whole would go
    // far past the 30720 kB allowed here.
    EXPECT_LT(StatusKilobytes("VmHWM:") - before, 30 * 1024);
}

} // namespace postgres_iterator_test
