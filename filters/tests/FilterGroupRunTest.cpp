// Filter groups and result conditions in running rules: velmora run, as its own process with the
// libraries registered in a temporary home, over four messages whose subjects make each of two
// Subject filters hit or miss. The rule script comes from the rule engine's generator and runs in the
// host's script engine, so each row checks the group logic the script builds, not a model of it.
// FilterCondition.h first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/FilterCondition.h"
#include "filters/LineFilters.h"
#include "filters/ResultCondition.h"
#include "filters/tests/RunTestSupport.h"

#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace filter_group_run_test {

namespace {

// Subjects: both words, one of them, neither.
const struct {
    const char* name;
    const char* subject;
} kMessages[] = {
    {"both", "alpha and beta"}, {"alpha", "alpha only"}, {"beta", "only beta"}, {"none", "gamma"}};

std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& search = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nScriptName='" + name +
           "'\r\nCategory=" + std::to_string(category) + "\r\nFlags=" + std::to_string(flags) +
           "\r\nString='" + search + "'\r\n}\r\n";
}

// A Subject filter searching for search (flags 0: substring, no case).
std::string Subject(const std::string& name, const std::string& search, LONG flags = 0) {
    return "component " + vlm::GuidToString(CLSID_KVBSubjectFilter) + "\r\n{\r\n" +
           Descriptor(name, 1, flags, search) + "}\r\n";
}

// A condition item: the condition, then the holder of the components it leads.
std::string Item(CLSID condition, const std::string& name, LONG category, LONG flags,
                 const std::string& members) {
    return "component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n{\r\ncomponent Condition " +
           vlm::GuidToString(condition) + "\r\n{\r\n" + Descriptor(name, category, flags) +
           "}\r\ncomponent Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
           "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n" +
           members + "}\r\n}\r\n}\r\n";
}

std::string Group(const std::string& name, LONG operation, const std::string& members) {
    return Item(CLSID_KVBFilterCondition, name, 17, operation, members);
}

std::string Result(const std::string& name, LONG criterion, const std::string& members = "") {
    return Item(CLSID_KVBResultCondition, name, 20, criterion, members);
}

const std::string kAlpha = Subject("A", "alpha");
const std::string kBeta = Subject("B", "BETA");

struct RuleCase {
    std::string title;
    std::string filters; // the Filters holder's list
    std::set<std::string> hits;
};

const RuleCase kRules[] = {
    {"AND", Group("G", 0, kAlpha + kBeta), {"both"}},
    {"AND NOT", Group("G", 1, kAlpha + kBeta), {"none"}},
    {"OR", Group("G", 2, kAlpha + kBeta), {"both", "alpha", "beta"}},
    {"OR NOT", Group("G", 3, kAlpha + kBeta), {"alpha", "beta", "none"}},
    {"15 acts as AND", Group("G", 15, kAlpha + kBeta), {"both"}},
    {"Only the low four bits choose", Group("G", 0x12, kAlpha + kBeta), {"both", "alpha", "beta"}},
    {"Other bits of the operation word",
     Group("G", 0x20000002, Group("Inner", 0, kAlpha) + kBeta),
     {"both", "alpha", "beta"}},
    {"Empty AND holds", Group("G", 0, ""), {"both", "alpha", "beta", "none"}},
    {"Empty OR fails", Group("G", 2, ""), {}},
    {"OR of an AND group and a filter",
     Group("Outer", 2, Group("Inner", 0, kAlpha + kBeta) + Subject("C", "gamma")),
     {"both", "none"}},
    {"AND NOT of an AND group and a filter",
     Group("Outer", 1, Group("Inner", 0, kAlpha + kBeta) + Subject("C", "gamma")),
     {"alpha", "beta"}},
    {"Group after a filter", Subject("F", "only") + Group("G", 3, kAlpha + kBeta), {"alpha", "beta"}},
    // A condition item holds when its condition does and then sets Retval; else Retval stays.
    {"Succeeded after a filter", kAlpha + Result("R", 0), {"both", "alpha"}},
    {"Failed after a filter", kAlpha + Result("R", 1), {"both", "alpha", "beta", "none"}},
    {"Failed from 0x11", kAlpha + Result("R", 0x11), {"both", "alpha", "beta", "none"}},
    {"Failed leads its holder", kAlpha + Result("R", 1, kBeta), {"both", "alpha", "beta"}},
    {"Succeeded leads its holder", kAlpha + Result("R", 0, kBeta), {"both"}},
    {"Failed after a group",
     Group("G", 0, kAlpha + kBeta) + Result("R", 1, Subject("C", "gamma")),
     {"both", "none"}},
    {"Expression that does not compile", Group("G", 2, Subject("X", "(", 0x80) + kBeta), {"both", "beta"}},
    {"Member named with \" is left out", Group("G", 2, kAlpha + Subject("B\"", "beta")), {"both", "alpha"}},
    {"Title with \" and \\", Group("G", 0, kAlpha + kBeta), {"both"}},
};

// The rule set: one rule per case; rule flag 1 lets the later rules run after a match.
std::string RulesText() {
    std::string text = "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n";
    int number = 0;
    for (const RuleCase& rule : kRules) {
        text += "component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n{\r\nScriptName='Rule" +
                std::to_string(++number) + "'\r\nRenderTitle='" + rule.title +
                "'\r\nSubjectMark=''\r\nFlags=1\r\n"
                "component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n{\r\n"
                "component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
                "RenderTitle='Filters'\r\nCategory=17\r\n"
                "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n" +
                rule.filters + "}\r\n}\r\n}\r\n}\r\n";
    }
    return text + "}\r\n";
}

class FilterGroupRun : public testing::Test {
protected:
    void SetUp() override {
        for (const auto& message : kMessages)
            std::ofstream(Path(message.name), std::ios::binary)
                << "From: Sam <sam@example.com>\r\nTo: pat@example.org\r\nSubject: " << message.subject
                << "\r\n\r\nHello.\r\n";
        std::ofstream(rules, std::ios::binary) << RulesText();
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }
    std::string Path(const std::string& name) const { return home.Path() + "/" + name + ".eml"; }

    vlm::testing::TempHome home;
    const std::string rules = home.Path() + "/rules.txt";
};

TEST_F(FilterGroupRun, EachRuleMatchesExactlyTheMessagesItsLogicSelects) {
    std::vector<std::string> args{"run", rules};
    for (const auto& message : kMessages)
        args.push_back(Path(message.name));
    const vlm::testing::Outcome run = vlm::testing::Velmora(home, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::string expected;
    for (const auto& message : kMessages) {
        expected += MessageReport(Path(message.name) + "#1: " + message.subject, kRules,
                                  [&](const RuleCase& rule) { return rule.hits.count(message.name) > 0; });
    }
    EXPECT_EQ(run.out, expected);
}

// The debug calls around groups and result conditions (and the quoted titles in them) compile and
// leave every result as it was.
TEST_F(FilterGroupRun, DebugRunGivesTheSameResults) {
    const vlm::testing::Outcome run = vlm::testing::Velmora(home, {"run", "--debug", rules, Path("beta")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (std::size_t r = 0; r < std::size(kRules); ++r) {
        const std::string line = "  Rule" + std::to_string(r + 1) + " \"" + kRules[r].title +
                                 "\": " + (kRules[r].hits.count("beta") ? "matched" : "no match") + "\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing in\n" << run.out;
    }
}

} // namespace

} // namespace filter_group_run_test
