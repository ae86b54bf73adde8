// One Database Access insert per message through velmora run, into SQLite and into PostgreSQL, beside
// the same inserts sent straight through ODBC by this program: messages per second of each and their
// ratio (the cost of the rule engine and of the OLE DB layer over ODBC). The sides take turns, ROUNDS
// times, the first side changing each round: a synced insert's time follows the disk's other load,
// which no single pair of runs is free of. Beside the rates, each side's CPU time per row (velmora's
// whole process; this program's for the direct side) shows the own work per row apart from the disk,
// and the same mails through the Line Parser alone show what of it is the rule run's. Work done after
// each wait on a sync finds the caches cold and costs more than in a run that never waits, the more
// so the more work a row takes: a last SQLite round in a memory file system shows both sides without
// the wait.
//
// usage: bench_db_insert [MESSAGES] [ROUNDS]   (default 10000 and 2)
//
// velmora runs in a temporary VELMORA_HOME where the libraries are registered; the PostgreSQL cluster
// is a private one made and started for the run (as the "postgres" user when run as root). Each
// database starts with an empty table; both sides insert one row per message on one connection in
// autocommit mode, with a statement prepared once: velmora keeps its command on the cached connection, the
// direct side prepares and binds before its loop and executes once per row.
#include "bench/ChildProcess.h"
#include "database/tests/peer/PostgresCluster.h"

#include <sql.h>
#include <sqlext.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* kInsert = "INSERT INTO orders(number) VALUES(?)";

std::string OleDbForm(const std::string& odbc) {
    return "Provider=MSDASQL;Extended Properties=\"" + odbc + "\"";
}

// The rule set: a Line Parser pulls the order number, Database Access inserts it as a parameter, its
// connection kept in the session's cache. Without a connection, the Line Parser alone: the rule run's
// own cost on the same mails.
std::string RuleSet(const std::string& connection) {
    auto descriptor = [](const std::string& title, const std::string& name, int category, int flags,
                         const std::string& text, const std::string& custom) {
        return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + title +
               "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
               "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + custom + "}\r\n";
    };
    const std::string parser = "component {6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}\r\n{\r\n" +
                               descriptor("LineParser1", "LineParser1", 2, 65, "Order number:", "") +
                               "Name='OrderNumber'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n}\r\n";
    const std::string writer =
        "component {D9A95C60-1460-4078-B025-709BBF552F74}\r\n{\r\n" +
        descriptor("Insert", "DatabaseAccess1", 4, 2, connection,
                   "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\nSQLString='" +
                       std::string(kInsert) +
                       "'\r\nSQLVariables='OrderNumber=p1'\r\nCacheEnable=1\r\nCacheSession=1\r\n}\r\n") +
        "CustomString=''\r\n}\r\n";
    const std::string components = connection.empty() ? parser : parser + writer;
    return "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n"
           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n {\r\n  ScriptName='Rule1'\r\n"
           "  RenderTitle='Insert each order'\r\n  SubjectMark=''\r\n  Flags=1\r\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n  {\r\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n   {\r\n    RenderTitle='Processing'\r\n"
           "    Category=234882910\r\n    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n    "
           "{\r\n" +
           components + "    }\r\n   }\r\n  }\r\n }\r\n}\r\n";
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs sql with ODBC; with count, count INSERTs of kInsert, prepared and bound once and executed with each
// row's value, as a program of its own would insert them. Answers the seconds the inserts took, or -1 on
// failure; cpuSeconds, the CPU time they took.
double Odbc(const std::string& connection, const std::string& sql, std::size_t count, double& cpuSeconds) {
    SQLHENV environment = nullptr;
    SQLHDBC handle = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &handle);
    std::string text = connection;
    double seconds = -1;
    if (SQL_SUCCEEDED(SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                       nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        SQLHSTMT statement = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, handle, &statement);
        bool ok = SQL_SUCCEEDED(
            SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        char number[32] = {};
        SQLLEN length = 0;
        if (ok && count > 0) {
            SQLAllocHandle(SQL_HANDLE_STMT, handle, &statement);
            ok = SQL_SUCCEEDED(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kInsert)),
                                          SQL_NTS)) &&
                 SQL_SUCCEEDED(SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                                                sizeof number, 0, number, sizeof number, &length));
            for (std::size_t i = 0; ok && i < count; ++i) {
                length = std::snprintf(number, sizeof number, "ORD-%zu", i + 1);
                ok = SQL_SUCCEEDED(SQLExecute(statement));
            }
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
        }
        if (ok) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpuSeconds = ProcessCpuSeconds() - cpuStart;
        }
        SQLDisconnect(handle);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, handle);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return seconds;
}

double Odbc(const std::string& connection, const std::string& sql) {
    double ignored = 0;
    return Odbc(connection, sql, 0, ignored);
}

struct Figures {
    double velmora = -1, direct = -1, startup = -1, velmoraCpu = 0, directCpu = 0;
    // The same run with the Line Parser alone.
    double parsing = -1, parsingCpu = 0;
};

constexpr const char* kCreate = "CREATE TABLE orders(id SERIAL PRIMARY KEY, number TEXT)";

// Each side into a table of its own making: dropped and made anew before it runs.
void VelmoraSide(const std::string& odbc, const std::string& rules, const std::string& parsingRules,
                 const std::string& mbox, const std::string& single, Figures& figures) {
    Odbc(odbc, "DROP TABLE IF EXISTS orders");
    Odbc(odbc, kCreate);
    const vlm::bench::Outcome one = vlm::bench::Spawn(VELMORA_PATH, {"run", rules, single});
    Odbc(odbc, "DELETE FROM orders");
    const vlm::bench::Outcome all = vlm::bench::Spawn(VELMORA_PATH, {"run", rules, mbox});
    const vlm::bench::Outcome parsing = vlm::bench::Spawn(VELMORA_PATH, {"run", parsingRules, mbox});
    if (one.ok && all.ok && parsing.ok) {
        figures.velmora = all.wallSeconds;
        figures.velmoraCpu = all.cpuSeconds;
        figures.startup = one.wallSeconds;
        figures.parsing = parsing.wallSeconds;
        figures.parsingCpu = parsing.cpuSeconds;
    }
}

void DirectSide(const std::string& odbc, std::size_t messages, Figures& figures) {
    Odbc(odbc, "DROP TABLE IF EXISTS orders");
    figures.direct = Odbc(odbc, kCreate, messages, figures.directCpu);
}

Figures Measure(const std::string& velmoraOdbc, const std::string& directOdbc, const std::string& rules,
                const std::string& parsingRules, const std::string& mbox, const std::string& single,
                std::size_t messages, bool velmoraFirst) {
    Figures figures;
    if (Odbc(velmoraOdbc, "SELECT 1") < 0 || Odbc(directOdbc, "SELECT 1") < 0)
        return figures;
    std::ofstream(rules, std::ios::binary | std::ios::trunc) << RuleSet(OleDbForm(velmoraOdbc));
    if (velmoraFirst) {
        VelmoraSide(velmoraOdbc, rules, parsingRules, mbox, single, figures);
        DirectSide(directOdbc, messages, figures);
    } else {
        DirectSide(directOdbc, messages, figures);
        VelmoraSide(velmoraOdbc, rules, parsingRules, mbox, single, figures);
    }
    Odbc(velmoraOdbc, "DROP TABLE IF EXISTS orders");
    Odbc(directOdbc, "DROP TABLE IF EXISTS orders");
    return figures;
}

// False when either side failed.
bool Print(const char* name, int round, bool velmoraFirst, const Figures& figures, std::size_t messages) {
    if (figures.velmora <= 0 || figures.direct <= 0) {
        std::printf("%-10s round %d failed\n", name, round);
        return false;
    }
    const double rows = static_cast<double>(messages);
    const double velmora = rows / figures.velmora;
    const double direct = rows / figures.direct;
    std::printf(
        "%-10s round %d (%s first): velmora run %7.0f msgs/s (%.3f s, start-up %.3f s, CPU %.3f ms/row)"
        "   ODBC direct %7.0f inserts/s (%.3f s, CPU %.3f ms/row)   ratio %.2f\n",
        name, round, velmoraFirst ? "velmora" : "direct", velmora, figures.velmora, figures.startup,
        figures.velmoraCpu * 1e3 / rows, direct, figures.direct, figures.directCpu * 1e3 / rows,
        velmora / direct);
    // The rest of velmora's CPU over the direct side's is the Database Access's own work per row, and
    // what the rule run costs more between synced inserts than in a run that never waits.
    std::printf("%-10s round %d: without the Database Access %7.0f msgs/s (%.3f s, CPU %.3f ms/row); "
                "the rest over ODBC direct %.3f ms/row\n",
                name, round, rows / figures.parsing, figures.parsing, figures.parsingCpu * 1e3 / rows,
                (figures.velmoraCpu - figures.parsingCpu - figures.directCpu) * 1e3 / rows);
    return true;
}

// odbcOf answers the connection of a side ("velmora" or "direct") in a round. False when a round failed.
bool Rounds(const char* name, const std::function<std::string(int, const char*)>& odbcOf,
            const std::string& home, const std::string& mbox, const std::string& single, std::size_t messages,
            int rounds) {
    const std::string rules = home + "/rules.txt", parsingRules = home + "/parsing-rules.txt";
    std::ofstream(parsingRules, std::ios::binary | std::ios::trunc) << RuleSet("");
    bool ok = true;
    for (int round = 1; round <= rounds; ++round) {
        const bool velmoraFirst = round % 2 == 1;
        ok = Print(name, round, velmoraFirst,
                   Measure(odbcOf(round, "velmora"), odbcOf(round, "direct"), rules, parsingRules, mbox,
                           single, messages, velmoraFirst),
                   messages) &&
             ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    if (messages == 0 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_db_insert [MESSAGES] [ROUNDS]\n");
        return 2;
    }
    std::string home = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return 1;
    setenv("VELMORA_HOME", home.c_str(), 1);
    const std::string mbox = home + "/orders.mbox", single = home + "/single.mbox";
    {
        std::ofstream all(mbox, std::ios::binary), one(single, std::ios::binary);
        for (std::size_t i = 1; i <= messages; ++i) {
            const std::string message =
                "From shop@example.org  Tue Dec 15 09:30:00 2026\nFrom: shop@example.org\n"
                "Subject: Order " +
                std::to_string(i) + "\n\nThank you.\nOrder number: ORD-" + std::to_string(i) + "\n\n";
            all << message;
            if (i == 1)
                one << message;
        }
    }
    int status = 0;
    if (!vlm::bench::Spawn(VELMORA_PATH, {"register"}).ok) {
        std::fprintf(stderr, "bench_db_insert: cannot register the libraries\n");
        status = 1;
    }
    if (status == 0) {
        std::printf("%zu messages, one Database Access INSERT each, %d rounds\n", messages, rounds);
        // A database file of its own for each side: a synced insert costs more while the file grows than
        // into the pages a dropped table left, so neither side inherits the other's.
        if (!Rounds(
                "SQLite",
                [&](int round, const char* side) {
                    return "DRIVER=" + std::string(kSqliteDriver) + ";Database=" + home + "/orders-" +
                           std::to_string(round) + "-" + side + ".db";
                },
                home, mbox, single, messages, rounds))
            status = 1;
        // The same in a memory file system, where a sync returns at once: each side's CPU per row without
        // the wait, so that the cost of work done with cold caches after every wait shows apart.
        std::string memory = "/dev/shm/velmora-bench-XXXXXX";
        if (std::filesystem::is_directory("/dev/shm") && mkdtemp(memory.data())) {
            if (!Rounds(
                    "SQLite/shm",
                    [&](int, const char* side) {
                        return "DRIVER=" + std::string(kSqliteDriver) + ";Database=" + memory + "/orders-" +
                               side + ".db";
                    },
                    home, mbox, single, messages, 1))
                status = 1;
            std::error_code ignored;
            std::filesystem::remove_all(memory, ignored);
        }
        PostgresCluster& cluster = PostgresCluster::Instance();
        if (cluster.Start()) {
            std::string odbc = cluster.Connection();
            odbc = odbc.substr(odbc.find('"') + 1);
            odbc.pop_back();
            if (!Rounds(
                    "PostgreSQL", [&](int, const char*) { return odbc; }, home, mbox, single, messages,
                    rounds))
                status = 1;
        } else {
            std::printf("PostgreSQL: the cluster did not start\n");
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
