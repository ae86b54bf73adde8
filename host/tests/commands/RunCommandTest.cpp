// velmora run, as its own process over the shipped samples: the rule set holds real components only
// (filters, conditions and Debug Alerts), registered from the components library.
// The component-text header first: <fcntl.h>, which VelmoraRun.h takes in, names LOCK_WRITE a macro.
#include "framework/persistence/PersistTextStream.h"
#include "host/tests/VelmoraRun.h"

#include "framework/tests/LibraryEntry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace run_command_test {

namespace {

using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::testing::Velmora;

// The rules that only the order confirmation's, the payment's or the report's subject lets through, as a
// message of another subject reports them, and the rule that logs every message's date.
const std::string kOrderConfirmationRules =
    "  Rule7 \"Pull the bare order number\": no match\n"
    "  Rule8 \"Drop the signature\": no match\n"
    "  Rule9 \"Mask the card number\": no match\n"
    "  Rule10 \"Log each item of an order confirmation\": no match\n"
    "  Rule11 \"Mask a paying card but its last four digits\": no match\n"
    "  Rule13 \"Log the message date\": matched\n"
    "  Rule14 \"Strip the report attachment\": no match\n"
    "  Rule15 \"Write the order book\": no match\n"
    "  Rule16 \"Mail a notice for each order\": no match\n"
    "  Rule17 \"Log each order with Python\": no match\n"
    "  Rule18 \"Append each order to the order workbook\": no match\n";

// The path is built from the source directory and not from the working directory, because the
// fixture moves into the temporary home before a test body runs.
std::string SamplePath(const char* name) {
    return (std::filesystem::path(VLM_SOURCE_DIR) / "samples" / name).string();
}

// Rule files made for the tests, which hold cases the shipped samples do not. They are found from
// the source directory for the same reason as the samples.
std::string DataPath(const char* name) {
    return (std::filesystem::path(VLM_SOURCE_DIR) / "host/tests/data" / name).string();
}

// The fixture gives each test a fresh home with four libraries registered and makes that home the
// working directory, which the velmora process inherits. It leaves the home again in TearDown,
// before the members are destroyed and the home with them.
class RunCommand : public ::testing::Test {
protected:
    // velmora runs in the home, where the samples' File Writer puts its order book.
    void SetUp() override {
        // The entry points are called from the test process and not through velmora register, so a
        // fault in that command does not fail these tests. An ASSERT that fails here keeps the
        // test body from running.
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::testing::CallLibraryEntry(ZINTAR_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        ASSERT_EQ(vlm::testing::CallLibraryEntry(EXCEL_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        // File names without a folder, such as order-book.csv, now end up in the home, where the
        // tests look for them and where they vanish with it.
        ASSERT_EQ(::chdir(home.Path().c_str()), 0);
    }
    // googletest calls this even after a failed SetUp. It uses EXPECT so that the rest of the
    // cleanup goes on, and a test that follows in the same process starts from the original
    // directory.
    void TearDown() override { EXPECT_EQ(::chdir(directory.c_str()), 0); }

    // This is set while the fixture is constructed, before SetUp changes the directory, so it
    // holds the place to return to.
    const std::string directory = std::filesystem::current_path().string();
    vlm::testing::TempHome home;
};

// Three messages go through the whole sample rule set, and the complete output is compared. A line
// too many, a line missing or a changed order therefore fails, not just a wrong match.
TEST_F(RunCommand, RunsEveryRuleOverEveryMessageOfMessageAndMailboxFiles) {
    const Outcome run = Velmora(home, {"run", SamplePath("rules.txt"), SamplePath("messages/welcome.eml"),
                                       SamplePath("messages/orders.mbox")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Every rule lets the filtering go on. Rule3's Subject filter picks the two orders; Rule4's group
    // ORs a Date header filter (the later order) and a sender filter (Ada's welcome); Rule5's
    // dictionary filter picks the subjects holding "confirmed" or "welcome".
    auto match = [](bool hit) { return std::string(hit ? "matched" : "no match") + "\n"; };
    // The flags set the results of Rule3, Rule4 and Rule5 in turn. The other rules give the same
    // answer for each of these messages, so their lines are fixed text.
    auto perMessage = [&](bool order, bool lateOrAda, bool word) {
        return std::string("  Rule1 \"Note every message\": matched\n"
                           "  Rule2 \"Switched off\": switched off\n") +
               "  Rule3 \"Note orders\": " + match(order) +
               "  Rule4 \"Note late mail or mail from Ada\": " + match(lateOrAda) +
               "  Rule5 \"Note words of the day\": " + match(word) +
               "  Rule6 \"List the items of an order confirmation\": no match\n" + kOrderConfirmationRules +
               "  processing: ok\n";
    };
    // The welcome matches by its sender and its word, the first order by its subject and its word,
    // and the shipped order by its subject and its date. The number after # starts again at 1 for
    // each file, and the bytes \xe2\x80\x93 are an en dash in UTF-8, as the subject is printed
    // decoded.
    EXPECT_EQ(run.out, SamplePath("messages/welcome.eml") + "#1: Welcome to the team\n" +
                           perMessage(false, true, true) + SamplePath("messages/orders.mbox") +
                           "#1: Order confirmed \xe2\x80\x93 no. 1042\n" + perMessage(true, false, true) +
                           SamplePath("messages/orders.mbox") + "#2: Order shipped\n" +
                           perMessage(true, true, false));
    // The Debug Alerts log under their title once per message for Rule1, once per order for Rule3,
    // once for the shipped order that Rule4's Simple Condition holds for, and twice for Rule5.
    const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
    // The fields of a log entry are parted by tabs. From the field that holds 0 the search skips
    // one more field to its closing tab, and the five characters after that are compared with
    // "Note" and a tab, so a title that only begins with Note is not counted.
    std::size_t notes = 0;
    for (std::size_t at = log.find("\t0\t"); at != std::string::npos; at = log.find("\t0\t", at + 1))
        notes += log.compare(log.find('\t', at + 3) + 1, 5, "Note\t") == 0;
    // Three messages log for Rule1, two for Rule3, one for Rule4 and two for Rule5, which makes 3
    // + 2 + 1 + 2 = 8.
    EXPECT_EQ(notes, 8u) << log;
}

// Messages go to the script thread several at a time: more than one batch's worth, and one larger
// than a batch may hold, still run and print one after the other, each as it would alone.
TEST_F(RunCommand, ManyMessagesRunAndPrintInTheirOrder) {
    // The count has to stay above what one batch holds, or the step from one batch to the next is
    // no longer tested.
    constexpr int kMessages = 70;
    // The large message stands in the middle, with 34 before it and 35 after it, so it has to wait
    // for its turn and the later ones have to wait for it.
    constexpr int kLarge = 35;
    const std::string mailbox = home.Path() + "/many.mbox";
    {
        // The inner block closes the stream and so writes out its last bytes before the command
        // reads the file.
        std::ofstream file(mailbox, std::ios::binary);
        for (int i = 1; i <= kMessages; ++i) {
            // A line that begins with "From " starts each message of a mailbox, and the number in
            // the subject ties a printed line to its place in the file.
            file << "From sender@example.org  Mon Jan  5 10:20:30 2004\nSubject: m" << i << "\n\n";
            // The large body is 3 MiB of a single letter on one line. The empty line after each
            // body parts it from the next separator.
            file << (i == kLarge ? std::string(3 * 1024 * 1024, 'x') + "\n" : "body\n") << "\n";
        }
    }
    const Outcome run = Velmora(home, {"run", SamplePath("rules.txt"), mailbox});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The expected text is built in the order of the file and compared as a whole, so two swapped
    // messages or the lines of one mixed into another would fail.
    std::string expected;
    for (int i = 1; i <= kMessages; ++i)
        expected +=
            mailbox + "#" + std::to_string(i) + ": m" + std::to_string(i) +
            "\n  Rule1 \"Note every message\": matched\n  Rule2 \"Switched off\": switched off\n"
            "  Rule3 \"Note orders\": no match\n  Rule4 \"Note late mail or mail from Ada\": no match\n"
            "  Rule5 \"Note words of the day\": no match\n"
            "  Rule6 \"List the items of an order confirmation\": no match\n" +
            kOrderConfirmationRules + "  processing: ok\n";
    EXPECT_EQ(run.out, expected);
    const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
    std::size_t notes = 0;
    for (std::size_t at = log.find("\t0\t"); at != std::string::npos; at = log.find("\t0\t", at + 1))
        notes += log.compare(log.find('\t', at + 3) + 1, 5, "Note\t") == 0;
    // These subjects match none of the order or word rules, so Rule1's note is the only one each
    // message logs, and 70 messages make 70 notes.
    EXPECT_EQ(notes, static_cast<std::size_t>(kMessages)) << "the Debug Alert logs once per message";
}

// Batches span files: messages of many small files print in the order the files were named.
TEST_F(RunCommand, MessagesOfManyFilesPrintInTheOrderOfTheFiles) {
    // Each file holds one message, so a batch that ended with its file would never fill. The count
    // is the same as in the mailbox test.
    constexpr int kFiles = 70;
    std::vector<std::string> args{"run", SamplePath("rules.txt")};
    for (int i = 1; i <= kFiles; ++i) {
        // The names count down while the subjects count up: the first file named is m70.eml with
        // the subject "file 1". Printing in the order of the names, and not in that of the
        // arguments, would therefore be noticed.
        args.push_back(home.Path() + "/m" + std::to_string(kFiles + 1 - i) + ".eml");
        std::ofstream(args.back(), std::ios::binary) << "Subject: file " << i << "\n\nbody\n";
    }
    const Outcome run = Velmora(home, args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::size_t at = 0;
    for (int i = 1; i <= kFiles; ++i) {
        // The first two arguments are the command and the rules, so message file i stands at
        // args[i + 1]. For i = 1 that is args[2].
        const std::string line = args[i + 1] + "#1: file " + std::to_string(i) + "\n";
        // The search starts behind the line found before, so a line that is printed too early is
        // not found and the test stops with its number.
        const std::size_t found = run.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "file " << i << " missing or out of order";
        at = found + line.size();
    }
}

// The trace is checked in two passes. The first takes the listed lines in order and allows others
// between them, and the second counts how often each is printed.
TEST_F(RunCommand, DebugPrintsTheDebuggerLinesInTheOrderOfTheRun) {
    const Outcome run =
        Velmora(home, {"run", "--debug", SamplePath("rules.txt"), SamplePath("messages/welcome.eml")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each filter traces its settings, what it compared and its outcome; the Simple Condition of Rule4's
    // processing fails on the welcome, so its Note stays silent.
    const std::string expected[] = {"-----[velmora run] Started",
                                    "welcome.eml#1: Welcome to the team",
                                    "[Note every message] Filtering start",
                                    "[Note every message] Filtering succeeded",
                                    "[Note orders] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Flags: RegExp NotDotNewline RegMatch",
                                    "Data: Order .*",
                                    "[Subject Filter] Failed",
                                    "[Note orders] Filtering failed",
                                    "[Note late mail or mail from Ada] Filtering start",
                                    "[Filter Group] Start component",
                                    "[Header Field Filter] Failed",
                                    "[Sender Email Filter] Succeeded",
                                    "[Filter Group] Succeeded",
                                    "[Note late mail or mail from Ada] Filtering succeeded",
                                    "[Dictionary Filter] Start component",
                                    "Dictionary: confirmed welcome",
                                    "[Dictionary Filter] Succeeded",
                                    "[List the items of an order confirmation] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[List the items of an order confirmation] Filtering failed",
                                    "[Pull the bare order number] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[Pull the bare order number] Filtering failed",
                                    "[Drop the signature] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[Drop the signature] Filtering failed",
                                    "[Mask the card number] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[Mask the card number] Filtering failed",
                                    "[Log each item of an order confirmation] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[Log each item of an order confirmation] Filtering failed",
                                    "[Mask a paying card but its last four digits] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Payment received",
                                    "[Subject Filter] Failed",
                                    "[Mask a paying card but its last four digits] Filtering failed",
                                    "[Log the message date] Filtering start",
                                    "[Log the message date] Filtering succeeded",
                                    "[Strip the report attachment] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Monthly report",
                                    "[Subject Filter] Failed",
                                    "[Strip the report attachment] Filtering failed",
                                    "[Write the order book] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[Write the order book] Filtering failed",
                                    "[Mail a notice for each order] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[Mail a notice for each order] Filtering failed",
                                    "[Log each order with Python] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[Log each order with Python] Filtering failed",
                                    "[Append each order to the order workbook] Filtering start",
                                    "[Subject Filter] Start component",
                                    "ScriptName: SubjectFilter1",
                                    "Data: Order confirmation",
                                    "[Subject Filter] Failed",
                                    "[Append each order to the order workbook] Filtering failed",
                                    "Rule1 \"Note every message\": matched",
                                    "Rule3 \"Note orders\": no match",
                                    "Rule4 \"Note late mail or mail from Ada\": matched",
                                    "Rule5 \"Note words of the day\": matched",
                                    "Rule6 \"List the items of an order confirmation\": no match",
                                    "Rule7 \"Pull the bare order number\": no match",
                                    "Rule8 \"Drop the signature\": no match",
                                    "Rule9 \"Mask the card number\": no match",
                                    "Rule10 \"Log each item of an order confirmation\": no match",
                                    "Rule11 \"Mask a paying card but its last four digits\": no match",
                                    "Rule13 \"Log the message date\": matched",
                                    "Rule14 \"Strip the report attachment\": no match",
                                    "Rule15 \"Write the order book\": no match",
                                    "Rule16 \"Mail a notice for each order\": no match",
                                    "Rule17 \"Log each order with Python\": no match",
                                    "Rule18 \"Append each order to the order workbook\": no match",
                                    "[Note every message] Executing start",
                                    "[Note] Start component",
                                    "[Note] Succeeded",
                                    "[Note every message] Executing succeeded",
                                    "[Simple Condition] Start component",
                                    "Data: shipped",
                                    "[Simple Condition] Failed",
                                    "[Note words of the day] Executing start",
                                    "[Note] Start component",
                                    "[Note] Succeeded",
                                    "processing: ok",
                                    "velmora run Debug status"};
    std::size_t at = 0;
    for (const std::string& line : expected) {
        // The position stays at the start of the match and does not move past it, so a listed line
        // that repeats at once could be met twice in the same place. The count below tells such
        // repeats apart.
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << run.out;
    }
    // Nothing is printed more often than the run does it.
    for (const std::string& line : expected) {
        // The number of places where the text occurs in the output has to equal the number of
        // times it stands in the list. "Data: Order confirmation" is listed nine times, once for
        // each rule with that subject filter, so a filter that ran twice would make it ten.
        std::size_t printed = 0;
        for (std::size_t from = run.out.find(line); from != std::string::npos;
             from = run.out.find(line, from + 1))
            ++printed;
        EXPECT_EQ(printed,
                  static_cast<std::size_t>(std::count(std::begin(expected), std::end(expected), line)))
            << line;
    }
}

// A parser that stores nothing ends its trace "Status: Failed", its search's outcome; the debugger's end
// mark is the component's outcome in its rule, which goes on unless the parser is safe.
TEST_F(RunCommand, TheTraceOfAParserThatFindsNothingFailsAndItsComponentFailsOnlyWhenSafe) {
    // The message has neither the marker "Order number:" nor a Date header, so all three kinds of
    // parser come away with nothing.
    const std::string message = home.Path() + "/undated.eml", rules = home.Path() + "/rules.txt";
    std::ofstream(message, std::ios::binary) << "Subject: Hello\r\n\r\nNo order in here.\r\n";
    const struct Parser {
        // The class id is pasted into the component's header line, which is what decides the
        // parser that is created.
        const char* classId;
        // The kind is used in the titles only. Together with the word safe or unsafe it makes a
        // title that no other rule in the set has.
        const char* kind;
        const char* source; // the body, for the Date Parser the Date header
    } parsers[] = {{"{6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}", "Line", "1"},
                   {"{14550DA1-6F11-489E-9CB7-40F3D3F32347}", "Block", "1"},
                   {"{A6EDF410-DA9E-4846-9C80-CB524C2AB844}", "Date", "0"}};
    // One rule a parser, so that a safe one's failure stops no other; the Date Parser reads the missing
    // Date header, the others look for a marker the message lacks.
    std::string text = "component {6D03D194-B268-4E99-85CD-C659E663AABB}\n{\n";
    // The number goes into the ScriptName of each rule. Three parsers with two settings each give
    // Rule1 to Rule6, so no two rules share a name.
    int number = 0;
    for (const Parser& parser : parsers)
        for (const int safe : {0, 1}) {
            // The rule and its parser carry the same title. The checks below find the part of the
            // output that belongs to one parser by it.
            const std::string title = std::string(parser.kind) + (safe ? " safe" : " unsafe");
            text += " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\n {\n  ScriptName='Rule" +
                    std::to_string(++number) + "'\n  RenderTitle='" + title +
                    "'\n  Flags=1\n"
                    "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\n  {\n"
                    "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n   {\n    Category=234882910\n"
                    "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\n    {\n"
                    "     component " +
                    parser.classId +
                    "\n     {\n"
                    "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n      {\n"
                    "       RenderTitle='" +
                    title +
                    "'\n       ScriptName='Parser1'\n       Category=2\n       Safe=" + std::to_string(safe) +
                    "\n       Flags=1\n       String='Order number:'\n      }\n"
                    "      Name='Found'\n      Source=" +
                    parser.source + "\n     }\n    }\n   }\n  }\n }\n";
        }
    // The rule set's own block was opened before the loop, so its closing brace is added here,
    // after the last rule.
    std::ofstream(rules, std::ios::binary) << text + "}\n";
    const Outcome run = Velmora(home, {"run", "--debug", rules, message});
    // The failures of the parsers are told in the trace, so nothing may reach standard error. The
    // exit status is left unchecked.
    EXPECT_EQ(run.err, "");
    for (const Parser& parser : parsers)
        for (const bool safe : {false, true}) {
            const std::string title = std::string(parser.kind) + (safe ? " safe" : " unsafe");
            SCOPED_TRACE(title);
            // The words "Start component" set the parser's start mark apart from the marks of the
            // rule, which has the same title in the brackets.
            const std::size_t start = run.out.find("-----[" + title + "] Start component-----\n");
            ASSERT_NE(start, std::string::npos) << run.out;
            // The next mark with this title is the parser's end mark. The search starts one
            // character on, so that it does not find the start mark again.
            const std::size_t end = run.out.find("-----[" + title + "] ", start + 1);
            ASSERT_NE(end, std::string::npos) << run.out;
            // The cut runs from the start mark to the end of the line that holds the end mark, so
            // both marks and what lies between them can be checked together.
            const std::string trace = run.out.substr(start, run.out.find('\n', end) - start);
            // This is the one difference between the two settings: the search fails in both, but
            // the component counts as failed only when it is safe.
            const std::string component = safe ? "Failed" : "Succeeded";
            // The status line has to stand directly above the end mark, so both outcomes are
            // checked in one match, together with their order.
            EXPECT_NE(trace.find("\n  Status: Failed\n  -----[" + title + "] " + component + "-----"),
                      std::string::npos)
                << trace;
            // The first and the last place where the word occurs are the same, so the trace tells
            // one status and not a second one.
            EXPECT_EQ(trace.find("Status:"), trace.rfind("Status:")) << trace;
            EXPECT_EQ(trace.find("Stored:"), std::string::npos) << trace;
        }
}

// The order confirmation: Rule6's Block Parsers pull the order number's line and the item lines into
// variables, its Block Iterator walks the item lines and its Debug Alert logs each through placeholders.
TEST_F(RunCommand, TheOrderConfirmationsItemsAreLoggedOneByOne) {
    // The test follows the same message twice: the first run is judged by what it writes to the
    // log, the second by the debugger lines that show how the values came about.
    const std::string message = SamplePath("messages/order-confirmation.eml");
    const Outcome run = Velmora(home, {"run", SamplePath("rules.txt"), message});
    // The samples' SMTP Sender finds no server here: a failed component, which fails the run.
    ASSERT_EQ(run.status, 1) << run.err;
    // A failed component is counted in the output and told in the log. Standard error stays empty
    // although the status is 1.
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(" failed (see the log)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Rule6 \"List the items of an order confirmation\": matched\n"),
              std::string::npos)
        << run.out;
    const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
    std::size_t at = 0;
    // Each item line has to carry its running number and the order number, which shows that
    // variables from the block parser and from the iterator reach the same text.
    for (const char* item :
         {"item 1: Blue mug, 2 x 9.50", "item 2: Tea towel, 1 x 4.00", "item 3: Honey jar, 3 x 3.00"}) {
        at = log.find(std::string("\t0\t"), at);
        // The line breaks inside an entry are written to the log as the visible characters \r\n,
        // so an entry stays on one line. Only the last \n here is a real line feed.
        at = log.find(std::string("\tItem\tOrder number: 2051\\r\\n") + item + "\\r\\n\n", at);
        ASSERT_NE(at, std::string::npos) << item << " missing or out of order in\n" << log;
    }

    const Outcome debug = Velmora(home, {"run", "--debug", SamplePath("rules.txt"), message});
    ASSERT_EQ(debug.status, 1) << debug.err;
    at = 0;
    // The lines are searched for in turn, each from the last match on. There are three items, so
    // the fourth iteration finds nothing, and its failed status is how the loop ends.
    for (const std::string line :
         {"-----[Order number] Start component-----", "Setup variable: OrderLine",
          "Variable data: Order number: 2051\n", "-----[Each item] Start component-----", "Iteration: 1",
          "Setup variable: Item", "Variable data: Blue mug, 2 x 9.50\n", "Setup variable: N",
          "Variable data: 1\n", "-----[Item] Start component-----", "Iteration: 3",
          "Variable data: Honey jar, 3 x 3.00\n", "Iteration: 4", "Status: Failed"}) {
        at = debug.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << debug.out;
    }
}

// The order confirmation line by line: Rule7's Line Parser pulls the bare order number into a variable
// that its Debug Alert logs, Rule8's Block Modifier drops the signature from the body and Rule9's Line
// Modifier masks the card number; the debugger shows each modifier's new body and status. Rules 15 and 17
// write the order book and the order log in the home, and Rule18 appends the order to the workbook that
// openpyxl made there and reads back.
TEST_F(RunCommand, TheOrderConfirmationIsParsedAndRewrittenLineByLine) {
    // One run with --debug is checked in several places: the printed rule results, the log, the
    // three files written to the home and the new message text that the debugger shows.
    const std::string message = SamplePath("messages/order-confirmation.eml");
    // The workbook has to exist before the run, as the rule appends to it. Its name has no folder
    // because the fixture has made the home the working directory, and the header row takes the
    // first line.
    ASSERT_EQ(std::system("/usr/bin/python3 -c \"import openpyxl; wb = openpyxl.Workbook(); "
                          "wb.active.append(['Order', 'Sender', 'Date']); wb.save('order-book.xlsx')\""),
              0);
    const Outcome run = Velmora(home, {"run", "--debug", SamplePath("rules.txt"), message});
    // The samples' SMTP Sender finds no server here: a failed component, which fails the run.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(" failed (see the log)\n"), std::string::npos) << run.out;
    // The three results are matched as one text, so they have to follow each other directly and in
    // the order of the rules.
    EXPECT_NE(run.out.find("  Rule7 \"Pull the bare order number\": matched\n"
                           "  Rule8 \"Drop the signature\": matched\n"
                           "  Rule9 \"Mask the card number\": matched\n"),
              std::string::npos)
        << run.out;
    const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
    // The value is the bare number 2051, without the "Order number:" that stands before it in the
    // message.
    EXPECT_NE(log.find("\tOrder\torder 2051\n"), std::string::npos) << log;
    // Rule15's File Writer, after the rewrites, with the number and the sender its Line Parsers pulled.
    EXPECT_NE(run.out.find("  Rule15 \"Write the order book\": matched\n"), std::string::npos) << run.out;
    // The whole file is compared: the heading, one row and the CR LF line ends. A second row or
    // another line end would fail.
    EXPECT_EQ(ReadFile(home.Path() + "/order-book.csv"), "Order;Sender\r\n2051;orders@shop.example\r\n");
    // Rule17's Run Executable pipes the same values through a Python one-liner.
    EXPECT_NE(run.out.find("  Rule17 \"Log each order with Python\": matched\n"), std::string::npos)
        << run.out;
    // The same number and sender arrive by another way here, through the input of a process that
    // was started, which shows that the values do not depend on the File Writer.
    EXPECT_EQ(ReadFile(home.Path() + "/order-log.txt"), "Order 2051 from orders@shop.example\n");
    EXPECT_NE(run.out.find("  Rule18 \"Append each order to the order workbook\": matched\n"),
              std::string::npos)
        << run.out;
    // The rows are read back by openpyxl and not by the library that wrote them, so the file has
    // to be a workbook that another reader accepts. Python writes the cells to a text file that
    // the test can compare.
    ASSERT_EQ(
        std::system("/usr/bin/python3 -c \"import openpyxl; ws = openpyxl.load_workbook('order-book.xlsx')"
                    ".active; open('order-rows.txt', 'w').write(repr([list(r) for r in "
                    "ws.iter_rows(values_only=True)]))\""),
        0);
    // The quotes around 2051 show that it was stored as text and not as a number. The new row
    // stands directly below the heading, which is unchanged.
    EXPECT_EQ(ReadFile(home.Path() + "/order-rows.txt"),
              "[['Order', 'Sender', 'Date'], ['2051', 'orders@shop.example', '2026-12-15 09:30']]");

    // The text between a component's "New Data Text" and its "Status".
    const auto newText = [&](const std::string& component) {
        // The three searches are chained, each starting where the one before ended. If one finds
        // nothing, the later ones start past the end and find nothing either, so checking the
        // first and the last is enough.
        const std::size_t start = run.out.find("-----[" + component + "] Start component-----");
        const std::size_t text = run.out.find("New Data Text: ", start);
        const std::size_t status = run.out.find("Status: Succeeded", text);
        EXPECT_NE(start, std::string::npos) << component << "\n" << run.out;
        EXPECT_NE(status, std::string::npos) << component << "\n" << run.out;
        // The failure is already recorded above. The empty string keeps substr from being called
        // with a position outside the text.
        return start == std::string::npos || status == std::string::npos
                   ? std::string()
                   : run.out.substr(text, status - text);
    };
    // The searches below start at this component's mark, since lines such as "Status: Succeeded"
    // also occur in the traces of others.
    std::size_t at = run.out.find("-----[Bare order number] Start component-----");
    for (const char* line : {"Start flags: NoCase RemoveSpaces ", "Setup variable: OrderNumber",
                             "Variable data: 2051\n", "Status: Succeeded"}) {
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << run.out;
    }
    // The body after the signature was taken off still has to hold the card line, which shows that
    // the block was cut in the right place and not to the end of the message.
    const std::string unsigned_ = newText("Signature");
    EXPECT_NE(unsigned_.find("Paid by card: 4111 1111 1111 1111"), std::string::npos) << unsigned_;
    EXPECT_EQ(unsigned_.find("orders@shop.example"), std::string::npos) << unsigned_;
    // The masking rule works on the body that the signature rule left behind, so its new text must
    // lack the card number and the signature as well.
    const std::string masked = newText("Card number");
    EXPECT_NE(masked.find("Paid by card: ****\n"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("4111"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("shop.example"), std::string::npos) << "the signature stays dropped:\n" << masked;
}

// The order confirmation by a regular expression: Rule10's Regular Expression Iterator puts each item
// line's name, quantity and price into three variables, which its Debug Alert logs.
TEST_F(RunCommand, TheOrderConfirmationsItemLinesAreMatchedIntoTheirParts) {
    // The item lines read "Blue mug, 2 x 9.50" in the message. The expected log lines put the
    // parts in another order, so they can only come from three separate variables.
    const std::string message = SamplePath("messages/order-confirmation.eml");
    const Outcome run = Velmora(home, {"run", "--debug", SamplePath("rules.txt"), message});
    // The samples' SMTP Sender finds no server here: a failed component, which fails the run.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(" failed (see the log)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Rule10 \"Log each item of an order confirmation\": matched\n"),
              std::string::npos)
        << run.out;
    const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
    std::size_t at = 0;
    for (const char* item :
         {"item 1: 2 x Blue mug at 9.50", "item 2: 1 x Tea towel at 4.00", "item 3: 3 x Honey jar at 3.00"}) {
        // The match includes the line feed, so the entry has to end after the price.
        at = log.find(std::string("\tItem\t") + item + "\n", at);
        ASSERT_NE(at, std::string::npos) << item << " missing or out of order in\n" << log;
    }
    // The search begins at the iterator's own mark, because variables named Item are also set by
    // the iterator of another rule.
    at = run.out.find("-----[Item lines] Start component-----");
    // In "Blue mug, 2 x 9.50" the first group takes what stands before the comma, the second the
    // digits 2 and the third 9.50, and these go to Item, Quantity and Price. N holds the number of
    // the iteration. The fourth search finds no line, which ends the loop.
    for (const std::string line :
         {"Expression: ^([^,\\r\\n]+), (\\d+) x ([0-9.]+)", "Flags:  NotDotNewline RegSearch", "Iteration: 1",
          "Setup variable: Item", "Variable data: Blue mug\n", "Setup variable: Quantity",
          "Variable data: 2\n", "Setup variable: Price", "Variable data: 9.50\n", "Setup variable: N",
          "Variable data: 1\n", "Status: Succeeded", "Iteration: 3", "Variable data: Honey jar\n",
          "Iteration: 4", "Status: Failed"}) {
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << run.out;
    }
}

// The payment: Rule11's Regular Expression Modifier replaces the card number's first three groups of
// digits, one new text per group, and its Debug Alert logs the masked line; the debugger shows the
// expression's settings and the new body.
TEST_F(RunCommand, ThePaymentsCardNumberIsMaskedButItsLastFourDigits) {
    // The payment's subject passes the filter of Rule11 but none of the order rules, so no
    // component fails here and the status is 0.
    const Outcome run =
        Velmora(home, {"run", "--debug", SamplePath("rules.txt"), SamplePath("messages/payment.eml")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  Rule11 \"Mask a paying card but its last four digits\": matched\n"),
              std::string::npos)
        << run.out;
    std::size_t at = run.out.find("-----[Card digits] Start component-----");
    // The old card line has to come before "New Data Text: " and the masked one after it, so the
    // trace shows the text before and after the change. The last group, 0004, is the same in both.
    for (const char* line :
         {"Regular Expression Flags: DotNotNewLine IgnoreCase \n", "Method: RegSearch\n",
          "Text Action: Replace Results\n", "Flags: ProcessAll \n", "Card number: 5500 0000 0000 0004\n",
          "New Data Text: ", "Card number: **** **** **** 0004\n", "Status: Succeeded"}) {
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << run.out;
    }
    const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
    // The alert runs after the modifier and reads the changed text, so the log holds the masked
    // number too.
    EXPECT_NE(log.find("\tMasked card\tcard **** **** **** 0004\n"), std::string::npos) << log;
}

// A placeholder name is pasted into the script that is built for a rule, so a name that is not an
// identifier must not get there. The rule still has to run, with nothing in the place of such a
// name.
TEST_F(RunCommand, PlaceholderNamesThatAreNoIdentifiersExpandToNothingAndRunNoScript) {
    // The Debug Alert's text is "[<%my var%>][<%a");Retval=false;//%>] went through": declared as they
    // are, the first name would break the rule's script and the second would fail its processing.
    const Outcome run =
        Velmora(home, {"run", DataPath("placeholder-names-rules.txt"), SamplePath("messages/welcome.eml")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The two lines are matched together: the rule takes the message, and the processing line
    // directly below reports no failed component.
    EXPECT_NE(run.out.find("  Rule1 \"Note every message\": matched\n  processing: ok\n"), std::string::npos)
        << run.out;
    const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
    // Both pairs of brackets are still there and empty, so the text around the placeholders is
    // kept.
    EXPECT_NE(log.find("\tNote\t[][] went through\n"), std::string::npos) << log;
}

TEST_F(RunCommand, AFailingComponentIsCountedOnItsMessagesLineAndFailsTheRunWhileTheRuleGoesOn) {
    // The rule's File Writer writes below /dev/null, which no folder can be made in; its Note follows.
    const std::string order = home.Path() + "/order.eml", hello = home.Path() + "/hello.eml";
    // The first message is one that the rule takes, and the second is one it leaves alone.
    std::ofstream(order, std::ios::binary) << "Subject: Order 7\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n";
    std::ofstream(hello, std::ios::binary) << "Subject: Hello\r\n\r\nHi.\r\n";
    // The test runs both ways, since messages are handed over in batches without --debug, and the
    // counting has to give the same result in each.
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "--debug" : "batched");
        // The order is named twice with the other message between, so a count that is carried over
        // from one message to the next would be noticed.
        std::vector<std::string> args{"run", DataPath("failing-writer-rules.txt"), order, hello, order};
        if (debug)
            args.insert(args.begin() + 1, "--debug");
        const Outcome run = Velmora(home, args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string failed = "  processing: ok, 1 component failed (see the log)\n";
        // The text says one component both times. If the count were not set back, the second order
        // would report two and this line would be found only once.
        std::size_t first = run.out.find(failed);
        EXPECT_NE(first, std::string::npos) << run.out;
        EXPECT_NE(run.out.find(failed, first + 1), std::string::npos) << "each message counts its own";
        EXPECT_NE(run.out.find("  MarkOrders \"Mark orders\": no match\n"), std::string::npos) << run.out;
        const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
        // The match ends at the file name, because the rest of the entry describes the system's
        // error.
        EXPECT_NE(log.find("\tOrder book\tFilename: /dev/null/velmora/order-book.csv"), std::string::npos)
            << log;
        // The note comes after the writer in the rule, so finding it shows that an unsafe
        // component's failure does not stop those behind it.
        EXPECT_NE(log.find("\tNote\tAn order came in\n"), std::string::npos) << log;
    }
}

// The reason the messages' lines send the user to the log for reaches standard error instead.
TEST_F(RunCommand, ALogThatCannotBeWrittenIsToldOnceAndItsErrorEntriesGoToStandardError) {
    // The log folder is replaced by a plain file with the same name, so a log below it cannot be
    // opened whatever the rights of the user are.
    std::filesystem::remove_all(home.Path() + "/logs");
    std::ofstream(home.Path() + "/logs") << "a file where the log folder should be";
    // Each order's rule logs its File Writer's failure, an error, and a Note, which is lost unseen.
    const std::string order = home.Path() + "/order.eml";
    std::ofstream(order, std::ios::binary) << "Subject: Order 7\r\nFrom: a@example.org\r\n\r\nTwo boxes.\r\n";
    // The same order is named twice. The notice about the log may then appear once, while the
    // writer's error appears for each of the two.
    const Outcome run = Velmora(home, {"run", DataPath("failing-writer-rules.txt"), order, order});
    // The entry is told on one line: its line breaks are written as \n in visible characters, and
    // the real line feed comes at the end. Error code 3 is the Win32 code for a path that was not
    // found.
    const std::string writerError =
        "velmora run: error entry from Order book: Filename: "
        "/dev/null/velmora/order-book.csv\\nCurrent directory: " +
        home.Path() + "\\nError string: The system cannot find the path specified.\\nError code: 3\n";
    // The whole error output is compared, so the notes that cannot be logged must not turn up
    // here.
    EXPECT_EQ(run.err,
              "velmora run: cannot write the log " + home.Path() +
                  "/logs/velmora.log: not a directory; until it can, its error entries are told here "
                  "and the others are lost\n" +
                  writerError + writerError);
    const std::string processed = "  processing: ok, 1 component failed (see the log)\n";
    // The messages' own lines are unchanged by the lost log: each of the two orders still reports
    // its one failed component.
    const std::size_t first = run.out.find(processed);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(processed, first + 1), std::string::npos) << run.out;
}

TEST_F(RunCommand, ComponentsFailingWhileTheFiltersRunAreCountedOnAMessageNoRuleTakes) {
    // The rule's filtering holds two File Writers that write below /dev/null; the second is safe: its
    // failure is the filters' result, so no rule takes the message and no processing line is printed.
    const std::string rules = home.Path() + "/rules.txt", hello = home.Path() + "/hello.eml";
    // The number makes the ScriptName of each writer different. The safe setting is the one thing
    // beside it that differs between the two.
    auto writer = [](int number, int safe) {
        return "     component {6A1A0927-365C-4283-9D15-F449B919A9C3}\n"
               "     {\n"
               "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n"
               "      {\n"
               "       RenderTitle='Order book'\n"
               "       ScriptName='FileWriter" +
               std::to_string(number) +
               "'\n"
               "       Category=5\n"
               "       Flags=0\n"
               "       Safe=" +
               std::to_string(safe) +
               "\n"
               "       String='/dev/null/velmora/order-book.csv'\n"
               "      }\n"
               "      CustomString='A message'\n"
               "     }\n";
    };
    // The writers are put into the filters' holder, and the rule has no processing holder at all,
    // so a failure counted here can only come from the filtering.
    std::ofstream(rules, std::ios::binary)
        << "component {6D03D194-B268-4E99-85CD-C659E663AABB}\n"
           "{\n"
           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\n"
           " {\n"
           "  ScriptName='Book'\n"
           "  RenderTitle='Book every message'\n"
           "  Flags=0\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\n"
           "  {\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n"
           "   {\n"
           "    RenderTitle='Filters'\n"
           "    Category=17\n"
           "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\n"
           "    {\n"
        << writer(1, 0) << writer(2, 1)
        << "    }\n"
           "   }\n"
           "  }\n"
           " }\n"
           "}\n";
    std::ofstream(hello, std::ios::binary) << "Subject: Hello\r\n\r\nHi.\r\n";
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "--debug" : "batched");
        // The same file is named twice, so both parts of the output carry the same label and the
        // second has to be found behind the first.
        std::vector<std::string> args{"run", rules, hello, hello};
        if (debug)
            args.insert(args.begin() + 1, "--debug");
        const Outcome run = Velmora(home, args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        // Each message's part of the output (with --debug, its debugger lines too) holds the count.
        const std::string label = hello + "#1: Hello\n";
        // The inner search finds the first label and the outer one goes on behind it. The output
        // is split at the second label, and what comes before it belongs to the first message.
        const std::size_t second = run.out.find(label, run.out.find(label) + 1);
        ASSERT_NE(second, std::string::npos) << run.out;
        // Each part has to report two failures. The first writer is not safe, so the filtering
        // goes on to the second, and neither message may take over the count of the other.
        for (const std::string& part : {run.out.substr(0, second), run.out.substr(second)})
            EXPECT_NE(
                part.find("  Book \"Book every message\": no match\n  2 components failed (see the log)\n"),
                std::string::npos)
                << part;
        // The processing line belongs to messages that a rule has taken. The count stands on a
        // line of its own here.
        EXPECT_EQ(run.out.find("processing:"), std::string::npos) << run.out;
        const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
        EXPECT_NE(log.find("\tOrder book\tFilename: /dev/null/velmora/order-book.csv"), std::string::npos)
            << log;
    }
}

// A rule set of one rule, "Letters", that takes the messages whose subject starts "Order " and runs
// component (the text of one processing component), then a File Writer that writes "got [<%variable%>]"
// to written.
std::string LetterRules(const std::string& component, const std::string& variable,
                        const std::string& written) {
    // The parts are pasted in as they are, so component has to be whole lines with balanced
    // braces, and neither variable nor written may hold a single quote. The component stands
    // before the File Writer, so that the writer runs after it and shows what the variable holds.
    return "component {6D03D194-B268-4E99-85CD-C659E663AABB}\n"
           "{\n"
           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\n"
           " {\n"
           "  ScriptName='Letters'\n"
           "  RenderTitle='Fill the letters'\n"
           "  Flags=0\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\n"
           "  {\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n"
           "   {\n"
           "    RenderTitle='Filters'\n"
           "    Category=17\n"
           "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\n"
           "    {\n"
           "     component {57275782-C19E-4457-AC96-944563CD7045}\n"
           "     {\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n"
           "      {\n"
           "       RenderTitle='Subject Filter'\n"
           "       ScriptName='SubjectFilter1'\n"
           "       Category=1\n"
           "       Flags=128\n"
           "       String='Order .*'\n"
           "      }\n"
           "     }\n"
           "    }\n"
           "   }\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n"
           "   {\n"
           "    RenderTitle='Processing'\n"
           "    Category=234882910\n"
           "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\n"
           "    {\n" +
           component +
           "     component {6A1A0927-365C-4283-9D15-F449B919A9C3}\n"
           "     {\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n"
           "      {\n"
           "       RenderTitle='Letter file'\n"
           "       ScriptName='FileWriter1'\n"
           "       Category=4\n"
           "       Flags=0\n"
           "       String='" +
           written +
           "'\n"
           "      }\n"
           "      CustomString='got [<%" +
           variable +
           "%>]'\n"
           "     }\n"
           "    }\n"
           "   }\n"
           "  }\n"
           " }\n"
           "}\n";
}

// A Set Value By File Template whose template file is path, into Letter.
std::string FileTemplate(const std::string& path) {
    // The String setting names the variable that is to be filled, and CustomString names the file.
    // The text is indented to stand in the processing list of LetterRules.
    return "     component {4319F468-7734-4F54-BDC6-8CEFEBA62EAE}\n"
           "     {\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n"
           "      {\n"
           "       RenderTitle='Letter'\n"
           "       ScriptName='FileTemplate1'\n"
           "       Category=4\n"
           "       Flags=0\n"
           "       String='Letter'\n"
           "      }\n"
           "      CustomString='" +
           path +
           "'\n"
           "     }\n";
}

// A Line Parser that stores the text after "Order number:" in the variable name.
std::string LineParser(const std::string& name) {
    // The name becomes a variable of the rule's script, so the cases below pass names that a
    // script cannot use as well as ones that it already has.
    return "     component {6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}\n"
           "     {\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n"
           "      {\n"
           "       RenderTitle='Order number'\n"
           "       ScriptName='LineParser1'\n"
           "       Category=2\n"
           "       Flags=65\n"
           "       String='Order number:'\n"
           "      }\n"
           "      Name='" +
           name +
           "'\n"
           "      Source=1\n"
           "      SourceName=''\n"
           "      StringEnd=''\n"
           "     }\n";
}

// A component the rule's script is made without fails each message the rule takes: the File Writer
// after it still writes what it has, but the run says so and fails, so `velmora check` keeps the mail.
TEST_F(RunCommand, AComponentTheRulesScriptIsMadeWithoutFailsEachMessageTheRuleTakes) {
    const std::string fifo = home.Path() + "/letter.fifo", large = home.Path() + "/large.tmpl";
    // Opening a pipe to read waits until someone opens it to write. Nobody does here, so if the
    // template were opened like a plain file the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(large) << "x";
    // The file is stretched to 16 MiB and one byte, 16,777,217 in all, which is the smallest size
    // above the limit. Stretching it avoids writing that much text.
    std::filesystem::resize_file(large, (16u << 20) + 1);
    // Each case gives the component to try, the variable that the File Writer then reads, and the
    // text that has to stand in the log.
    struct Case {
        const char* name;
        std::string component;
        std::string variable;
        // For most templates the path is part of the text, so that the entry is known to be about
        // this file. For the variables it is the refused name with the name of its component.
        std::string logged;
    };
    const std::string unopened = "Can't open file for reading: ";
    const std::string refused = "\tThe variable \"";
    // The first four cases are templates that cannot be read, the others are variable names that
    // are refused. Number, Date and Math are valid identifiers, but they name built-in objects of
    // the script language, and a variable of that name would hide them.
    const Case cases[] = {
        {"a missing template", FileTemplate(home.Path() + "/missing.tmpl"), "Letter", unopened},
        {"a template that is a pipe", FileTemplate(fifo), "Letter", unopened + fifo},
        {"a template that is a device", FileTemplate("/dev/zero"), "Letter", unopened + "/dev/zero"},
        {"a template over its limit", FileTemplate(large), "Letter", unopened + large},
        {"Number", LineParser("Number"), "Number", refused + "Number\" of LineParser1 is left out"},
        {"Date", LineParser("Date"), "Date", refused + "Date\" of LineParser1 is left out"},
        {"Math", LineParser("Math"), "Math", refused + "Math\" of LineParser1 is left out"},
        {"a blank", LineParser("my var"), "my var", refused + "my var\" of LineParser1 is left out"},
        {"a leading digit", LineParser("2x"), "2x", refused + "2x\" of LineParser1 is left out"},
        {"a keyword", LineParser("if"), "if", refused + "if\" of LineParser1 is left out"},
    };
    const std::string order = home.Path() + "/order.eml", hello = home.Path() + "/hello.eml";
    // The order holds the marker and a number, so the Line Parser would find a value. The variable
    // is empty because its name was refused and not because the search failed.
    std::ofstream(order, std::ios::binary) << "Subject: Order 7\r\n\r\nOrder number: 7\r\n";
    std::ofstream(hello, std::ios::binary) << "Subject: Hello\r\n\r\nHi.\r\n";
    const std::string rules = home.Path() + "/rules.txt", written = home.Path() + "/letters.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule file is written again for each case. The trunc mode makes sure that nothing of
        // a longer earlier one is left, and the temporary stream is closed before the run.
        std::ofstream(rules, std::ios::binary | std::ios::trunc)
            << LetterRules(c.component, c.variable, written);
        // The written file and the log of the case before are removed, so neither can satisfy the
        // checks of this one.
        std::filesystem::remove(written);
        std::filesystem::remove(home.Path() + "/logs/velmora.log");
        const Outcome run = Velmora(home, {"run", rules, order, hello, order});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        // The rule still counts as matched and its processing as ok. What tells the user is the
        // count of one failed component, and with it the exit status.
        const std::string taken = order + "#1: Order 7\n  Letters \"Fill the letters\": matched\n"
                                          "  processing: ok, 1 component failed (see the log)\n";
        // The output is the same for the first and the last message, though the component was left
        // out only once, when the script was made. The message between them is not taken and
        // reports no failure.
        EXPECT_EQ(run.out, taken + hello + "#1: Hello\n  Letters \"Fill the letters\": no match\n" + taken);
        // Two orders are taken, yet the text stands in the file once, so the second write replaces
        // the first.
        EXPECT_EQ(ReadFile(written), "got []") << "the File Writer wrote what it had";
        const std::string log = ReadFile(home.Path() + "/logs/velmora.log");
        const std::size_t first = log.find(c.logged);
        EXPECT_NE(first, std::string::npos) << log;
        // The log entry belongs to the making of the script and not to a message, so two orders
        // leave one entry.
        EXPECT_EQ(log.find(c.logged, first + 1), std::string::npos) << "logged once, as the script is made\n"
                                                                    << log;
    }
}

// Files that hold no mail: an empty mailbox holds no message, and a message file that holds none is
// reported and fails the run, while the others still run.
TEST_F(RunCommand, FilesWithoutAMessageRunNoMessage) {
    // Each case is a file without mail and says whether that has to be told as an error.
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        bool reported;
    };
    // The line that starts a message in a mailbox. Followed by nothing, or by empty lines only, it
    // does not make a message.
    const std::string separator = "From a@example.org Mon Jan  5 10:20:30 2004\n";
    // The ending .mbox decides between the two treatments: a mailbox may well be empty, while a
    // file named as one message, with .eml or with no ending, has to hold it.
    const Case cases[] = {
        {"an empty mailbox file", "empty.mbox", "", false},
        {"a mailbox of separators", "separators.mbox", separator + separator, false},
        {"a mailbox of empty lines", "blank.mbox", separator + "\n\r\n" + separator + "\n", false},
        {"an empty message file", "empty.eml", "", true},
        {"a message file of line ends", "blank.eml", "\r\n\n", true},
        {"an empty file of no kind", "empty", "", true},
    };
    const std::string hello = home.Path() + "/hello.eml";
    std::ofstream(hello, std::ios::binary) << "Subject: Hello\r\n\r\nHi.\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.Path() + "/" + c.file;
        std::ofstream(path, std::ios::binary) << c.text;
        // A good message follows the one in question, so the test also shows that the run goes on.
        const Outcome run = Velmora(home, {"run", SamplePath("rules.txt"), path, hello});
        EXPECT_EQ(run.status, c.reported ? 1 : 0);
        EXPECT_EQ(run.err, c.reported ? "velmora run: " + path + " holds no message\n" : "");
        // The output begins with the good message, so nothing was printed for the file before it.
        EXPECT_TRUE(run.out.starts_with(hello + "#1: Hello\n")) << run.out;
        EXPECT_EQ(run.out.find(path + "#"), std::string::npos) << run.out;
    }
}

TEST_F(RunCommand, UnreadableFilesAndDirectoriesFailButTheOthersStillRun) {
    // The files that cannot be read stand before, between and in front of good ones, so each
    // failure has a message behind it that still has to run.
    const Outcome run =
        Velmora(home, {"run", SamplePath("rules.txt"), home.Path() + "/missing.eml", SamplePath("messages"),
                       SamplePath("messages/welcome.eml"), home.Path(), SamplePath("messages/orders.mbox")});
    EXPECT_EQ(run.status, 1);
    // The errors come in the order of the arguments. A folder is refused as such, even one that
    // holds messages, and is not searched.
    EXPECT_EQ(run.err, "velmora run: cannot read " + home.Path() +
                           "/missing.eml: No such file or directory\n" + "velmora run: cannot read " +
                           SamplePath("messages") + ": Is a directory\n" + "velmora run: cannot read " +
                           home.Path() + ": Is a directory\n");
    EXPECT_NE(run.out.find("Welcome to the team"), std::string::npos);
    EXPECT_NE(run.out.find("orders.mbox#2: Order shipped"), std::string::npos);
}

// A command line that does not fit gives the usage and status 2. A rules file that can be read but
// holds no rules gives status 1 and its own reason.
TEST_F(RunCommand, BadArgumentsAndRuleFilesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string usage = "usage: velmora run [--debug] RULES MESSAGE...\n";
    const std::string notRules = SamplePath("messages/welcome.eml");
    const Case cases[] = {
        {{"run"}, 2, usage},
        {{"run", SamplePath("rules.txt")}, 2, usage},
        {{"run", "--verbose", SamplePath("rules.txt"), notRules}, 2, usage},
        {{"run", notRules, notRules}, 1, "velmora run: " + notRules + " holds no component block\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = Velmora(home, c.args);
        // The cases have no names, so the number of arguments is printed to tell them apart.
        EXPECT_EQ(run.status, c.status) << c.args.size();
        EXPECT_EQ(run.err, c.err);
    }
}

// A rule whose holders and their component lists nest depth blocks deep.
std::string NestedHolders(int depth) {
    // Three blocks are opened before the loop: the rule set, the rule and its component list. The
    // whole text is therefore depth + 3 blocks deep, and a depth of kKVBMaxComponentNesting - 3
    // reaches the limit exactly.
    std::string text = "component {6D03D194-B268-4E99-85CD-C659E663AABB}\n{\n"
                       "component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\n{\n"
                       "component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\n{\n";
    // The loop takes turns, a holder for even i and a component list for odd i, because a holder
    // stands in a list and a list stands in a holder.
    for (int i = 0; i < depth; ++i)
        text += i % 2 ? "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\n{\n"
                      : "component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n{\n";
    // As many braces are closed as were opened, so a refusal is about the depth and not about a
    // text that is cut short. A depth of 2 opens and closes five.
    for (int i = 0; i < depth + 3; ++i)
        text += "}\n";
    return text;
}

// The sample with three class ids mistyped, of blocks that each hold a descriptor block.
std::string ClassTypos(std::string text) {
    // The three mistakes differ. The first id is well formed but ends in D for C, so no class has
    // it. The second has one digit too few and the third ends in G, so these two are malformed.
    // None of the changes adds or removes a line, so the line numbers of the sample still hold.
    for (const auto& [from, to] :
         {std::pair{"{7BF95EC2-32BA-444F-920B-5F8B508AAEAC}", "{7BF95EC2-32BA-444F-920B-5F8B508AAEAD}"},
          std::pair{"{57275782-C19E-4457-AC96-944563CD7045}", "{57275782-C19E-4457-AC96-944563CD704}"},
          std::pair{"{49DFD803-8A01-432A-9545-23BC818BAC00}", "{49DFD803-8A01-432A-9545-23BC818BAC0G}"}})
        text.replace(text.find(from), std::string_view(from).size(), to);
    return text;
}

// A rule set that does not load whole runs nothing: one line, or a line for each block, says why.
TEST_F(RunCommand, RuleSetsThatDoNotLoadWholeAreRefused) {
    const std::string sample = ReadFile(SamplePath("rules.txt"));
    // The line feed is kept, so text that is added after this header starts on a line of its own.
    const std::string firstLine = sample.substr(0, sample.find('\n') + 1);
    const std::string path = home.Path() + "/rules.txt";
    // The rule set's block ends on the sample's last line; what follows is counted from there.
    const auto lines = std::count(sample.begin(), sample.end(), '\n');
    // The Block Iterator's settings, where a block inserted before them starts.
    const std::size_t iteratorSettings = sample.find("       Name='Item'");
    // The line number is the count of line feeds before the place, plus one. It is worked out from
    // the sample, so the case still holds when rules are added above it.
    const auto iteratorSettingsLine = std::count(sample.begin(), sample.begin() + iteratorSettings, '\n') + 1;
    // The last brace of the sample stands on line number lines. Text added directly after it is on
    // the next line, so after is 1, and with an empty line between it is 2.
    const auto goesOn = [&](int after) {
        return path + " goes on after its rule set's block ends (line " + std::to_string(lines) +
               "), at line " + std::to_string(lines + after);
    };
    // Each case is made from the working sample by one change, so the error can only come from
    // that change. An empty err marks a text that has to load and run, which is how the last two
    // show that the checks do not refuse too much.
    const struct Case {
        const char* what;
        std::string text;
        std::string err;
    } cases[] = {
        {"cut short inside the action", sample.substr(0, sample.find("String=")),
         path + " is cut short: 10 of its blocks are not closed"},
        {"cut short after a closing brace", sample.substr(0, sample.rfind(" }")),
         path + " is cut short: 2 of its blocks are not closed"},
        {"cut short before its last line", sample.substr(0, sample.rfind('}')),
         path + " is cut short: its last block is not closed"},
        {"a valid first line, then junk", firstLine + "junk\nmore junk\n",
         path + " has a component header without its { at line 1"},
        {"a second block after the rule set", sample + firstLine + "{\n}\n", goesOn(1)},
        {"junk after the rule set", sample + "\njunk\n", goesOn(2)},
        {"a line a collection does not take",
         std::string(sample).insert(sample.find("   component {1DDB"), "junk\n"),
         path + " does not load whole: Component lost-3"},
        {"a block of a class no library serves",
         std::string(sample).insert(sample.find("  SubjectMark"),
                                    "  component Extra {00000000-0000-0000-0000-0000000000AB}\n  {\n  }\n"),
         path +
             " line 7: no component of this system has the class id {00000000-0000-0000-0000-0000000000AB}"},
        {"class ids mistyped: a digit, a digit too few, a letter that is no digit", ClassTypos(sample),
         path +
             ": 3 component blocks cannot load:\n"
             "  line 32: no component of this system has the class id "
             "{7BF95EC2-32BA-444F-920B-5F8B508AAEAD}\n"
             "  line 74: the class id {57275782-C19E-4457-AC96-944563CD704} is malformed (32 hex digits as "
             "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})\n"
             "  line 142: the class id {49DFD803-8A01-432A-9545-23BC818BAC0G} is malformed (32 hex digits as "
             "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})"},
        {"a header without its class id",
         std::string(sample).replace(sample.find("component Components {A884"), 52, "component Components"),
         path + " line 9: the component header names no class id"},
        {"an iterator holding its own holder",
         std::string(sample).insert(iteratorSettings,
                                    "       component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n"
                                    "       {\n       }\n"),
         path + " line " + std::to_string(iteratorSettingsLine) +
             ": component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98} was not kept: the block it "
             "stands in takes no such block there"},
        {"an iterator outside a condition item", ReadFile(DataPath("bare-iterator-rules.txt")),
         path +
             " line 17: the iterator \"Each line\" (LineIterator1) must be the Condition of a condition item "
             "{831157D9-74C0-40ED-A869-66F2E6C1034A}, whose Holder holds what it runs for each item"},
        {"1,500 nested holders", NestedHolders(1500),
         path + " nests its components deeper than " + std::to_string(kKVBMaxComponentNesting) + " blocks"},
        {"holders nested a little less deep", NestedHolders(kKVBMaxComponentNesting - 3), ""},
        {"the samples", sample, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is used for each case, since the errors name it, and the file is emptied
        // first because the texts differ in length.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const Outcome run = Velmora(home, {"run", path, SamplePath("messages/welcome.eml")});
        // These cases only have to load and run without a word on standard error. What they print
        // depends on the rules and is left to other tests.
        if (c.err.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.status, 1);
        // The whole error output is compared. A text with several bad blocks lists them below one
        // heading line, in the order of the file.
        EXPECT_EQ(run.err, "velmora run: " + c.err + "\n");
        // Nothing is printed, which shows that the message was not run through the part of the
        // rules that did load.
        EXPECT_EQ(run.out, "");
    }
}

// A setting no component takes is named on the way in; the rule set still runs.
TEST_F(RunCommand, SettingsTheComponentsDoNotTakeAreWarnedOfAndTheRulesStillRun) {
    // Three settings are changed in the sample: one name is misspelt and two values are out of
    // range. The warnings are expected in the order in which the settings stand in the file.
    std::string text = ReadFile(SamplePath("rules.txt"));
    const std::string subjectMark = "  SubjectMark='[Order]'\n";
    // The replace below needs a valid position, so the test stops here if the sample no longer
    // holds this line.
    ASSERT_NE(text.find(subjectMark), std::string::npos);
    text.replace(text.find(subjectMark), subjectMark.size(), "  SubjektMark='[Order]'\n");
    // A Source no parser reads, and one only the Date Parser does not: each class takes its own values.
    const std::string orderSource = "Source=10\n", dateSource = "Source=0\n";
    // The search starts at the script name, so it finds the Source of this parser and not that of
    // one before it. The offset is kept to work out the line number later.
    const std::size_t order = text.find(orderSource, text.find("ScriptName='LineParser1'"));
    // The new text is as long as the old one, so the offsets found before and after this change
    // stay right.
    text.replace(order, orderSource.size(), "Source=99\n");
    const std::size_t date = text.find(dateSource, text.find("ScriptName='DateParser1'"));
    // The 3 is a value that the Line Parser takes, as its range 0-7 holds it, but the Date Parser
    // takes 0 to 2 only. A single range for all parsers would let it pass.
    text.replace(date, dateSource.size(), "Source=3\n");
    // The count of line feeds before the offset, plus one, is the line as an editor shows it. It
    // is taken from the changed text, which is what the command reads.
    const auto lineOf = [&](std::size_t at) {
        return std::to_string(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') +
                              1);
    };
    const std::string path = home.Path() + "/rules.txt";
    std::ofstream(path, std::ios::binary) << text;
    const Outcome run = Velmora(home, {"run", path, SamplePath("messages/welcome.eml")});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string warning = "velmora run: warning: " + path + " line ";
    // Each warning names the file and the line and then the component by its title and its script
    // name. The range in the text is that of the component's own class.
    EXPECT_EQ(run.err,
              warning + lineOf(text.find("SubjektMark")) +
                  ": \"Note orders\" (Rule3) has no setting SubjektMark; it is ignored\n" + warning +
                  lineOf(order) +
                  ": \"Bare order number\" (LineParser1) has Source 99, none of the values it takes "
                  "(0-7, 10-13)\n" +
                  warning + lineOf(date) +
                  ": \"Message date\" (DateParser1) has Source 3, none of the values it takes (0-2)\n");
    // The rule whose setting was ignored still filters: the welcome is no order, so it gives its
    // usual answer.
    EXPECT_NE(run.out.find("Rule3 \"Note orders\": no match"), std::string::npos) << run.out;
}

TEST_F(RunCommand, FilesAndTheRegistryThatCannotBeReadSayWhy) {
    const std::string folder = home.Path();
    // The home itself is given as the rules file. Opening a folder can succeed where reading it
    // fails, so the reason has to come from the read as well.
    const Outcome rulesFolder = Velmora(home, {"run", folder, SamplePath("messages/welcome.eml")});
    EXPECT_EQ(rulesFolder.status, 1);
    EXPECT_EQ(rulesFolder.err, "velmora run: cannot read " + folder + ": Is a directory\n");

    // The same folder is now given as a message. Here the failure costs one file, and the good
    // message behind it still runs.
    const Outcome messageFolder =
        Velmora(home, {"run", SamplePath("rules.txt"), folder, SamplePath("messages/welcome.eml")});
    EXPECT_EQ(messageFolder.status, 1);
    EXPECT_EQ(messageFolder.err, "velmora run: cannot read " + folder + ": Is a directory\n");
    EXPECT_NE(messageFolder.out.find("Welcome to the team"), std::string::npos);

    // The hive was filled by SetUp, so the test damages a registry that is known to be good.
    const std::string hive = home.Path() + "/registry/HKLM.reg";
    std::string registry = ReadFile(hive);
    std::ofstream(hive, std::ios::binary | std::ios::trunc)
        << registry.insert(registry.find("\n[") + 1, "junk\n");
    const Outcome damaged =
        Velmora(home, {"run", SamplePath("rules.txt"), SamplePath("messages/welcome.eml")});
    EXPECT_EQ(damaged.status, 1);
    // The line names the rules that could not be loaded and then the true cause, the hive with its
    // line. Without that the user would look for the mistake in the rules.
    EXPECT_EQ(damaged.err, "velmora run: cannot load " + SamplePath("rules.txt") + ": registry file " + hive +
                               " is damaged at line 3: unexpected text\n");
    // The rules could not be loaded without the registry, so no message may have been run.
    EXPECT_EQ(damaged.out, "");
}

} // namespace

} // namespace run_command_test
