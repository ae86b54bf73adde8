// The Block Iterator and the flow actors in running rules: velmora run, as its own process with the
// libraries registered in a temporary home, over messages that Python's email package writes. The rule
// script comes from the rule engine's generator and runs in the host's script engine; Debug Alerts
// inside the loops write what they see to the host's log through placeholders.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "engine/DebugActor.h"
#include "filters/LineFilters.h"
#include "filters/TextCondition.h"
#include "iterators/BlockIterator.h"
#include "iterators/IteratorFlowActors.h"
#include "iterators/LineIterator.h"
#include "iterators/LineModifier.h"
#include "iterators/RegexpIterator.h"
#include "iterators/RegexpModifier.h"
#include "iterators/SimpleModifier.h"
#include "iterators/Stopper.h"
#include "iterators/WordIterator.h"
#include "parsers/LineParser.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace iterator_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage

def write(name, subject, body):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = 'shop@example.com'
    m['To'] = 'ann@example.org'
    m['X-Items'] = 'apple;pear'
    m.set_content(body)
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

write('order', 'Order 7', 'Thanks for your order.\n\nBEGIN\napple\nEND\nBEGIN\npear\nEND\nBEGIN\nfig\nEND\nBye\n')
write('empty', 'Nothing', 'No items here.\n')
write('items', 'Your items', 'Your items:\napple x2\npear x10\nfig x1\nTotal 3 items\n')
write('slow1', 'a' * 30 + 'c', 'Body\n')
write('slow2', 'a' * 30 + 'c', 'Body\n')
write('cards', 'Your cards', 'Cards on file:\ncard 1 number 4111111111111111\n\ncard 2 Number 5500000000000004\nBye\n')
)PY";

std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text,
                       const std::string& more = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + more + "}\r\n";
}

std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

// A Debug Alert writing text to the log.
std::string Alert(const std::string& name, const std::string& text) {
    return Component(CLSID_KVBDebugActor, Descriptor(name, 8, 17, text));
}

std::string Actor(const CLSID& clsid, const std::string& name, LONG category, const std::string& more = "") {
    return Component(clsid, Descriptor(name, category, 0, "", more));
}

// A condition item: the condition's component text, then the holder of the components it leads.
std::string Item(const std::string& condition, const std::string& members) {
    return "component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n{\r\ncomponent Condition " +
           condition.substr(std::string("component ").size()) +
           "component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
           "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n" +
           members + "}\r\n}\r\n}\r\n";
}

// A Block Iterator over source between BEGIN and END lines, into Block and N.
std::string Iterator(const std::string& name, LONG source, const std::string& sourceName = "",
                     const std::string& blockName = "Block") {
    return Component(CLSID_KVBBlockIterator, Descriptor(name, 256, 0x10001, "BEGIN") + "Name='" + blockName +
                                                 "'\r\nNumber='N'\r\nSource=" + std::to_string(source) +
                                                 "\r\nSourceName='" + sourceName +
                                                 "'\r\nStringEnd='END'\r\n");
}

// A Simple Condition holding when the variable (Block unless named) contains text.
std::string BlockHolds(const std::string& name, const std::string& text,
                       const std::string& variable = "Block") {
    return Component(CLSID_KVBTextCondition,
                     Descriptor(name, 20, 0x102, text) + "Source=7\r\nSourceName='" + variable + "'\r\n");
}

struct Rule {
    std::string title;
    std::string items;
};

class IteratorRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }

    // Runs the rules over the messages; answers the texts the alerts wrote to the log, as "source: text",
    // in their order.
    std::vector<std::string> Run(const std::vector<Rule>& rules, const std::vector<std::string>& messages,
                                 vlm::testing::Outcome& run) {
        std::string text;
        int number = 0;
        for (const Rule& rule : rules)
            text += ProcessingRuleText(++number, rule.title, rule.items);
        std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << RuleSetText(text);
        std::vector<std::string> args{"run", home.Path() + "/rules.txt"};
        for (const std::string& message : messages)
            args.push_back(home.Path() + "/" + message + ".eml");
        std::remove((home.Path() + "/logs/velmora.log").c_str());
        run = vlm::testing::Velmora(home, args);
        std::vector<std::string> notes;
        for (const PlainLogLine& line :
             PlainLogLines(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log")))
            if (line.source.rfind("Alert", 0) == 0)
                notes.push_back(line.source + ": " + line.text);
        return notes;
    }

    vlm::testing::TempHome home;
};

using Notes = std::vector<std::string>;

TEST_F(IteratorRun, ALoopRunsItsComponentsOncePerBlock) {
    const std::string each = Alert("Alert1", "<%N%>=<%Block%>");
    const std::string after = Alert("Alert2", "after the loop");
    vlm::testing::Outcome run;
    const Notes notes = Run({{"Body", Item(Iterator("It1", 1), each) + after},
                             {"Full message", Item(Iterator("It2", 12), each)},
                             {"Subject", Item(Iterator("It3", 0), each)},
                             {"Header", Item(Iterator("It4", 6, "X-Items"), each)},
                             {"No result variable", Item(Iterator("It5", 1, "", ""), each) + after}},
                            {"order", "empty"}, run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The log keeps the line breaks of each block as \r\n. The subject and the header hold no block;
    // the iterator without a result variable skips what it holds and fails its rule, the last one.
    const Notes blocks{"Alert1: 1=apple\\r\\n", "Alert1: 2=pear\\r\\n", "Alert1: 3=fig\\r\\n"};
    Notes expected = blocks;
    expected.push_back("Alert2: after the loop");
    expected.insert(expected.end(), blocks.begin(), blocks.end());
    expected.push_back("Alert2: after the loop");
    EXPECT_EQ(notes, expected) << run.out;
    const std::string failed = "  Rule5 \"No result variable\": matched\n  processing: failed\n";
    const std::size_t first = run.out.find(failed);
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(failed, first + 1), std::string::npos) << "for each message:\n" << run.out;
}

// A Word Iterator walks a header split at its own delimiter, with a Simple Modifier tidying each word in
// the loop, and a subject split at blanks.
TEST_F(IteratorRun, AWordIteratorLoopsOverTheWordsOfItsSource) {
    const auto words = [](const std::string& name, LONG source, const std::string& sourceName,
                          const std::string& properties) {
        return Component(CLSID_KVBWordIterator,
                         Descriptor(name, 256, 0, "", properties) +
                             "Name='Word'\r\nNumber='N'\r\nSource=" + std::to_string(source) +
                             "\r\nSourceName='" + sourceName + "'\r\nStringEnd=''\r\n");
    };
    const std::string semicolons =
        "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
        "Delimiter=';'\r\nAdvancedFlags=1\r\n}\r\n";
    // CapitalizeWords and ConvertLower.
    const std::string capitalize = Component(CLSID_KVBSimpleModifier, Descriptor("Tidy1", 512, 0x110, "") +
                                                                          "Source=7\r\nSourceName='Word'\r\n"
                                                                          "StartText=''\r\nEndText=''\r\n");
    vlm::testing::Outcome run;
    const Notes notes = Run({{"Items", Item(words("It1", 6, "X-Items", semicolons),
                                            capitalize + Alert("Alert1", "<%N%>=<%Word%>")) +
                                           Alert("Alert2", "done")},
                             {"Subject", Item(words("It2", 0, "", ""), Alert("Alert3", "<%N%>=<%Word%>"))}},
                            {"order"}, run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(notes,
              Notes({"Alert1: 1=Apple", "Alert1: 2=Pear", "Alert2: done", "Alert3: 1=Order", "Alert3: 2=7"}))
        << run.out;
}

TEST_F(IteratorRun, BreakAndContinueActOnlyWhereTheirConditionHolds) {
    const std::string each = Alert("Alert1", "<%N%>=<%Block%>");
    const std::string stopAtPear =
        Item(BlockHolds("C1", "pear"), Actor(CLSID_KVBIteratorBreak, "Break1", 0x4000008));
    const std::string skipPear =
        Item(BlockHolds("C2", "pear"), Actor(CLSID_KVBIteratorContinue, "Next1", 0x8000008));
    const std::string always = Actor(CLSID_KVBIteratorBreak, "Break2", 0x4000008);
    vlm::testing::Outcome run;
    const Notes notes =
        Run({{"Break at pear", Item(Iterator("It1", 1), stopAtPear + each)},
             {"Skip pear", Item(Iterator("It2", 1), skipPear + each)},
             {"Break at once", Item(Iterator("It3", 1), always + each) + Alert("Alert2", "done")}},
            {"order"}, run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(notes, Notes({"Alert1: 1=apple\\r\\n", "Alert1: 1=apple\\r\\n", "Alert1: 3=fig\\r\\n",
                            "Alert2: done"}))
        << run.out;
}

TEST_F(IteratorRun, AfterAStopperNothingMoreOfItsRuleRunsAndTheResultFollowsIt) {
    const auto stopper = [](LONG result) {
        return Actor(CLSID_KVBStopActor, "Stopper1", 0x2000008,
                     "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\nResult=" +
                         std::to_string(result) + "\r\n}\r\n");
    };
    // The last rule decides the processing's outcome. Its iterator without a result variable has made
    // the rule's result a failure before the Stopper, which is written bare and so still runs.
    const struct Case {
        LONG result;
        const char* processing;
    } cases[] = {{0, "failed"}, {1, "ok"}, {2, "failed"}, {7, "failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        vlm::testing::Outcome run;
        const Notes notes =
            Run({{"Runs", Alert("Alert1", "first rule")},
                 {"Stops in a loop", Item(Iterator("It1", 1), Alert("Alert2", "<%N%>") + stopper(c.result)) +
                                         Alert("Alert3", "after the loop")},
                 {"Stops", Alert("Alert4", "before") + Item(Iterator("It2", 1, "", ""), "") +
                               stopper(c.result) + Alert("Alert5", "after")}},
                {"order"}, run);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(notes, Notes({"Alert1: first rule", "Alert2: 1", "Alert4: before"}));
        EXPECT_NE(run.out.find(std::string("  processing: ") + c.processing + "\n"), std::string::npos)
            << run.out;
    }
}

TEST_F(IteratorRun, ABreakOrContinueOutsideEveryLoopFailsOnlyItsRule) {
    for (const auto& [clsid, category] :
         {std::pair{CLSID_KVBIteratorBreak, 0x4000008L}, std::pair{CLSID_KVBIteratorContinue, 0x8000008L}}) {
        SCOPED_TRACE(category);
        const std::vector<Rule> rules{
            {"Before", Alert("Alert1", "first rule")},
            {"Misplaced", Alert("Alert2", "never") + Actor(clsid, "Flow1", category)},
            {"After", Alert("Alert3", "last rule")}};
        vlm::testing::Outcome run;
        const Notes notes = Run(rules, {"order"}, run);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(notes, Notes({"Alert1: first rule", "Alert3: last rule"}));
        const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
        EXPECT_NE(log.find("\t2\t"), std::string::npos) << log;
        EXPECT_NE(log.find("\tRule script\tThe rule script failed: SyntaxError: "), std::string::npos) << log;

        // With the debugger the error stands between the rules' runs.
        const vlm::testing::Outcome debug = vlm::testing::Velmora(
            home, {"run", "--debug", home.Path() + "/rules.txt", home.Path() + "/order.eml"});
        const std::size_t before = debug.out.find("-----[Before] Executing succeeded-----");
        const std::size_t error = debug.out.find("The rule script failed: SyntaxError: ", before);
        const std::size_t after = debug.out.find("-----[After] Executing start-----", error);
        EXPECT_NE(before, std::string::npos) << debug.out;
        EXPECT_NE(error, std::string::npos) << debug.out;
        EXPECT_NE(after, std::string::npos) << debug.out;
    }
}

// A Line Modifier inside a Line Iterator's loop rewrites the variable the iterator fills, once per
// qualifying line: the loop's next item comes from the source, not from the rewritten variable.
TEST_F(IteratorRun, ALineModifierInALineIteratorLoopRewritesEachLine) {
    const std::string lines =
        Component(CLSID_KVBLineIterator,
                  Descriptor("It1", 256, 0x201, "number ") +
                      "Name='Line'\r\nNumber='N'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n");
    // Replace what follows "number " (with case) up to the line's end.
    const std::string mask = Component(CLSID_KVBLineModifier, Descriptor("Mask1", 512, 0x2011, "XXXX") +
                                                                  "Source=7\r\nSourceName='Line'\r\n"
                                                                  "StartText='number '\r\nEndText=''\r\n");
    vlm::testing::Outcome run;
    const Notes notes = Run({{"Mask card numbers", Item(lines, mask + Alert("Alert1", "<%N%>: <%Line%>")) +
                                                       Alert("Alert2", "done")}},
                            {"cards"}, run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(notes, Notes({"Alert1: 1: card 1 number XXXX", "Alert1: 2: card 2 Number 5500000000000004",
                            "Alert2: done"}))
        << run.out;
    EXPECT_NE(run.out.find("  processing: ok\n"), std::string::npos) << run.out;
}

// A Regular Expression Iterator puts the groups of each match into their variables, and a Continue under
// a condition passes over one match.
TEST_F(IteratorRun, ARegexpIteratorLoopsOverTheMatchesWithEachGroupInAVariable) {
    const std::string matches = Component(
        CLSID_KVBRegexpIterator,
        Descriptor("It1", 256, 0, "(\\w+) x(\\d+)",
                   "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                   "Method=1\r\n}\r\n") +
            "Name='Item'\r\n     'Qty'\r\nNumber='N'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n");
    const std::string skipPear =
        Item(BlockHolds("C1", "pear", "Item"), Actor(CLSID_KVBIteratorContinue, "Next1", 0x8000008));
    vlm::testing::Outcome run;
    const Notes notes = Run({{"Items", Item(matches, skipPear + Alert("Alert1", "<%N%>: <%Item%> x<%Qty%>")) +
                                           Alert("Alert2", "done")}},
                            {"items", "empty"}, run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(notes, Notes({"Alert1: 1: apple x2", "Alert1: 3: fig x1", "Alert2: done", "Alert2: done"}))
        << run.out;
    EXPECT_NE(run.out.find("  processing: ok\n"), std::string::npos) << run.out;
}

// An expression Boost gives up on counts as no match, and the host's log gets one error line for each
// component that met it, naming its rule, the component and the expression, once for the whole run
// although every message meets it again.
TEST_F(IteratorRun, AnExpressionBoostGivesUpOnIsLoggedOncePerComponent) {
    const std::string slow = "(a+)+b|.*(c)";
    const std::string filter = Component(CLSID_KVBSubjectFilter, Descriptor("F1", 1, 0x80, slow));
    const std::string parser =
        Component(CLSID_KVBLineParser, Descriptor("P1", 2, 0x1 | 0x400, slow) +
                                           "Name='Found'\r\nSource=0\r\nSourceName=''\r\n"
                                           "StringEnd=''\r\n");
    const std::string iterator =
        Component(CLSID_KVBRegexpIterator,
                  Descriptor("It1", 256, 0, slow,
                             "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                             "Method=1\r\n}\r\n") +
                      "Name='G'\r\nNumber='N'\r\nSource=0\r\nSourceName=''\r\nStringEnd=''\r\n");
    const std::string modifier = Component(CLSID_KVBRegexpModifier, Descriptor("Rx1", 512, 0, slow) +
                                                                        "Source=0\r\nSourceName=''\r\n"
                                                                        "StartText=''\r\nEndText=''\r\n");
    std::ofstream(home.Path() + "/rules.txt", std::ios::binary)
        << RuleSetText(FiltersRuleText(1, "Screen", filter) +
                       ProcessingRuleText(2, "Read",
                                          parser + Item(iterator, Alert("Alert1", "<%G%>")) + modifier +
                                              Alert("Alert2", "[<%Found%>]")));
    const vlm::testing::Outcome run = vlm::testing::Velmora(
        home, {"run", home.Path() + "/rules.txt", home.Path() + "/slow1.eml", home.Path() + "/slow2.eml"});
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<std::string> errors;
    std::vector<std::string> alerts;
    std::istringstream log(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log"));
    for (std::string line; std::getline(log, line);) {
        if (line.find("\t2\t") != std::string::npos && line.find("gave up") != std::string::npos)
            errors.push_back(line.substr(line.find("Rule '")));
        else if (line.find("\tAlert") != std::string::npos)
            alerts.push_back(line.substr(line.find("\tAlert") + 1));
    }
    ASSERT_EQ(errors.size(), 4u) << vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    const struct {
        const char* rule;
        const char* component;
    } expected[] = {{"Screen", "'F1'"}, {"Read", "'P1'"}, {"Read", "'It1'"}, {"Read", "'Rx1'"}};
    for (const auto& e : expected) {
        const auto logged = std::find_if(errors.begin(), errors.end(), [&](const std::string& line) {
            return line.find(e.component) != std::string::npos;
        });
        ASSERT_NE(logged, errors.end()) << e.component;
        EXPECT_EQ(logged->rfind(std::string("Rule '") + e.rule + "', ", 0), 0u) << *logged;
        EXPECT_NE(logged->find("the regular expression '" + slow + "' gave up"), std::string::npos)
            << *logged;
    }
    // No match: the loop never runs and the parser stores nothing.
    EXPECT_FALSE(alerts.empty());
    for (const std::string& alert : alerts)
        EXPECT_EQ(alert, "Alert2\t[]");
}

} // namespace

} // namespace iterator_run_test
