// Excel Access appends through velmora run, one per message, beside openpyxl appending the same rows to the
// same kind of workbook: rows per second of each, their ratio and the rows read back from both workbooks.
//
// usage: bench_excel_append [MESSAGES] [UNCACHED]   (defaults 10000 and 500)
//
// velmora runs in a temporary VELMORA_HOME where the libraries and the spreadsheet stand-in are
// registered. Its rule pulls the order number and the sender with two Line Parsers and appends them
// as one row. Two rows of figures:
//   cached    MESSAGES messages; the workbook stays open in the session's cache and is saved when the run
//             ends (and every few seconds). openpyxl loads the workbook, appends every row and saves once.
//   uncached  UNCACHED messages; each one opens the workbook, appends its row and saves the whole workbook,
//             so the run's cost grows with the square of the rows. openpyxl does the same per row.
// Both workbooks start as openpyxl writes them with one heading row, and both are counted afterwards.
// Under each row, the same run with the Line Parsers alone: the part of velmora's time that is not the
// append's. The three runs take turns, kCachedPasses times for the cached row (each pass on new
// workbooks), and each figure is its side's fastest pass: the machine's speed drifts between runs
// a second apart. The uncached row runs once, as openpyxl's side takes a quarter of a minute.
#include "bench/ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kPython = "/usr/bin/python3";
// Passes of the cached row.
constexpr int kCachedPasses = 3;

// The rule of the bench; without append, its two Line Parsers alone.
std::string RuleSet(const std::string& workbook, bool cached, bool append) {
    auto descriptor = [](const std::string& title, const std::string& name, int category, int flags,
                         const std::string& text, const std::string& custom) {
        return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + title +
               "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
               "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + custom + "}\r\n";
    };
    auto parser = [&](const std::string& name, int flags, const std::string& text,
                      const std::string& variable, int source) {
        return "component {6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}\r\n{\r\n" +
               descriptor(name, name, 2, flags, text, "") + "Name='" + variable +
               "'\r\nSource=" + std::to_string(source) + "\r\nSourceName=''\r\nStringEnd=''\r\n}\r\n";
    };
    const std::string cache =
        cached ? "CacheEnable=1\r\nCacheSession=1\r\n" : "CacheEnable=0\r\nCacheSession=0\r\n";
    const std::string access =
        "component {5792ED63-5780-4C86-BAAA-F91CA1D238D6}\r\n{\r\n" +
        descriptor("Append", "ExcelAccess1", 4, 1, workbook,
                   "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}"
                   "\r\n{\r\nVariables='OrderNumber'\r\n          'Sender'\r\n          "
                   "''\r\n" +
                       cache + "}\r\n") +
        "CustomString=''\r\n}\r\n";
    return "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n"
           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n {\r\n  ScriptName='Rule1'\r\n"
           "  RenderTitle='Append each order'\r\n  SubjectMark=''\r\n  Flags=1\r\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n  {\r\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n   {\r\n    RenderTitle='Processing'\r\n"
           "    Category=234882910\r\n    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n    "
           "{\r\n" +
           parser("LineParser1", 65, "Order number:", "OrderNumber", 1) +
           parser("LineParser2", 8192, "", "Sender", 2) + (append ? access : "") +
           "    }\r\n   }\r\n  }\r\n }\r\n}\r\n";
}

// Makes argv[1] with one heading row; with argv[2], appends that many rows as the rule does and saves once;
// with argv[3] "each", loads, appends and saves once per row.
constexpr const char* kOpenpyxl = R"PY(
import sys, openpyxl
path = sys.argv[1]
if len(sys.argv) == 2:
    wb = openpyxl.Workbook()
    wb.active.append(["Order", "Sender"])
    wb.save(path)
    sys.exit(0)
rows = int(sys.argv[2])
if len(sys.argv) > 3 and sys.argv[3] == "each":
    for i in range(1, rows + 1):
        wb = openpyxl.load_workbook(path)
        wb.worksheets[0].append(["ORD-%d" % i, "shop@example.org"])
        wb.save(path)
    sys.exit(0)
wb = openpyxl.load_workbook(path)
ws = wb.worksheets[0]
for i in range(1, rows + 1):
    ws.append(["ORD-%d" % i, "shop@example.org"])
wb.save(path)
)PY";

// Prints the data rows of argv[1] (after the heading) and whether the last one holds the last order.
constexpr const char* kCount = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
rows = list(ws.iter_rows(values_only=True))
last = rows[-1][0] if len(rows) > 1 else None
print(len(rows) - 1, "ok" if last == "ORD-%s" % sys.argv[2] else "last row %r" % (last,))
)PY";

std::string CountRows(const std::string& home, const std::string& script, const std::string& workbook,
                      std::size_t messages) {
    const std::string out = home + "/count.txt";
    vlm::bench::ChildFiles files;
    files.output = out;
    vlm::bench::Spawn(kPython, {script, workbook, std::to_string(messages)}, files);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line;
}

// One row of figures: messages orders appended by velmora run, with or without the cache, and by openpyxl
// in the same way; false when either fails.
bool Measure(const std::string& home, std::size_t messages, bool cached) {
    const std::string kind = cached ? "cached" : "uncached";
    const std::string mbox = home + "/" + kind + ".mbox", rules = home + "/" + kind + "-rules.txt",
                      parsersOnly = home + "/" + kind + "-parsers.txt";
    const std::string script = home + "/openpyxl_append.py", count = home + "/count.py";
    const std::string ruleBook = home + "/" + kind + "-rule.xlsx",
                      pythonBook = home + "/" + kind + "-python.xlsx";
    {
        std::ofstream all(mbox, std::ios::binary);
        for (std::size_t i = 1; i <= messages; ++i)
            all << "From shop@example.org  Tue Dec 15 09:30:00 2026\nFrom: shop@example.org\nSubject: Order "
                << i << "\n\nThank you.\nOrder number: ORD-" << i << "\n\n";
        std::ofstream(rules, std::ios::binary) << RuleSet(ruleBook, cached, true);
        std::ofstream(parsersOnly, std::ios::binary) << RuleSet(ruleBook, cached, false);
    }
    vlm::bench::ChildFiles runFiles;
    runFiles.output = home + "/" + kind + "-run.out";
    std::vector<std::string> pythonArgs{script, pythonBook, std::to_string(messages)};
    if (!cached)
        pythonArgs.push_back("each");
    // Each side's fastest pass, or its failed one.
    vlm::bench::Outcome velmora, python, parsers;
    const auto keep = [](vlm::bench::Outcome& best, const vlm::bench::Outcome& pass) {
        if (!pass.ok || !best.ok || pass.wallSeconds < best.wallSeconds)
            best = pass;
    };
    for (int pass = 0; pass < (cached ? kCachedPasses : 1); ++pass) {
        if (!vlm::bench::Spawn(kPython, {script, ruleBook}).ok ||
            !vlm::bench::Spawn(kPython, {script, pythonBook}).ok) {
            std::fprintf(stderr, "bench_excel_append: cannot write the workbooks\n");
            return false;
        }
        keep(velmora, vlm::bench::Spawn(VELMORA_PATH, {"run", rules, mbox}, runFiles));
        keep(python, vlm::bench::Spawn(kPython, pythonArgs));
        keep(parsers, vlm::bench::Spawn(VELMORA_PATH, {"run", parsersOnly, mbox}));
        if (!velmora.ok || !python.ok || !parsers.ok)
            break;
    }
    if (!velmora.ok || !python.ok || !parsers.ok) {
        std::printf("%s: failed: velmora run %s, openpyxl %s, the parsers alone %s\n", kind.c_str(),
                    velmora.ok ? "ok" : "failed", python.ok ? "ok" : "failed", parsers.ok ? "ok" : "failed");
        std::ifstream out(runFiles.output);
        std::string line;
        for (int i = 0; i < 20 && std::getline(out, line); ++i)
            std::printf("  %s\n", line.c_str());
        return false;
    }
    const double rows = static_cast<double>(messages);
    const double velmoraRate = rows / velmora.wallSeconds, pythonRate = rows / python.wallSeconds;
    std::printf("%s: %zu rows appended, one per message (%s), fastest of %d\n", kind.c_str(), messages,
                cached ? "the workbook kept open, saved at the end; openpyxl saves once"
                       : "each opens and saves the whole workbook; openpyxl the same per row",
                cached ? kCachedPasses : 1);
    std::printf("  velmora run %8.0f rows/s (%.3f s, CPU %.3f s, peak %ld KB)   rows: %s\n", velmoraRate,
                velmora.wallSeconds, velmora.cpuSeconds, velmora.peakKilobytes,
                CountRows(home, count, ruleBook, messages).c_str());
    std::printf("  openpyxl    %8.0f rows/s (%.3f s, CPU %.3f s, peak %ld KB)   rows: %s\n", pythonRate,
                python.wallSeconds, python.cpuSeconds, python.peakKilobytes,
                CountRows(home, count, pythonBook, messages).c_str());
    std::printf("  ratio %.2f\n", velmoraRate / pythonRate);
    // What the run costs without the append (start-up, mailbox, rule engine, Line Parsers), the ratio it
    // would reach were the append free, and what the append adds.
    std::printf("  without the append %.3f s (CPU %.3f s), ratio %.2f were the append free; the append adds "
                "%.3f s, %.1f us a row\n",
                parsers.wallSeconds, parsers.cpuSeconds, rows / parsers.wallSeconds / pythonRate,
                velmora.wallSeconds - parsers.wallSeconds,
                (velmora.wallSeconds - parsers.wallSeconds) / rows * 1e6);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const std::size_t uncached = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500;
    if (messages == 0 || uncached == 0) {
        std::fprintf(stderr, "usage: bench_excel_append [MESSAGES] [UNCACHED]\n");
        return 2;
    }
    std::string home = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return 1;
    setenv("VELMORA_HOME", home.c_str(), 1);
    std::ofstream(home + "/openpyxl_append.py") << kOpenpyxl;
    std::ofstream(home + "/count.py") << kCount;
    int status = 0;
    if (!vlm::bench::Spawn(VELMORA_PATH, {"register"}).ok) {
        std::fprintf(stderr, "bench_excel_append: cannot register the libraries\n");
        status = 1;
    }
    if (status == 0 && (!Measure(home, messages, true) || !Measure(home, uncached, false)))
        status = 1;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
