// The dictionary condition in running rules: velmora run, as its own process with the libraries
// registered in a temporary home, over messages that Python's email package writes (a multipart
// message with a text and an HTML part, and a plain one). Each rule holds one condition whose holder
// writes "hit <n>" to the host's log, so a rule selects a message exactly when that line appears.
// DictionaryCondition.h first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/DictionaryCondition.h"
#include "filters/tests/RunTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace dictionary_condition_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage

offer = EmailMessage()
offer['Subject'] = 'Offer'
offer['From'] = 'promo@example.com'
offer['To'] = 'bob@example.org'
offer['X-Spam-Level'] = '***'
offer.set_content('Win the lottery today\n')
offer.add_alternative('<p>cheap viagra</p>\n', subtype='html')
with open(os.path.join(sys.argv[1], 'offer.eml'), 'wb') as f:
    f.write(offer.as_bytes(policy=policy.SMTP))

note = EmailMessage()
note['Subject'] = 'MINUTES'
note['From'] = 'Ann <ann@example.com>'
note['To'] = 'team@example.com'
note.set_content('Meeting at noon\n')
with open(os.path.join(sys.argv[1], 'note.eml'), 'wb') as f:
    f.write(note.as_bytes(policy=policy.SMTP))
)PY";

const char* const kMessages[] = {"offer", "note"};

struct RuleCase {
    const char* title;
    LONG source;
    const char* sourceName;
    LONG flags; // the list position is added from the source
    const char* dictionary;
    std::set<std::string> hits;
};

// Source list positions: 0 Subject, 1 Body, 2 Text Body, 3 HTML Body, 8 Header Field, 9 All Headers,
// 10 Full Message, 11 Custom Variable.
const RuleCase kRules[] = {
    {"Text part, any word", 10, "", 0x7, "viagra lottery", {"offer"}},
    {"Text part only", 10, "", 0x2, "viagra", {}},
    {"HTML part", 11, "", 0x2, "VIAGRA", {"offer"}},
    {"Full message", 12, "", 0x2, "viagra", {"offer"}},
    {"Header field", 6, "X-Spam-Level", 0x1, "***", {"offer"}},
    {"All headers", 13, "", 0x6, "x-spam-level promo@", {"offer"}},
    {"Static subject", 0, "", 0x01000001, "minutes", {"note"}},
    {"Body begins", 1, "", 0x43, "Meeting", {"note"}},
    {"Missing file, NOT met", 0, "", 0x425, "missing-words.txt", {}},
    {"Source without a call value", 9, "", 0x25, "", {}},
    {"NOT met", 2, "", 0x26, "promo", {"note"}},
};

int PositionOf(LONG source) {
    const LONG order[] = {0, 1, 10, 11, 2, 3, 4, 5, 6, 13, 12, 7};
    for (int i = 0; i < 12; ++i)
        if (order[i] == source)
            return i;
    return 12;
}

// The rule set: one rule per case, each with a condition item whose holder holds a debug alert
// writing "hit <n>" to the log; rule flag 1 lets the later rules run too.
std::string RulesText() {
    std::string rules;
    int number = 0;
    for (const RuleCase& rule : kRules) {
        const std::string n = std::to_string(++number);
        const LONG flags = rule.flags | (PositionOf(rule.source) << 16);
        rules += ProcessingRuleText(
            number, rule.title,
            "     component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n     {\r\n"
            "      component Condition {EB975025-F5A8-4235-A6F0-31F986919CFF}\r\n      {\r\n"
            "       component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n       {\r\n"
            "        RenderTitle='Dictionary Condition'\r\n        ScriptName='Dict" +
                n + "'\r\n        Category=20\r\n        Flags=" + std::to_string(flags) +
                "\r\n        String='" + rule.dictionary + "'\r\n       }\r\n       Source=" +
                std::to_string(rule.source) + "\r\n       SourceName='" + rule.sourceName +
                "'\r\n      }\r\n"
                "      component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n      {\r\n"
                "       component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n       {\r\n"
                "        component {7BF95EC2-32BA-444F-920B-5F8B508AAEAC}\r\n        {\r\n"
                "         component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n         {\r\n"
                "          RenderTitle='Note'\r\n          ScriptName='Alert" +
                n + "'\r\n          Category=8\r\n          Flags=1\r\n          String='hit " + n +
                "'\r\n         }\r\n        }\r\n       }\r\n      }\r\n     }\r\n");
    }
    return RuleSetText(rules);
}

class DictionaryConditionRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
        std::ofstream(rules, std::ios::binary) << RulesText();
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }
    // The host's log, emptied for the next run.
    std::string TakeLog() {
        const std::string path = home.Path() + "/logs/velmora.log";
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::ofstream(path, std::ios::trunc).flush();
        return text.str();
    }

    vlm::testing::TempHome home;
    const std::string rules = home.Path() + "/rules.txt";
};

TEST_F(DictionaryConditionRun, EachConditionSelectsTheMessagesWhoseSourceMatches) {
    for (const char* message : kMessages) {
        SCOPED_TRACE(message);
        const vlm::testing::Outcome run =
            vlm::testing::Velmora(home, {"run", rules, home.Path() + "/" + message + ".eml"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(
            WarnsOfSources(run.err, rules, {{"\"Dictionary Condition\" (Dict10)", "9"}}, "0-7, 10-13"))
            << run.err;
        EXPECT_NE(run.out.find("processing: ok"), std::string::npos) << run.out;
        const std::string log = TakeLog();
        for (std::size_t r = 0; r < std::size(kRules); ++r) {
            const bool expected = kRules[r].hits.count(message) > 0;
            const bool hit = log.find("\tNote\thit " + std::to_string(r + 1) + "\n") != std::string::npos;
            EXPECT_EQ(hit, expected) << kRules[r].title << "\n" << log;
        }
        EXPECT_NE(log.find("\t2\t"), std::string::npos) << "the missing file is reported\n" << log;
        EXPECT_NE(log.find("Filename: missing-words.txt"), std::string::npos) << log;
    }
}

} // namespace

} // namespace dictionary_condition_run_test
