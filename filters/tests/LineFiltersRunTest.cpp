// The line filters in running rules: velmora run, as its own process with the libraries registered in
// a temporary home, over messages that Python's email package writes (encoded-word subjects, quoted
// display names, several recipients). Each rule holds one filter and lets the later rules run too,
// so a rule matches a message exactly when its filter hits that message's decoded field.
// LineFilters.h first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/LineFilters.h"
#include "filters/tests/RunTestSupport.h"

#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace line_filters_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email import policy
from email.headerregistry import Address
from email.message import EmailMessage

def write(name, subject, sender, to):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = sender
    m['To'] = to
    m.set_content('Body of ' + name + '\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

write('resume', 'R\u00e9sum\u00e9 attached', Address('Doe, Jane', 'jane', 'example.com'),
      [Address('Bob Smith', 'bob', 'example.org'), Address('', 'carol', 'example.net')])
write('invoice', 'Invoice 42', Address('Mark Twain', 'mark', 'example.com'),
      Address('Zo\u00eb \u00dcnal', 'zoe', 'example.de'))
write('hello', 'hello', 'alice@example.com', Address('Team', 'team', 'example.com'))
)PY";

const char* const kMessages[] = {"resume", "invoice", "hello"};

struct RuleCase {
    const char* title;
    CLSID filter;
    LONG flags;
    const char* search;
    std::set<std::string> hits;
};

const RuleCase kRules[] = {
    {"Subject without case", CLSID_KVBSubjectFilter, 0x0, "R\xc3\xa9SUM\xc3\xa9", {"resume"}},
    {"Sender address whole", CLSID_KVBEmailFilter, 0x202, "JANE@example.com", {"resume"}},
    {"Quoted sender name", CLSID_KVBSenderNameFilter, 0x243, "Doe, Jane", {"resume"}},
    {"No sender name", CLSID_KVBSenderNameFilter, 0x203, "", {"hello"}},
    {"Recipient domain", CLSID_KVBRecipientEmailFilter, 0x104, "*@EXAMPLE.de", {"invoice"}},
    {"First of several recipients", CLSID_KVBRecipientEmailFilter, 0x4, "bob@", {"resume"}},
    {"Encoded recipient name", CLSID_KVBRecipientNameFilter, 0x85, "Zo.+nal", {"invoice"}},
    {"Unknown placeholder", CLSID_KVBSubjectFilter, 0x200, "<%Nobody%>Invoice 42", {"invoice"}},
    {"Field bits do not choose", CLSID_KVBSubjectFilter, 0x5, "hello", {"hello"}},
    {"Expression that does not compile", CLSID_KVBSubjectFilter, 0x80, "(", {}},
};

// The rule set: one rule per case, each with its filter in the Filters holder; rule flag 1 lets the
// later rules run after a match.
std::string RulesText() {
    std::string rules;
    int number = 0;
    for (const RuleCase& rule : kRules) {
        const std::string n = std::to_string(++number);
        rules += FiltersRuleText(
            number, rule.title,
            "     component " + vlm::GuidToString(rule.filter) +
                "\r\n     {\r\n"
                "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
                "       ScriptName='F" +
                n + "'\r\n       Category=1\r\n       Flags=" + std::to_string(rule.flags) +
                "\r\n       String='" + rule.search + "'\r\n      }\r\n     }\r\n");
    }
    return RuleSetText(rules);
}

// The messages and the rule set written into a temporary home, and the libraries registered there.
class LineFiltersRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
        std::ofstream(rules, std::ios::binary) << RulesText();
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }

    vlm::testing::TempHome home;
    const std::string rules = home.Path() + "/rules.txt";
};

TEST_F(LineFiltersRun, EachFilterHitsExactlyTheMessagesWhoseDecodedFieldMatches) {
    std::vector<std::string> args{"run", rules};
    for (const char* message : kMessages)
        args.push_back(home.Path() + "/" + message + ".eml");
    const vlm::testing::Outcome run = vlm::testing::Velmora(home, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::string subjects[] = {"R\xc3\xa9sum\xc3\xa9 attached", "Invoice 42", "hello"};
    std::string expected;
    for (std::size_t m = 0; m < std::size(kMessages); ++m) {
        expected += MessageReport(home.Path() + "/" + kMessages[m] + ".eml#1: " + subjects[m], kRules,
                                  [&](const RuleCase& rule) { return rule.hits.count(kMessages[m]) > 0; });
    }
    EXPECT_EQ(run.out, expected);
}

TEST_F(LineFiltersRun, DebugRunShowsEachFiltersTrace) {
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", "--debug", rules, home.Path() + "/resume.eml"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string expected[] = {
        "ScriptName: F3",
        "Action: Search string",
        "Flags: MatchCase WholeString",
        "Data: Doe, Jane",
        "Source: Doe, Jane",
        "Status: Succeeded",
        "ScriptName: F10",
        "Flags: RegExp NotDotNewline RegMatch",
        "Error in regular expression: ",
        "Data: (",
        "Source: R\xc3\xa9sum\xc3\xa9 attached",
        "Status: Failed",
    };
    std::size_t at = 0;
    for (const std::string& line : expected) {
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << run.out;
    }
}

} // namespace

} // namespace line_filters_run_test
