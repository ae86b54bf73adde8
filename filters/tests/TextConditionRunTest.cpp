// The Simple Condition in running rules: velmora run, as its own process with the libraries
// registered in a temporary home, over messages that Python's email package writes. Each rule's
// processing holds one condition item: the condition, and a Debug Alert that runs when the condition
// holds, which the --debug output shows as the start of its component inside the rule's run. Stored settings
// that no page produces (odd header and variable names, a source outside the list) must still give scripts
// that run. TextCondition.h first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/TextCondition.h"
#include "filters/tests/RunTestSupport.h"

#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace text_condition_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email import policy
from email.headerregistry import Address
from email.message import EmailMessage

def write(name, subject, sender, to, headers):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = sender
    m['To'] = to
    for field, value in headers:
        m[field] = value
    m.set_content('Body of ' + name + '\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

write('resume', 'R\u00e9sum\u00e9 attached', Address('Doe, Jane', 'jane', 'example.com'),
      [Address('Bob Smith', 'bob', 'example.org'), Address('', 'carol', 'example.net')],
      [('X-Spam-Flag', 'YES'), ('X-"Odd"\\Name', 'odd')])
write('invoice', 'Invoice 42', Address('Mark Twain', 'mark', 'example.com'),
      Address('Zo\u00eb \u00dcnal', 'zoe', 'example.de'), [('X-Spam-Flag', 'NO')])
write('hello', 'hello', 'alice@example.com', Address('Team', 'team', 'example.com'), [])
)PY";

const char* const kMessages[] = {"resume", "invoice", "hello"};
const std::set<std::string> kAll = {"resume", "invoice", "hello"};

struct RuleCase {
    const char* title;
    LONG source;
    const char* sourceName; // component text: a line break starts a further quoted line
    LONG flags;
    const char* text;
    std::set<std::string> hits;
};

const RuleCase kRules[] = {
    {"Subject equals", 0, "", 0x101, "invoice 42", {"invoice"}},
    {"Subject begins, with case", 0, "", 0x113, "Inv", {"invoice"}},
    {"Subject does not contain", 0, "", 0x202, "HELLO", {"resume", "invoice"}},
    {"Subject ends with decoded text", 0, "", 0x104, "\xc3\xa9 attached", {"resume"}},
    {"Body contains", 1, "", 0x102, "body of resume", {"resume"}},
    {"Sender address", 2, "", 0x101, "MARK@example.com", {"invoice"}},
    {"No sender name", 3, "", 0x100, "", {"hello"}},
    {"Recipient address expression", 4, "", 0x140, "zoe@example\\.de", {"invoice"}},
    {"Recipient name", 5, "", 0x101, "Team", {"hello"}},
    {"Header field", 6, "X-Spam-Flag", 0x101, "yes", {"resume"}},
    {"Header name with quotes", 6, "X-\"Odd\"\\Name", 0x101, "odd", {"resume"}},
    {"Header name with a line break", 6, "X-Spam\nFlag", 0x100, "", kAll},
    {"Unset variable", 7, "Total", 0x100, "", kAll},
    {"Variable name that is no identifier", 7, "a\");x(\"", 0x201, "x", kAll},
    {"Source outside the list", 8, "", 0x201, "x", kAll},
    {"Placeholder of no one", 0, "", 0x101, "<%Nobody%>Invoice 42", {"invoice"}},
    {"Expression that does not compile", 0, "", 0x140, "(", {}},
    {"Negated expression that does not compile", 0, "", 0x240, "(", kAll},
};

// A quoted component-text value; each line break starts a further quoted line.
std::string Quoted(const std::string& text, const std::string& indent) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\n' ? "'\r\n" + indent + "'" : std::string(1, c);
    return out + "'";
}

// The rule set: one rule per case, with no filters (so every rule's processing runs) and the condition
// item in its processing holder; rule flag 1 lets the later rules run too.
std::string RulesText() {
    std::string rules;
    int number = 0;
    for (const RuleCase& rule : kRules) {
        const std::string n = std::to_string(++number);
        rules += ProcessingRuleText(
            number, rule.title,
            "     component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n     {\r\n"
            "      component Condition " +
                vlm::GuidToString(CLSID_KVBTextCondition) +
                "\r\n      {\r\n"
                "       component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n       {\r\n"
                "        ScriptName='C" +
                n + "'\r\n        Category=20\r\n        Flags=" + std::to_string(rule.flags) +
                "\r\n        String=" + Quoted(rule.text, "               ") +
                "\r\n       }\r\n       Source=" + std::to_string(rule.source) +
                "\r\n       SourceName=" + Quoted(rule.sourceName, "                  ") +
                "\r\n      }\r\n"
                "      component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n      {\r\n"
                "       component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n       {\r\n"
                "        component {7BF95EC2-32BA-444F-920B-5F8B508AAEAC}\r\n        {\r\n"
                "         component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n         {\r\n"
                "          RenderTitle='Note'\r\n          ScriptName='Alert" +
                n +
                "'\r\n          Category=8\r\n          Flags=17\r\n          String='Hit'\r\n         }\r\n"
                "        }\r\n       }\r\n      }\r\n     }\r\n");
    }
    return RuleSetText(rules);
}

// The messages and the rule set written into a temporary home, and the libraries registered there.
class TextConditionRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
        std::ofstream(rules, std::ios::binary) << RulesText();
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }

    vlm::testing::TempHome home;
    const std::string rules = home.Path() + "/rules.txt";
};

TEST_F(TextConditionRun, EachConditionHoldsForExactlyTheExpectedMessages) {
    std::vector<std::string> args{"run", "--debug", rules};
    for (const char* message : kMessages)
        args.push_back(home.Path() + "/" + message + ".eml");
    const vlm::testing::Outcome run = vlm::testing::Velmora(home, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(WarnsOfSources(run.err, rules, {{"\"\" (C15)", "8"}}, "0-7")) << run.err;

    for (std::size_t m = 0; m < std::size(kMessages); ++m) {
        SCOPED_TRACE(kMessages[m]);
        const std::string label = home.Path() + "/" + kMessages[m] + ".eml#1: ";
        const std::size_t begin = run.out.find(label);
        ASSERT_NE(begin, std::string::npos) << run.out;
        const std::size_t end = m + 1 < std::size(kMessages)
                                    ? run.out.find(home.Path() + "/" + kMessages[m + 1], begin)
                                    : run.out.size();
        const std::string part = run.out.substr(begin, end - begin);
        for (std::size_t r = 0; r < std::size(kRules); ++r) {
            const std::string title = kRules[r].title;
            const std::string rule = "Rule" + std::to_string(r + 1);
            EXPECT_NE(part.find("  " + rule + " \"" + title + "\": matched\n"), std::string::npos)
                << "every rule passes its filters:\n"
                << part;
            const std::size_t start = part.find("-----[" + title + "] Executing start-----");
            const std::size_t done = part.find("-----[" + title + "] Executing succeeded-----", start);
            ASSERT_NE(done, std::string::npos) << title << " ran to its end:\n" << part;
            const std::string steps = part.substr(start, done - start);
            const bool hit = steps.find("-----[Note] Start component-----") != std::string::npos;
            EXPECT_EQ(hit, kRules[r].hits.count(kMessages[m]) > 0) << title;
        }
        EXPECT_NE(part.find("  processing: ok\n"), std::string::npos) << part;
    }
}

} // namespace

} // namespace text_condition_run_test
