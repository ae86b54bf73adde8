// The Line Parser in running rules: velmora run --debug, as its own process with the libraries registered
// in a temporary home, over a message that Python's email package writes. Each rule's processing holds
// one or two Line Parsers and a Debug Alert that writes the last parsed variable to the log. Calls that
// no page produces (sources outside the list, a variable nothing filled, names that are no identifiers)
// must still give scripts that run to their end; a parser left out for its name counts as failed.
#include "parsers/LineParser.h"
// After the component headers: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/tests/RunTestSupport.h"

#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace line_parser_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage

m = EmailMessage()
m['Subject'] = 'Re: Order 4711'
m['From'] = 'shop@example.com'
m['To'] = 'jane@example.org'
m['X-"Odd"'] = 'quoted name'
m.set_content('Thank you.\r\nOrder number:   4711\r\nCard: 4111 1111\r\nRegards\r\n')
with open(os.path.join(sys.argv[1], 'order.eml'), 'wb') as f:
    f.write(m.as_bytes(policy=policy.SMTP))
)PY";

struct ParserCase {
    LONG source;
    const char* sourceName;
    const char* name;
    LONG flags;
    const char* start;
    const char* end;
};

struct RuleCase {
    const char* title;
    std::vector<ParserCase> parsers;
    const char* logged; // what the alert writes of the last parser's variable, null when it stores nothing
};

constexpr LONG kDefined = 1, kAtBegin = 2, kWildcards = 0x20, kRemoveLeading = 0x40, kEndDefined = 0x10000;

const RuleCase kRules[] = {
    {"Bare order number", {{1, "", "Order", kDefined | kRemoveLeading, "order number:", ""}}, "[4711]"},
    {"Card digits", {{10, "", "Card", kDefined | kEndDefined | kRemoveLeading, "Card:", " 1111"}}, "[4111]"},
    {"Subject", {{0, "", "Subject", kAtBegin | kWildcards, "Re: *", ""}}, "[Re: Order 4711]"},
    {"Header with quotes in its name", {{6, "X-\"Odd\"", "Odd", 0, "", ""}}, "[quoted name]"},
    {"From a variable's value",
     {{1, "", "Order", kDefined | kRemoveLeading, "Order number:", ""},
      {7, "Order", "Digits", kAtBegin, "47", ""}},
     "[11]"},
    {"A variable nothing filled", {{7, "Unset", "Nothing", 0, "", ""}}, nullptr},
    {"Source 8", {{8, "", "Nothing", 0, "", ""}}, nullptr},
    {"Source 9", {{9, "", "Nothing", 0, "", ""}}, nullptr},
    {"Source 14", {{14, "", "Nothing", 0, "", ""}}, nullptr},
    {"Name that is no identifier", {{1, "", "a b", 0, "", ""}}, nullptr},
    {"Variable name that is no identifier", {{7, "a);x(", "Nothing", 0, "", ""}}, nullptr},
};

std::string Quoted(const std::string& text) {
    std::string quoted;
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted;
}

std::string ParserText(const std::string& n, const ParserCase& parser) {
    return "     component " + vlm::GuidToString(CLSID_KVBLineParser) +
           "\r\n     {\r\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
           "       RenderTitle='Parser" +
           n + "'\r\n       ScriptName='LineParser" + n +
           "'\r\n       Category=2\r\n       Safe=1\r\n       Flags=" + std::to_string(parser.flags) +
           "\r\n       String='" + Quoted(parser.start) + "'\r\n      }\r\n      Name='" + parser.name +
           "'\r\n      Source=" + std::to_string(parser.source) + "\r\n      SourceName='" +
           Quoted(parser.sourceName) + "'\r\n      StringEnd='" + Quoted(parser.end) + "'\r\n     }\r\n";
}

std::string AlertText(int number, const std::string& name) {
    return "     component {7BF95EC2-32BA-444F-920B-5F8B508AAEAC}\r\n     {\r\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
           "       RenderTitle='Note'\r\n       ScriptName='Alert" +
           std::to_string(number) + "'\r\n       Category=8\r\n       Flags=1\r\n       String='" +
           std::to_string(number) + "[<%" + name + "%>]'\r\n      }\r\n     }\r\n";
}

std::string RulesText() {
    std::string rules;
    int number = 0;
    for (const RuleCase& rule : kRules) {
        ++number;
        std::string items;
        int p = 0;
        for (const ParserCase& parser : rule.parsers)
            items += ParserText(std::to_string(number) + "_" + std::to_string(++p), parser);
        items += AlertText(number, rule.parsers.back().name);
        rules += ProcessingRuleText(number, rule.title, items);
    }
    return RuleSetText(rules);
}

TEST(LineParserRun, RulesStoreThePartsAndRunToTheirEnd) {
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << RulesText();
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));

    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", "--debug", rules, home.Path() + "/order.eml"});
    // The parser whose Name is no identifier is left out of its rule's script: one failed component.
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(WarnsOfSources(run.err, rules,
                               {{"\"Parser7_1\" (LineParser7_1)", "8"},
                                {"\"Parser8_1\" (LineParser8_1)", "9"},
                                {"\"Parser9_1\" (LineParser9_1)", "14"}},
                               "0-7, 10-13"))
        << run.err;
    EXPECT_NE(run.out.find(", 1 component failed (see the log)\n"), std::string::npos) << run.out;
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    EXPECT_EQ(log.find("The rule script failed"), std::string::npos) << log;
    for (std::size_t r = 0; r < std::size(kRules); ++r) {
        const RuleCase& rule = kRules[r];
        SCOPED_TRACE(rule.title);
        // A parser that stores nothing makes Retval false (Safe), so the alert after it is skipped; either
        // way the rule's script runs to its end.
        const std::string title = rule.title;
        EXPECT_NE(run.out.find("-----[" + title + "] Executing " + (rule.logged ? "succeeded" : "failed")),
                  std::string::npos)
            << run.out;
        const std::string note = "\tNote\t" + std::to_string(r + 1) + "[";
        if (rule.logged)
            EXPECT_NE(log.find(note.substr(0, note.size() - 1) + rule.logged + "\n"), std::string::npos)
                << log;
        else
            EXPECT_EQ(log.find(note), std::string::npos) << log;
    }
}

} // namespace

} // namespace line_parser_run_test
