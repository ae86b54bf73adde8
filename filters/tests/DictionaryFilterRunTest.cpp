// The dictionary filter in running rules: velmora run, as its own process in a temporary home (also
// its current directory, where a relative dictionary file is found), over messages that Python's
// email package writes. Each rule holds one dictionary filter and lets the later rules run too.
// DictionaryFilter.h first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/DictionaryFilter.h"
#include "filters/tests/RunTestSupport.h"

#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace dictionary_filter_run_test {

namespace {

// Writes one .eml file per message into the folder given as the first argument. "hello" has an
// empty tag and so gets no X-Tag header at all, which makes it the message where the header rules
// find no value.
const char* const kWriteMessages = R"PY(
import os, sys
from email.message import EmailMessage

def write(name, subject, sender, tag):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = sender
    m['To'] = 'team@example.com'
    if tag:
        m['X-Tag'] = tag
    m.set_content('Body of ' + name + '\n')
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(bytes(m))

write('offer', 'You are a WINNER today', 'promo@deals.example', 'blue')
write('invoice', 'Invoice 42', 'mark@example.com', 'red')
write('hello', 'hello', 'alice@example.com', '')
)PY";

// Both arrays are read with one index, so their order must match each other. It is also the order
// in which the messages are passed to the program and reported.
const char* const kMessages[] = {"offer", "invoice", "hello"};
const char* const kSubjects[] = {"You are a WINNER today", "Invoice 42", "hello"};

// One rule of the rule set and the names of the messages it has to select. The rule text and the
// expected report are both made from this, so a new row needs no other change unless it shifts the
// numbers of later rules.
struct RuleCase {
    const char* title;
    LONG flags;
    // Component-text lines of String: each a line of the dictionary.
    std::vector<std::string> lines;
    // Names the header for field 6 and stays empty in the rows for other fields.
    const char* customString;
    std::set<std::string> hits;
};

constexpr LONG kEquals = 1, kContains = 2, kBegin = 3, kAnyWord = 7;
constexpr LONG kNotMet = KVBDictionaryCriterionNotMet, kFile = KVBDictionaryFile,
               kStatic = KVBDictionaryStaticWords, kRegExp = KVBDictionaryRegExp,
               kMatchCase = KVBDictionaryMatchCase;
// Moves the field number into the bits from 16 up, clear of the test and option bits: Field(6) |
// kEquals is 0x60001.
constexpr LONG Field(LONG field) {
    return field << 16;
}

// The position gives each rule its number, and the tests below rely on D6, D7 and D9, so a row put
// in earlier would break them. In the missing-file rule nothing hits and the negation selects all
// three messages. In the expression rule the bad "(" does not stop the second line from being
// tried. The last rule reads a field without a value, which selects nothing even when negated.
const RuleCase kRules[] = {
    {"Subject contains a line", kContains, {"nothing", "invoice"}, "", {"invoice"}},
    {"Subject with case", kContains | kMatchCase, {"invoice"}, "", {}},
    {"Sender begins", Field(2) | kBegin, {"promo@", "mark@"}, "", {"offer", "invoice"}},
    {"Header field", Field(6) | kEquals, {"Blue"}, "X-Tag", {"offer"}},
    {"Header name with a quote",
     Field(6) | kEquals | kNotMet,
     {"x"},
     "X-\"Tag",
     {"offer", "invoice", "hello"}},
    {"Dictionary file", kFile | kAnyWord, {"words.txt", "ignored"}, "", {"offer"}},
    {"Missing file, negated", kFile | kEquals | kNotMet, {"missing.txt"}, "", {"offer", "invoice", "hello"}},
    {"Static words", kStatic | kEquals, {"HELLO", "Invoice"}, "", {"hello"}},
    {"Expression lines", kRegExp, {"(", "^Inv.*\\d$"}, "", {"invoice"}},
    {"Field without a value", Field(1) | kEquals | kNotMet, {""}, "", {}},
};

// Writes the first line behind String= and each further one on its own row, indented to stand
// under the first quote. At least one line is needed because of front(); an empty dictionary is
// therefore given as {""}. The lines go in as they stand, without escaping.
std::string StringLines(const std::vector<std::string>& lines) {
    std::string text = "String='" + lines.front() + "'\r\n";
    for (size_t i = 1; i < lines.size(); ++i)
        text += "              '" + lines[i] + "'\r\n";
    return text;
}

// Numbers the rules from 1 and uses the number three times: for the rule, for the script name D1,
// D2 and so on, and for the render title. The title is what the log test looks for, the script
// name what the debug test looks for.
std::string RulesText() {
    std::string rules;
    int number = 0;
    for (const RuleCase& rule : kRules) {
        const std::string n = std::to_string(++number);
        rules += FiltersRuleText(
            number, rule.title,
            "     component " + vlm::GuidToString(CLSID_KVBDictionaryFilter) +
                "\r\n     {\r\n"
                "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
                "       ScriptName='D" +
                n + "'\r\n       RenderTitle='Dictionary " + n + "'\r\n       Category=1\r\n       Flags=" +
                std::to_string(rule.flags) + "\r\n       " + StringLines(rule.lines) + "      }\r\n" +
                "      CustomString='" + rule.customString + "'\r\n     }\r\n");
    }
    return RuleSetText(rules);
}

class DictionaryFilterRun : public testing::Test {
protected:
    // All files are written by full path while the old directory is still current. The change to
    // the home comes last, so that the program started later inherits it and finds words.txt and
    // missing.txt looked up there.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
        std::ofstream(rules, std::ios::binary) << RulesText();
        // The second line holds two words. The any-word rule has to split it, since the subject of
        // "offer" contains "WINNER" but not "winner prize".
        std::ofstream(home.Path() + "/words.txt", std::ios::binary) << "lottery\r\nwinner prize\r\n";
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
        previous = std::filesystem::current_path();
        std::filesystem::current_path(home.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    vlm::testing::TempHome home;
    // Built from home, so it must stay declared after it: members are initialized in the order of
    // declaration.
    const std::string rules = home.Path() + "/rules.txt";
    std::filesystem::path previous;
};

TEST_F(DictionaryFilterRun, EachRuleSelectsItsMessagesAndAMissingFileIsLogged) {
    std::vector<std::string> args{"run", rules};
    for (const char* message : kMessages)
        args.push_back(home.Path() + "/" + message + ".eml");
    const vlm::testing::Outcome run = vlm::testing::Velmora(home, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::string expected;
    // Each message contributes its heading, numbered #1 within its file, and the rules whose hits
    // name it. The whole output is compared at once, so a rule too many, one too few or a wrong
    // order shows up.
    for (std::size_t m = 0; m < std::size(kMessages); ++m) {
        expected += MessageReport(home.Path() + "/" + kMessages[m] + ".eml#1: " + kSubjects[m], kRules,
                                  [&](const RuleCase& rule) { return rule.hits.count(kMessages[m]) > 0; });
    }
    EXPECT_EQ(run.out, expected);

    // One failure entry (type 2) per message in the host's log, with the render title as its source.
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    // The double backslash is meant: the log writes the line feed of the report as the two
    // characters \n, which keeps an entry on one line. "Dictionary 7" is the render title of the
    // missing-file rule.
    const std::string entry =
        "\tDictionary 7\tCurrent directory: " + home.Path() + "\\nCan't read template from file: missing.txt";
    std::istringstream lines(log);
    size_t count = 0;
    // Both conditions must hold on the same log line. The missing-file rule meets each of the
    // three messages, so three such lines are expected.
    for (std::string line; std::getline(lines, line);)
        count += line.find("\t2\t") != std::string::npos && line.find(entry) != std::string::npos;
    EXPECT_EQ(count, std::size(kMessages)) << log;
}

TEST_F(DictionaryFilterRun, DebugRunShowsTheTraceAndTheFileError) {
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", "--debug", rules, home.Path() + "/offer.eml"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A selection of the trace for "offer". D6 finds "winner" in the file, D7 succeeds by negation
    // although its file is missing, and D9 reports the bad "(" and then fails because its second
    // expression wants a subject starting with "Inv".
    const std::string expected[] = {
        "ScriptName: D6",
        "Action: Contains Any Word From String",
        "Flags: Contains any word from string, NoCase",
        "String: You are a WINNER today",
        "Dictionary: lottery",
        "Status: Succeeded",
        "ScriptName: D7",
        "Can't read template from file: missing.txt",
        "Status: Succeeded",
        "ScriptName: D9",
        "Flags: RegExp NotDotNewline RegSearch",
        "Error in regular expression: ",
        "Status: Failed",
    };
    // Each search starts where the last one hit, so the lines must appear in this order but may
    // have others between them. That also ties the second "Status: Succeeded" to D7 and not to D6.
    std::size_t at = 0;
    for (const std::string& line : expected) {
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << run.out;
    }
    // With a debugger the host's log still gets the file error.
    EXPECT_NE(vlm::testing::ReadFile(home.Path() + "/logs/velmora.log").find("missing.txt"),
              std::string::npos);
}

} // namespace

} // namespace dictionary_filter_run_test
