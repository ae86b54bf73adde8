// A rule set as component text whose rules each test one header field with a regular expression and
// do no processing: what bench_rules, bench_pop3 and bench_check run over their messages.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace vlm::bench {

struct HeaderRule {
    std::string scriptName; // the rule's; its filter's is this followed by "Filter"
    std::string title;
    const char* filterClass;
    const char* filterTitle;
    int field; // the filter's field number (its Flags' low four bits)
    const char* expression;
};

// Rule Flags: a match does not end the filtering, so every rule tests every message.
constexpr int kContinueWithNextRule = 0x1;
// Flags of a line filter: a regular expression; RegexpFlags: search, ignoring case.
constexpr int kRegExpFlag = 0x80;
constexpr long kSearchIgnoringCase = 0x20000000 | 0x1000000;

// One rule per entry, its Filters holder holding the entry's filter.
inline std::string HeaderRuleSetText(const std::vector<HeaderRule>& rules) {
    std::ostringstream text;
    text << "component {6D03D194-B268-4E99-85CD-C659E663AABB}\n{\n";
    for (const HeaderRule& rule : rules) {
        text << " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\n {\n"
             << "  ScriptName='" << rule.scriptName << "'\n  RenderTitle='" << rule.title << "'\n"
             << "  SubjectMark=''\n  Flags=" << kContinueWithNextRule << "\n"
             << "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\n  {\n"
             << "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\n   {\n"
             << "    RenderTitle='Filters'\n    Category=17\n"
             << "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\n    {\n"
             << "     component " << rule.filterClass << "\n     {\n"
             << "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n      {\n"
             << "       RenderTitle='" << rule.filterTitle << "'\n       ScriptName='" << rule.scriptName
             << "Filter'\n       Category=1\n       Flags=" << (kRegExpFlag | rule.field) << "\n"
             << "       String='" << rule.expression << "'\n"
             << "       component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\n       {\n"
             << "        RegexpFlags=" << kSearchIgnoringCase << "\n       }\n"
             << "      }\n     }\n    }\n   }\n  }\n }\n";
    }
    text << "}\n";
    return text.str();
}

// bench_rules' three tests (Subject, Sender Email, Recipient Email), as bench_pop3 and bench_check run them.
inline std::string HeaderTestsRuleSetText() {
    struct Test {
        const char* filterClass;
        const char* title;
        int field;
        const char* expression;
    };
    constexpr Test kTests[] = {
        {"{57275782-C19E-4457-AC96-944563CD7045}", "Subject Filter", 0, R"(invoice|ship[a-z]+)"},
        {"{42C8B9E4-00B7-4C20-A25F-9DEFAF47704B}", "Sender Email Filter", 2,
         R"([0-9]@(shop\.)?example\.com)"},
        {"{BD2CF82D-AA48-4F5A-B460-77DC82016C7A}", "Recipient Email Filter", 4,
         R"((anna|olga|paul)\.[0-9]+@)"},
    };
    std::vector<HeaderRule> rules;
    for (const Test& test : kTests) {
        const std::string name = "Rule" + std::to_string(rules.size() + 1);
        rules.push_back({name, name, test.filterClass, test.title, test.field, test.expression});
    }
    return HeaderRuleSetText(rules);
}

} // namespace vlm::bench
