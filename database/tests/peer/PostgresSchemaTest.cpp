// The default fields of Simple Database Access read from a PostgreSQL schema: the server's own
// primary-key indexes (named TABLE_pkey), a serial key, a key of two columns, a text key, a unique
// and a plain index.
#include "database/TableFieldDefaults.h"
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/peer/PostgresCluster.h"

namespace postgres_schema_test {

using Fields = std::vector<KVBTableFieldDefault>;

class PostgresSchemaTest : public DatabaseFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PostgresCluster::Instance().Start()); }
    PostgresSchemaTest() : connection(PostgresCluster::Instance().Connection()) {}
    std::string connection;
};

TEST_F(PostgresSchemaTest, DefaultRolesComeFromTheServersIndexes) {
    // The statements run one by one in this order, as the index needs its table. The primary keys
    // and the UNIQUE column get their indexes from the server; only people_city is made by name.
    for (const char* sql : {
             "DROP TABLE IF EXISTS people, lines, codes",
             "CREATE TABLE people(id SERIAL PRIMARY KEY, email TEXT UNIQUE, city TEXT, \"Last Name\" TEXT)",
             "CREATE INDEX people_city ON people(city)",
             "CREATE TABLE lines(num SMALLINT, item INTEGER, note TEXT, PRIMARY KEY(num, item))",
             "CREATE TABLE codes(code VARCHAR(8) PRIMARY KEY, big BIGINT)",
         })
        Exec(connection, sql);
    // Opened after the tables exist and kept for all cases; a failed Open ends the test before
    // Session is used.
    KVBDatabaseConnection opened;
    ASSERT_NO_THROW(opened.Open(connection, nullptr));
    // One call and its expected fields, each a column, its role and its variable name. The vectors
    // compare in order, so the fields must come in the order of the table's columns.
    struct Case {
        const char* table;
        bool select;
        Fields fields;
    };
    // With select set, a column without an index is a Result instead of an Update; indexed columns
    // keep their role, and a unique and a plain index both give Search. In lines the SMALLINT num,
    // first in the key, is the Autokey though it is not serial, and item is a Key; the text key of
    // codes is a Key too. "Last Name" loses its space in the variable name.
    const Case cases[] = {
        {"people",
         false,
         {{"id", "Autokey", "id"},
          {"email", "Search", "email"},
          {"city", "Search", "city"},
          {"Last Name", "Update", "LastName"}}},
        {"people",
         true,
         {{"id", "Autokey", "id"},
          {"email", "Search", "email"},
          {"city", "Search", "city"},
          {"Last Name", "Result", "LastName"}}},
        {"lines", false, {{"num", "Autokey", "num"}, {"item", "Key", "item"}, {"note", "Update", "note"}}},
        {"codes", true, {{"code", "Key", "code"}, {"big", "Result", "big"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBTableFieldDefaults(opened.Session(), c.table, c.select), c.fields) << c.table;
}

} // namespace postgres_schema_test
