// The shape a rule-set file must have before it is loaded at all.
#include "host/rules/RuleSetFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::host::BlockShapeProblem;

// Neither header ends its line, so each case chooses the line end and what follows. This one has
// no name between the keyword and the class ID, while the nested one does; both must count as
// headers.
const std::string kHeader = "component {6D03D194-B268-4E99-85CD-C659E663AABB}";
const std::string kNested = " component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}";

// An accepted text gives an empty problem. A header counts as an open block before its brace
// comes, so a file cut after the nested header has 2 unclosed blocks, the same as one cut after
// the nested brace.
TEST(BlockShape, OneBlockWithBlankLinesAroundItAndNothingElse) {
    const struct Case {
        const char* what;
        std::string text;
        std::string problem;
    } cases[] = {
        {"one block", kHeader + "\r\n{\r\n Flags=1\r\n}\r\n", ""},
        {"nested blocks", kHeader + "\n{\n" + kNested + "\n {\n }\n}\n", ""},
        {"LF only, no last line end", kHeader + "\n{\n}", ""},
        {"blank lines and blanks around it", "\r\n  \n" + kHeader + "  \n  {\n}  \n\n   \r\n", ""},
        {"CR inside a brace line", kHeader + "\n{\r\n}\r\r\n", ""},
        {"header in any case", "COMPONENT {6D03D194-B268-4E99-85CD-C659E663AABB}\n{\n}\n", ""},
        {"braces inside quotes are text", kHeader + "\n{\n Text='}'\n '{'\n}\n", ""},
        {"empty file", "", "holds no component block"},
        {"only blank lines", "\n  \r\n", "holds no component block"},
        {"a property first", "Flags=1\n" + kHeader + "\n{\n}\n", "holds no component block"},
        {"a brace first", "{\n}\n", "holds no component block"},
        {"header only", kHeader + "\n", "is cut short: its last block is not closed"},
        {"cut after the brace", kHeader + "\n{\n Flags=1\n", "is cut short: its last block is not closed"},
        {"cut inside a nested block", kHeader + "\n{\n" + kNested + "\n {\n",
         "is cut short: 2 of its blocks are not closed"},
        {"cut after a nested header", kHeader + "\n{\n" + kNested + "\n",
         "is cut short: 2 of its blocks are not closed"},
        {"a header, then junk", kHeader + "\njunk\n{\n}\n", "has a component header without its { at line 1"},
        {"a nested header without its {", kHeader + "\n{\n" + kNested + "\n Flags=1\n}\n",
         "has a component header without its { at line 3"},
        {"a { that opens nothing", kHeader + "\n{\n{\n}\n}\n",
         "has a { that follows no component header at line 3"},
        {"text after the block", kHeader + "\n{\n}\n\njunk\n",
         "goes on after its rule set's block ends (line 3), at line 5"},
        {"a second block", kHeader + "\n{\n}\n" + kHeader + "\n{\n}\n",
         "goes on after its rule set's block ends (line 3), at line 4"},
        {"a } too many", kHeader + "\n{\n}\n}\n",
         "goes on after its rule set's block ends (line 3), at line 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockShapeProblem(c.text), c.problem) << c.what;
}

} // namespace
