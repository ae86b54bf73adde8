// What the tests that run velmora over rule sets share: the messages a Python script writes into the
// temporary home, the libraries registered there, the rule set text and the report a run prints.
// Include it after the filter headers: <fcntl.h>, which VelmoraRun.h takes in, names LOCK_WRITE a macro.
#pragma once

#include "host/tests/VelmoraRun.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Runs the Python script that writes the test messages into home. Call through ASSERT_NO_FATAL_FAILURE.
inline void WriteMessages(const vlm::testing::TempHome& home, const char* script) {
    const std::string path = home.Path() + "/write_messages.py";
    std::ofstream(path) << script;
    ASSERT_EQ(std::system(("python3 " + path + " " + home.Path()).c_str()), 0);
}

// Registers the libraries in home. Call through ASSERT_NO_FATAL_FAILURE.
inline void RegisterLibraries(const vlm::testing::TempHome& home) {
    const vlm::testing::Outcome registration = vlm::testing::Velmora(home, {"register"});
    ASSERT_EQ(registration.status, 0) << registration.err;
}

// Rule `number` as component text: titled, with flag 1 so the later rules run after it, holding one
// holder (Filters, Processing) whose items are component text at their depth.
inline std::string RuleText(int number, const std::string& title, const std::string& holderTitle,
                            long category, const std::string& items) {
    return " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n {\r\n  ScriptName='Rule" +
           std::to_string(number) + "'\r\n  RenderTitle='" + title +
           "'\r\n  SubjectMark=''\r\n  Flags=1\r\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n  {\r\n"
           "   component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n   {\r\n"
           "    RenderTitle='" +
           holderTitle + "'\r\n    Category=" + std::to_string(category) +
           "\r\n"
           "    component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n    {\r\n" +
           items + "    }\r\n   }\r\n  }\r\n }\r\n";
}

inline std::string FiltersRuleText(int number, const std::string& title, const std::string& filters) {
    return RuleText(number, title, "Filters", 17, filters);
}

inline std::string ProcessingRuleText(int number, const std::string& title, const std::string& items) {
    return RuleText(number, title, "Processing", 234882910, items);
}

inline std::string RuleSetText(const std::string& rules) {
    return "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n" + rules + "}\r\n";
}

// What velmora prints on standard error for a rule set at path whose components hold the Sources named,
// each outside the values its class takes: a warning each, by its line, in the order given.
inline bool WarnsOfSources(const std::string& err, const std::string& path,
                           const std::vector<std::pair<std::string, std::string>>& componentsAndSources,
                           const std::string& values) {
    std::size_t at = 0;
    for (const auto& [component, source] : componentsAndSources) {
        const std::string start = "velmora run: warning: " + path + " line ";
        const std::string end =
            ": " + component + " has Source " + source + ", none of the values it takes (" + values + ")\n";
        const std::size_t stop = err.find('\n', at);
        if (stop == std::string::npos)
            return false;
        const std::string line = err.substr(at, stop + 1 - at);
        if (line.size() < start.size() + end.size() || line.compare(0, start.size(), start) != 0 ||
            line.compare(line.size() - end.size(), end.size(), end) != 0)
            return false;
        at = stop + 1;
    }
    return at == err.size();
}

struct PlainLogLine {
    std::string source;
    std::string text;
};

// The lines of log type 0 in a velmora log, whose lines are time, type, process, source and text
// separated by tabs (the text may hold tabs of its own).
inline std::vector<PlainLogLine> PlainLogLines(const std::string& log) {
    std::vector<PlainLogLine> plain;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; fields.size() < 4 && std::getline(split, field, '\t');)
            fields.push_back(field);
        std::string rest;
        std::getline(split, rest);
        if (fields.size() == 4 && fields[1] == "0")
            plain.push_back({fields[3], rest});
    }
    return plain;
}

// What velmora run prints for one message after its label: each rule (with a title) matched or not,
// and "processing: ok" once any rule matched.
template <class Rules, class Hit>
std::string MessageReport(const std::string& label, const Rules& rules, Hit hit) {
    std::string report = label + "\n";
    bool any = false;
    std::size_t number = 0;
    for (const auto& rule : rules) {
        const bool matched = hit(rule);
        any = any || matched;
        report += "  Rule" + std::to_string(++number) + " \"" + rule.title +
                  "\": " + (matched ? "matched" : "no match") + "\n";
    }
    return any ? report + "  processing: ok\n" : report;
}
