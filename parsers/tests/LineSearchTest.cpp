/*
 * Checks FindLinePart directly, without the component around it, for two things: expressions that
 * serve many lines of one text, and errors from expressions that do not compile. Search builds a
 * fresh pair of patterns for each text, passes them on with the conditions, and returns the part
 * together with the number of errors reported.
 */
#include "parsers/LineSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace line_search_test {

namespace {

// The conditions hold start and end mode in separate fields, so 1 serves for both, without the
// shift used in the flags word.
constexpr LONG kDefined = 1;

vlm::LineConditions Conditions(LONG endMode, const char* start, const char* end, bool startRegexp,
                               bool endRegexp) {
    vlm::LineConditions c;
    c.startMode = kDefined;
    c.endMode = endMode;
    c.startText = start;
    c.endText = end;
    c.startRegexp = startRegexp;
    c.endRegexp = endRegexp;
    return c;
}

struct Outcome {
    std::string part; // "(none)" when no line qualifies
    std::size_t errors = 0;
};

Outcome Search(std::string_view text, const vlm::LineConditions& conditions) {
    CKVBBlockPattern patterns(nullptr, conditions.startRegexp, conditions.endRegexp, true);
    Outcome outcome;
    const auto found =
        vlm::FindLinePart(text, conditions, patterns, [&](const vlm::RegexpError&) { ++outcome.errors; });
    outcome.part = found ? found->part : "(none)";
    return outcome;
}

TEST(LineSearch, AnExpressionKeepsWorkingOverEveryLine) {
    // Both expressions are tried on several lines before one qualifies: each keeps its own text.
    const vlm::LineConditions c = Conditions(kDefined, "k[0-9]", ";|!", true, true);
    // No line before the last has both a start and an end: "k" lacks the digit, and "k1 v" has no
    // ";" or "!".
    EXPECT_EQ(Search("k\nk1 v\nk2 w;\n", c).part, " w");
    EXPECT_EQ(Search("k1 v\nx!\nk3 z!\n", c).part, " z");
}

TEST(LineSearch, AFailedCompileIsReportedOnEveryLineItIsTriedOn) {
    struct Case {
        const char* what;
        std::string text;
        vlm::LineConditions conditions;
        std::size_t errors;
    };
    vlm::LineConditions skipEmpty = Conditions(0, "([", "", true, false);
    skipEmpty.ignoreEmpty = true;
    // The counts show when an expression is tried: "q" has no "x", so the end expression is left
    // alone there, and the empty line between "a" and "b" adds no error.
    const Case cases[] = {
        {"a start expression, on every line", "a\nb\nc\n", Conditions(0, "([", "", true, false), 3},
        {"an end expression, on lines whose start was found", "x1\nq\nx2\n",
         Conditions(kDefined, "x", "([", false, true), 2},
        {"not on empty lines passed over", "a\n\nb\n", skipEmpty, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Search(c.text, c.conditions);
        EXPECT_EQ(outcome.part, "(none)");
        EXPECT_EQ(outcome.errors, c.errors);
    }
}

} // namespace

} // namespace line_search_test
