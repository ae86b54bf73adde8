// The Block Parser in running rules: velmora run --debug, as its own process with the libraries
// registered in a temporary home, over a message that Python's email package writes. Each rule's
// processing holds a Block Parser and a Debug Alert that writes the parsed variable to the log; the
// --debug output shows the parser's trace and the alert's line. Stored settings that no page produces
// (a source outside the list, a result name that is no identifier) must still give scripts that run; a
// parser left out for its name counts as failed.
#include "parsers/BlockParser.h"
// After the component headers: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/tests/RunTestSupport.h"

#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace block_parser_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage

m = EmailMessage()
m['Subject'] = 'Order confirmation'
m['From'] = 'shop@example.com'
m['To'] = 'jane@example.org'
m['X-Order'] = 'A-"17"'
m.set_content('Thank you.\nOrder number: 4711\nItems:\nwidget\ngadget\nEnd of items\nRegards\n')
with open(os.path.join(sys.argv[1], 'order.eml'), 'wb') as f:
    f.write(m.as_bytes(policy=policy.SMTP))
)PY";

struct RuleCase {
    const char* title;
    LONG source;
    const char* sourceName;
    const char* name;
    LONG flags;
    const char* start;
    const char* end;
    const char* stored; // the trace's "Variable data" lines, null when the parser stores nothing
};

const RuleCase kRules[] = {
    {"Items between markers", 1, "", "Items", 0x10001, "Items:", "End of items",
     "Variable data: widget\n               gadget\n"},
    {"Order number line", 10, "", "OrderNumber", 0x10601, "^Order number: [0-9]+$",
     "Items:", "Variable data: Order number: 4711\n"},
    {"Full message", 12, "", "Full", 0x10001, "Items:", "End of items",
     "Variable data: widget\n               gadget\n"},
    {"All headers", 13, "", "Headers", 0x10081, "To:", "Content-Type", "Variable data: X-Order: A-\"17\"\n"},
    {"Header value", 6, "X-Order", "Order", 0, "", "", "Variable data: A-\"17\"\n"},
    {"Missing end marker", 1, "", "Missing", 0x10001, "Items:", "Nowhere", nullptr},
    {"Source outside the list", 9, "", "Nothing", 0, "", "", nullptr},
    {"Name that is no identifier", 1, "", "a b", 0, "", "", nullptr},
    {"Name of a standard global", 1, "", "Number", 0, "", "", nullptr},
};

std::string ParserText(int number, const RuleCase& rule) {
    const std::string n = std::to_string(number);
    return "     component " + vlm::GuidToString(CLSID_KVBBlockParser) +
           "\r\n     {\r\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
           "       RenderTitle='Parser" +
           n + "'\r\n       ScriptName='BlockParser" + n +
           "'\r\n       Category=2\r\n       Safe=1\r\n       Flags=" + std::to_string(rule.flags) +
           "\r\n       String='" + rule.start + "'\r\n      }\r\n      Name='" + rule.name +
           "'\r\n      Source=" + std::to_string(rule.source) + "\r\n      SourceName='" + rule.sourceName +
           "'\r\n      StringEnd='" + rule.end + "'\r\n     }\r\n";
}

std::string AlertText(int number, const RuleCase& rule) {
    return "     component {7BF95EC2-32BA-444F-920B-5F8B508AAEAC}\r\n     {\r\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
           "       RenderTitle='Note'\r\n       ScriptName='Alert" +
           std::to_string(number) + "'\r\n       Category=8\r\n       Flags=1\r\n       String='[<%" +
           rule.name + "%>]'\r\n      }\r\n     }\r\n";
}

std::string RulesText() {
    std::string rules;
    int number = 0;
    for (const RuleCase& rule : kRules) {
        ++number;
        rules += ProcessingRuleText(number, rule.title, ParserText(number, rule) + AlertText(number, rule));
    }
    return RuleSetText(rules);
}

TEST(BlockParserRun, RulesStoreTheBlocksAndRunToTheirEnd) {
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << RulesText();
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));

    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", "--debug", rules, home.Path() + "/order.eml"});
    // The parsers whose Names no script can hold ("a b", "Number") are left out of their rules' scripts:
    // two failed components.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(WarnsOfSources(run.err, rules, {{"\"Parser7\" (BlockParser7)", "9"}}, "0-7, 10-13"))
        << run.err;
    EXPECT_NE(run.out.find(", 2 components failed (see the log)\n"), std::string::npos) << run.out;

    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    for (std::size_t r = 0; r < std::size(kRules); ++r) {
        const RuleCase& rule = kRules[r];
        SCOPED_TRACE(rule.title);
        const std::string parser = "Parser" + std::to_string(r + 1);
        const std::size_t start = run.out.find("-----[" + parser + "] Start component-----");
        const std::size_t done =
            run.out.find("-----[" + parser + "] " + (rule.stored ? "Succeeded" : "Failed"), start);
        ASSERT_NE(done, std::string::npos) << run.out;
        const std::string trace = run.out.substr(start, done - start);
        EXPECT_NE(trace.find(std::string("Status: ") + (rule.stored ? "Succeeded" : "Failed")),
                  std::string::npos);
        // The rule script ran past the parser; a parser that stores nothing makes Retval false (Safe), so
        // the alert after it is skipped.
        const std::string title = rule.title;
        EXPECT_NE(run.out.find("-----[" + title + "] Executing " + (rule.stored ? "succeeded" : "failed")),
                  std::string::npos)
            << run.out;
        if (!rule.stored)
            continue;
        EXPECT_NE(trace.find(std::string("Setup variable: ") + rule.name + "\n"), std::string::npos) << trace;
        EXPECT_NE(trace.find(rule.stored), std::string::npos) << trace;
    }
    // The alerts read the variables through their placeholders; the log writes line ends escaped.
    for (const char* logged : {R"(	Note	[widget\r\ngadget\r\n])",
                               R"(	Note	[Order number: 4711\r\n])", R"(	Note	[A-"17"\r\n])"})
        EXPECT_NE(log.find(logged), std::string::npos) << logged << "\n" << log;
}

// A whole message stored through a Block Parser keeps each line whole: a lone CR at a line's start, in
// its middle or at its end is no line end.
TEST(BlockParserRun, AWholeMessageKeepsTheTextAfterALoneCr) {
    vlm::testing::TempHome home;
    const std::string message = home.Path() + "/cr.eml", rules = home.Path() + "/rules.txt";
    std::ofstream(message, std::ios::binary)
        << "Subject: t\r\n\r\n\rat the start\r\nbefore\rafter the cr\r\nat the end\r\r\nlast\r\n";
    const RuleCase whole = {"Whole message", 12, "", "Full", 0, "", "", ""};
    std::ofstream(rules, std::ios::binary)
        << RuleSetText(ProcessingRuleText(1, whole.title, ParserText(1, whole) + AlertText(1, whole)));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const vlm::testing::Outcome run = vlm::testing::Velmora(home, {"run", rules, message});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    EXPECT_NE(log.find(R"(\r\n\rat the start\r\nbefore\rafter the cr\r\nat the end\r\r\nlast\r\n])"),
              std::string::npos)
        << log;
}

} // namespace

} // namespace block_parser_run_test
