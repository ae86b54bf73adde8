/*
 * Checks how OLE DB initialization strings are parsed into properties and how those become an ODBC
 * connection string. Odbc() chains the two steps, so its callers compare text in with text out,
 * while the syntax test calls the parser alone. No connection is opened, so the data sources and
 * drivers named need not exist.
 */
#include "platform/oledb/InitString.h"

#include <gtest/gtest.h>

namespace init_string_test {

using vlm::oledb::InitProperties;

// Broken syntax counts as a test failure here; a refused conversion is an expected outcome and
// comes back as "(refused)", with its reason in problem.
std::string Odbc(const std::string& text, std::string* problem = nullptr) {
    InitProperties properties;
    EXPECT_TRUE(vlm::oledb::ParseInitString(text, properties)) << text;
    std::string connection, why;
    const bool ok = vlm::oledb::OdbcConnectionString(properties, connection, why);
    if (problem)
        *problem = why;
    return ok ? connection : "(refused)";
}

TEST(InitString, ReadsTheOdbcProvidersForms) {
    // The third case crosses two quotings: 'it''s;{x}' is read as it's;{x}, then put in braces for
    // ODBC with its closing brace doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"Provider=MSDASQL;Extended Properties=\"DRIVER=/x/y.so;Database=/tmp/a b.db\"",
         "DRIVER=/x/y.so;Database=/tmp/a b.db"},
        {"Provider=MSDASQL.1;Persist Security Info=False;Data Source=Orders", "DSN=Orders"},
        {"provider=msdasql;data source=Orders;user id=ann;password='it''s;{x}'",
         "DSN=Orders;UID=ann;PWD={it's;{x}}}"},
        {"Extended Properties='DSN=A;';Initial Catalog=shop", "DSN=A;DATABASE=shop"},
        {" Data Source = Spaced ; ", "DSN=Spaced"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Odbc(text), expected) << text;
}

TEST(InitString, RefusesOtherProvidersAndEmptyStrings) {
    std::string problem;
    EXPECT_EQ(Odbc("Provider=SQLOLEDB;Data Source=x", &problem), "(refused)");
    EXPECT_NE(problem.find("SQLOLEDB"), std::string::npos);
    EXPECT_EQ(Odbc("Persist Security Info=False", &problem), "(refused)");
}

TEST(InitString, RejectsBrokenSyntax) {
    InitProperties properties;
    EXPECT_FALSE(vlm::oledb::ParseInitString("Data Source=\"unterminated", properties));
    EXPECT_FALSE(vlm::oledb::ParseInitString("Data Source=\"a\"b", properties));
    EXPECT_FALSE(vlm::oledb::ParseInitString("JustAWord", properties));
    EXPECT_TRUE(vlm::oledb::ParseInitString("", properties));
    EXPECT_TRUE(properties.empty());
}

} // namespace init_string_test
