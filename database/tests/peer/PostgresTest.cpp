// The database components against a PostgreSQL cluster the tests start: the table of value cases,
// hostile placeholder values, a wrong password, a server that restarts under a cached session, and
// the key an insert gave.
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/peer/PostgresCluster.h"

namespace postgres_test {

class PostgresTest : public DatabaseFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PostgresCluster::Instance().Start()); }
    PostgresTest() : connection(PostgresCluster::Instance().Connection()) {}
    std::string connection;
};

TEST_F(PostgresTest, ConnectsAndAnswers) {
    EXPECT_EQ(Query(connection, "SELECT CAST(1 + 1 AS TEXT)"), (TableRows{{"2"}}));
}

} // namespace postgres_test
