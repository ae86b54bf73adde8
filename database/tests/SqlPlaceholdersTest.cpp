// How placeholders fill an SQL text: literals that hold one become bound markers, a bare value is a
// number, comments and the quoting forms of SQLite and PostgreSQL are read, unreadable texts refused.
#include "database/SqlPlaceholders.h"

#include <gtest/gtest.h>

namespace sql_placeholders_test {

struct Case {
    std::string text;
    std::string sql;                   // the filled text; empty when refused
    std::vector<std::string> literals; // the texts the literal markers bind, in order
    std::string refusal = {};          // a part of the reason when refused
};

TEST(SqlPlaceholders, FillAsTheStatementReadsThem) {
    const KVBVariableMap values = {{"X", "it's"}, {"N", "-12.5"},  {"Bad", "1 OR 1=1"}, {"Name", "number"},
                                   {"Empty", ""}, {"Id", "col_1"}, {"Nl", "1\nDROP"},   {"Quote", "a\"; --"}};
    const Case cases[] = {
        {"SELECT 1", "SELECT 1", {}},
        {"SELECT '<%X%>'", "SELECT ?", {"it's"}},
        {"SELECT 'a''b <%X%> c'", "SELECT ?", {"a'b it's c"}},
        {"SELECT 'plain', '<%X%>' || 'x'", "SELECT 'plain', ? || 'x'", {"it's"}},
        {"SELECT x FROM t WHERE n = <%N%>", "SELECT x FROM t WHERE n = -12.5", {}},
        {"SELECT 5-<%N%>", "SELECT 5- -12.5", {}},
        {"SELECT <%Empty%>1", "SELECT 1", {}},
        {"SELECT <%Nobody%>1", "SELECT 1", {}},
        {"WHERE n = <%Bad%>", "", {}, "<%Bad%> stands outside a quoted literal of the SQL statement"},
        {"WHERE n = <%Name%>", "", {}, "<%Name%> stands outside"},
        // Comments: a quote there is no literal, a placeholder there expands to nothing.
        {"-- the customer's order\nUPDATE t SET s = 1 WHERE n = <%Bad%>", "", {}, "<%Bad%> stands outside"},
        {"-- the customer's order\nWHERE n = <%N%>", " \nWHERE n = -12.5", {}},
        {"/* it's */ WHERE n = '<%X%>'", "  WHERE n = ?", {"it's"}},
        {"WHERE n = 1 -- <%Nl%>", "WHERE n = 1  ", {}},
        // A bare CR ends a "--" comment, as PostgreSQL ends it; SQLite must not take the next line in.
        {"-- note\rUPDATE t SET s = '<%X%>'", " \rUPDATE t SET s = ?", {"it's"}},
        {"-- note <%Bad%>\r\nWHERE n = <%N%>", " \r\nWHERE n = -12.5", {}},
        {"/* <%Bad%> */ SELECT 1", "  SELECT 1", {}},
        {"SELECT '--', '<%X%>' -- ok", "SELECT '--', ?  ", {"it's"}},
        // PostgreSQL's escape literals and dollar quoting.
        {"SELECT E'\\'<%X%>\\n\\x41\\101\\u00e9'", "SELECT ?", {"'it's\nAA\xc3\xa9"}},
        {"SELECT e'a\\\\' || '<%X%>'", "SELECT e'a\\\\' || ?", {"it's"}},
        {"SELECT N'<%X%>'", "SELECT ?", {"it's"}},
        {"SELECT $$<%X%> 'q'$$", "SELECT ?", {"it's 'q'"}},
        {"SELECT $t$ $$ <%X%> $t$, '<%X%>'", "SELECT ?, ?", {" $$ it's ", "it's"}},
        {"SELECT $$it's$$, <%N%>", "SELECT $$it's$$, -12.5", {}},
        {"SELECT a$b, '<%X%>'", "SELECT a$b, ?", {"it's"}},
        {"SELECT type'x', '<%X%>'", "SELECT type'x', ?", {"it's"}},
        // Quoted names take plain names only.
        {"SELECT \"<%Id%>\" FROM t", "SELECT \"col_1\" FROM t", {}},
        {"SELECT \"<%Quote%>\" FROM t", "", {}, "<%Quote%> stands inside a quoted name"},
        {"SELECT \"it's\" FROM t WHERE n = <%N%>", "SELECT \"it's\" FROM t WHERE n = -12.5", {}},
        // The statement's own markers stay in their places among the literals'.
        {"INSERT INTO t VALUES(?, '<%X%>', ?, '?')", "INSERT INTO t VALUES(?, ?, ?, '?')", {"it's"}},
        // Texts that cannot be read.
        {"SELECT 'open <%X%>", "", {}, "a quoted literal has no end"},
        {"SELECT 1 /* open", "", {}, "a /* comment has no end"},
        {"/* a /* b */ <%N%> */", "", {}, "a comment stands inside a comment"},
        {"SELECT $q$ <%X%>", "", {}, "a $q$ literal has no end"},
        {"SELECT \"open", "", {}, "a quoted name has no end"},
        {"SELECT X'<%X%>'", "", {}, "literal of bits, bytes or Unicode escapes"},
        {"SELECT U&'<%X%>'", "", {}, "literal of bits, bytes or Unicode escapes"},
        // Nothing to run.
        {"", "", {}, "has nothing to run"},
        {" \r\n\t", "", {}, "has nothing to run"},
        {"-- UPDATE t SET s = 1\n", "", {}, "has nothing to run"},
        {"/* UPDATE t SET s = 1 */ ; ;", "", {}, "has nothing to run"},
        {"<%Empty%><%Nobody%>", "", {}, "has nothing to run"},
        // A negative value lifts SQLite's LIMIT: refused in a LIMIT or OFFSET clause, taken elsewhere.
        {"SELECT x FROM t LIMIT <%N%>", "", {}, "<%N%> stands in a LIMIT or OFFSET clause"},
        {"SELECT x FROM t limit 5 offset <%N%>", "", {}, "<%N%> stands in a LIMIT or OFFSET clause"},
        {"SELECT x FROM t LIMIT 5, <%N%>", "", {}, "<%N%> stands in a LIMIT or OFFSET clause"},
        {"SELECT x FROM t WHERE n > <%N%> LIMIT 2", "SELECT x FROM t WHERE n > -12.5 LIMIT 2", {}},
        {"SELECT x FROM (SELECT x FROM t LIMIT 1) WHERE x > <%N%>",
         "SELECT x FROM (SELECT x FROM t LIMIT 1) WHERE x > -12.5",
         {}},
        {"SELECT x FROM t LIMIT 1; SELECT <%N%>", "SELECT x FROM t LIMIT 1; SELECT -12.5", {}},
        {"SELECT credit_limit FROM t WHERE credit_limit > <%N%>",
         "SELECT credit_limit FROM t WHERE credit_limit > -12.5",
         {}},
    };
    for (const Case& c : cases) {
        KVBFilledSql filled;
        const std::string refused = KVBFillSqlPlaceholders(c.text, values, "statement", filled);
        if (!c.refusal.empty()) {
            EXPECT_NE(refused.find(c.refusal), std::string::npos) << c.text << "\n" << refused;
            continue;
        }
        EXPECT_EQ(refused, "") << c.text;
        EXPECT_EQ(filled.sql, c.sql) << c.text;
        std::vector<std::string> literals;
        for (const KVBSqlMarker& marker : filled.markers)
            if (marker.literal)
                literals.push_back(marker.text);
        EXPECT_EQ(literals, c.literals) << c.text;
    }
    KVBFilledSql filled;
    ASSERT_EQ(KVBFillSqlPlaceholders("INSERT INTO t VALUES(?, '<%X%>', ?, '?')", values, "statement", filled),
              "");
    ASSERT_EQ(filled.markers.size(), 3u);
    EXPECT_EQ(
        std::vector<bool>({filled.markers[0].literal, filled.markers[1].literal, filled.markers[2].literal}),
        std::vector<bool>({false, true, false}));
}

// Where a text parts into statements, each as the driver gets it with the kinds of its markers
// ("L" a literal's, "?" the text's own).
TEST(SqlPlaceholders, StatementsEndAtSemicolonsOutsideLiteralsBracketsAndRoutineBodies) {
    const KVBVariableMap values = {{"X", "a;b"}, {"Empty", ""}};
    const struct {
        std::string text;
        std::vector<std::string> statements; // each statement's text, then its markers' kinds
    } cases[] = {
        {"SELECT 1", {"SELECT 1|"}},
        {"SELECT 1;\r\n-- done\r\n", {"SELECT 1|"}},
        {"UPDATE a SET n = ?; UPDATE b SET s = '<%X%>', n = ?",
         {"UPDATE a SET n = ?|?", " UPDATE b SET s = ?, n = ?|L?"}},
        {";; SELECT ';', \"a;b\", $$;$$, E'\\';' -- ;\n; /* ; */",
         {" SELECT ';', \"a;b\", $$;$$, E'\\';'  \n|"}},
        {"BEGIN; UPDATE t SET n = ?;COMMIT", {"BEGIN|", " UPDATE t SET n = ?|?", "COMMIT|"}},
        {"SELECT (1; 2); SELECT 3", {"SELECT (1; 2)|", " SELECT 3|"}},
        {"<%Empty%>; SELECT 1", {" SELECT 1|"}},
        // SQLite's trigger bodies, with a CASE ... END inside.
        {"CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN UPDATE u SET n = CASE WHEN 1 THEN 2 END; "
         "DELETE FROM v; END; SELECT 1",
         {"CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN UPDATE u SET n = CASE WHEN 1 THEN 2 END; "
          "DELETE FROM v; END|",
          " SELECT 1|"}},
        // PostgreSQL's bodies: BEGIN ATOMIC ... END, and a dollar-quoted one.
        {"create or replace function f() returns int language sql begin atomic select 1; end; select 2",
         {"create or replace function f() returns int language sql begin atomic select 1; end|",
          " select 2|"}},
        {"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql; SELECT 2",
         {"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql|", " SELECT 2|"}},
        // BEGIN outside a routine is a statement of its own.
        {"CREATE TABLE t(n INT); BEGIN; END", {"CREATE TABLE t(n INT)|", " BEGIN|", " END|"}},
    };
    for (const auto& c : cases) {
        KVBFilledSql filled;
        ASSERT_EQ(KVBFillSqlPlaceholders(c.text, values, "statement", filled), "") << c.text;
        std::vector<std::string> statements;
        for (std::size_t s = 0; s < filled.statements.size(); ++s) {
            const KVBSqlStatement statement = filled.Statement(s);
            std::string text = std::string(statement.sql) + "|";
            for (const KVBSqlMarker& marker : statement.markers)
                text += marker.literal ? "L" : "?";
            statements.push_back(text);
        }
        EXPECT_EQ(statements, c.statements) << c.text;
    }
}

TEST(SqlPlaceholders, CostIsLinearInTheText) {
    // A long run of comment openers, quotes and placeholders is read once.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "'<%X%>' -- x\n/* y */ $$<%X%>$$ ";
    KVBFilledSql filled;
    EXPECT_EQ(KVBFillSqlPlaceholders(text, {{"X", std::string(1000, 'v')}}, "statement", filled), "");
    EXPECT_EQ(filled.LiteralCount(), 40000u);
}

} // namespace sql_placeholders_test
