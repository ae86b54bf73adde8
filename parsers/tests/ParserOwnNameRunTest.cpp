// A parser whose result variable has the parser's own ScriptName: the rule's script knows that name as the
// component, so no later component would read what it stores. velmora run refuses it when the rule set loads,
// with a log line under the component's title, and counts it failed for every message the rule takes.
#include "parsers/DateParser.h"
#include "parsers/LineParser.h"
// After the component headers: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/tests/RunTestSupport.h"

#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parser_own_name_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email.message import EmailMessage

for n in (1, 2):
    m = EmailMessage()
    m['Subject'] = 'Order %d' % n
    m['From'] = 'shop@example.com'
    m['Date'] = 'Sun, 1 Sep 2002 20:43:51 -0700'
    m.set_content('Thanks.\n')
    with open(os.path.join(sys.argv[1], 'order%d.eml' % n), 'wb') as f:
        f.write(m.as_bytes())
)PY";

struct Case {
    const char* kind;
    CLSID parser;
    const char* scriptName;
    const char* name;
    const char* written; // the File Writer's line for each message
};

const Case kCases[] = {
    {"Line Parser", CLSID_KVBLineParser, "Subj", "Subj", ""},
    {"Date Parser", CLSID_KVBDateParser, "Stamp", "Stamp", ""},
    // The row that shows the parsers store when the names differ.
    {"Line Parser named apart", CLSID_KVBLineParser, "LineParser1", "Subj", "Order 1"},
};

std::string ParserText(const Case& c) {
    return "     component " + vlm::GuidToString(c.parser) +
           "\r\n     {\r\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
           "       RenderTitle='" +
           c.kind + "'\r\n       ScriptName='" + c.scriptName +
           "'\r\n       Category=2\r\n       Flags=0\r\n       String=''\r\n      }\r\n      Name='" +
           c.name + "'\r\n      Source=0\r\n      SourceName=''\r\n      StringEnd=''\r\n     }\r\n";
}

std::string WriterText(const std::string& file, const std::string& name) {
    return "     component {6A1A0927-365C-4283-9D15-F449B919A9C3}\r\n     {\r\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
           "       RenderTitle='File Writer'\r\n       ScriptName='FileWriter1'\r\n       Category=4\r\n"
           "       Flags=512\r\n       String='" +
           file + "'\r\n      }\r\n      CustomString='[<%" + name +
           "%>]'\r\n                   ''\r\n     }\r\n";
}

class ParserOwnNameRun : public ::testing::TestWithParam<Case> {};

TEST_P(ParserOwnNameRun, IsRefusedWhenTheRuleSetLoadsAndFailsEachMessage) {
    const Case& c = GetParam();
    vlm::testing::TempHome home;
    ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string rules = home.Path() + "/rules.txt";
    const std::string file = home.Path() + "/out.txt";
    const bool refused = std::string(c.scriptName) == c.name;
    // The Date Parser writes the date, not the subject: only the row named apart checks what is written.
    std::ofstream(rules, std::ios::binary)
        << RuleSetText(ProcessingRuleText(1, "Own name", ParserText(c) + WriterText(file, c.name)));
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", rules, home.Path() + "/order1.eml", home.Path() + "/order2.eml"});
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    const std::string line = std::string("\t") + c.kind + "\tThe variable \"" + c.name + "\" of " +
                             c.scriptName + " has the script name of its own component";
    if (!refused) {
        EXPECT_EQ(run.status, 0) << run.out << run.err << log;
        EXPECT_EQ(vlm::testing::ReadFile(file), "[Order 1]\r\n[Order 2]\r\n") << log;
        EXPECT_EQ(log.find("has the script name of its own component"), std::string::npos) << log;
        return;
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // Logged once, when the rule set loads, not once a message.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
    std::size_t failed = 0;
    for (std::size_t at = run.out.find("1 component failed"); at != std::string::npos;
         at = run.out.find("1 component failed", at + 1))
        ++failed;
    EXPECT_EQ(failed, 2u) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Parsers, ParserOwnNameRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.kind;
                             std::erase(name, ' ');
                             return name;
                         });

} // namespace

} // namespace parser_own_name_run_test
