// The settings a rule set names that its components do not take, as a load finds them: what the
// loaded rule set does not write back, and custom properties no component of the kind reads.
#include "host/rules/SettingWarnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vlm::host::UnknownSettings;

// A File Writer in a rule, as a file holds it and as the loaded rule set writes it back.
std::string FileWriter(const std::string& ownSettings, const std::string& descriptorSettings,
                       const std::string& customSettings) {
    return "component {6D03D194-B268-4E99-85CD-C659E663AABB}\n{\n"
           " component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\n {\n"
           "  ScriptName='Rule1'\n  RenderTitle='Orders'\n"
           "  component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\n  {\n"
           "   component {6A1A0927-365C-4283-9D15-F449B919A9C3}\n   {\n"
           "    component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\n    {\n"
           "     RenderTitle='Order book'\n     ScriptName='FileWriter1'\n" +
           descriptorSettings +
           "     component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\n     {\n" +
           customSettings + "     }\n    }\n" + ownSettings + "   }\n  }\n }\n}\n";
}

// Tells the comparison which custom names the File Writer reads. A name refused here is the one
// reported with "nothing reads it".
bool KnowsNewTemplate(std::string_view classId, std::string_view name) {
    return classId == "{6A1A0927-365C-4283-9D15-F449B919A9C3}" && name == "NewTemplate";
}

// A setting of the file whose name is missing from the saved text is reported as ignored, under
// the title and script name of the component that holds it. Names are compared without regard to
// case, and a different value alone gives no warning, as the case of the multi-line text shows.
TEST(SettingWarnings, NameTheLineTheComponentAndTheSetting) {
    // Each case is held against this one saved text, so a misspelt name is found by its absence
    // here.
    const std::string saved =
        FileWriter("    CustomString='<%N%>'\n", "     Flags=0\n", "      NewTemplate=''\n");
    const struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> warnings;
    } cases[] = {
        {"every setting taken", saved, {}},
        {"names in another case",
         FileWriter("    customstring='<%N%>'\n", "     FLAGS=0\n", "      NewTemplate=''\n"),
         {}},
        {"a misspelt setting of the component",
         FileWriter("    CustomSting='<%N%>'\n", "     Flags=0\n", "      NewTemplate=''\n"),
         {"line 21: \"Order book\" (FileWriter1) has no setting CustomSting; it is ignored"}},
        {"a misspelt setting of its descriptor",
         FileWriter("    CustomString='<%N%>'\n", "     Flgas=0\n", "      NewTemplate=''\n"),
         {"line 15: \"Order book\" (FileWriter1) has no setting Flgas; it is ignored"}},
        {"a misspelt custom setting",
         FileWriter("    CustomString='<%N%>'\n", "     Flags=0\n",
                    "      NewTemplate=''\n      NewTempalte='x'\n"),
         {"line 19: \"Order book\" (FileWriter1) has no setting NewTempalte; nothing reads it"}},
        {"a misspelt setting of the rule",
         std::string(saved).insert(saved.find("  RenderTitle"), "  SubjektMark=''\n"),
         {"line 6: \"Orders\" (Rule1) has no setting SubjektMark; it is ignored"}},
        {"a multi-line value's further lines are no settings",
         FileWriter("    CustomString='a=b'\n                 'c=d'\n", "     Flags=0\n",
                    "      NewTemplate=''\n"),
         {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnknownSettings(c.text, saved, KnowsNewTemplate), c.warnings) << c.what;
}

// The File Writer takes a Mode of 0-2 of its own and a custom Level of 1 or 3.
std::string_view FileWriterValues(std::string_view classId, bool custom, std::string_view name) {
    // The descriptor inside the File Writer has a class ID of its own and gets no list, which is
    // why its Mode=9 is not reported below.
    if (classId != "{6A1A0927-365C-4283-9D15-F449B919A9C3}")
        return {};
    // The custom flag keeps the two kinds apart: Level has values only as a custom setting and
    // Mode only as the component's own. The views point into literals, so they stay valid after
    // the return.
    return custom ? (name == "Level" ? "1, 3" : "") : (name == "Mode" ? "0-2" : "");
}

// Warnings come in the order of the lines, 18 before 21. The number named is the one in the saved
// text: a file's "+9x" that was kept as 9 is reported as Mode 9. A quoted '9' is a text and is not
// judged against the numbers.
TEST(SettingWarnings, NumbersOutsideTheValuesASettingTakesAreNamed) {
    const std::string saved = FileWriter("    Mode=9\n", "     Mode=9\n", "      Level=2\n");
    const struct Case {
        const char* what;
        std::string text, saved;
        std::vector<std::string> warnings;
    } cases[] = {
        {"values it takes",
         FileWriter("    Mode=2\n", "", "      Level=3\n"),
         FileWriter("    Mode=2\n", "", "      Level=3\n"),
         {}},
        {"its own setting and a custom one",
         FileWriter("    Mode=9\n", "     Mode=9\n", "      Level=2\n"),
         saved,
         {"line 18: \"Order book\" (FileWriter1) has Level 2, none of the values it takes (1, 3)",
          "line 21: \"Order book\" (FileWriter1) has Mode 9, none of the values it takes (0-2)"}},
        {"the value the load kept, written otherwise",
         FileWriter("    Mode=+9x\n", "", ""),
         FileWriter("    Mode=9\n", "", ""),
         {"line 19: \"Order book\" (FileWriter1) has Mode 9, none of the values it takes (0-2)"}},
        {"a text", FileWriter("    Mode='9'\n", "", ""), FileWriter("    Mode='9'\n", "", ""), {}},
    };
    // The null third argument leaves custom names unjudged, so these warnings come from values
    // alone.
    for (const Case& c : cases)
        EXPECT_EQ(UnknownSettings(c.text, c.saved, nullptr, FileWriterValues), c.warnings) << c.what;
}

// With no function to tell the known names, a custom name missing from the saved text is no proof
// of a mistake, so the same NewTempalte that is reported above passes here.
TEST(SettingWarnings, CustomPropertiesAreNotJudgedWithoutTheKnownNames) {
    const std::string saved = FileWriter("", "", "      NewTemplate=''\n");
    EXPECT_EQ(UnknownSettings(FileWriter("", "", "      NewTempalte='x'\n"), saved),
              std::vector<std::string>{});
}

TEST(SettingWarnings, BlocksThatDoNotPairAreNotCompared) {
    const std::string saved = FileWriter("", "", "");
    std::string text = saved;
    // The extra component goes in front of the File Writer, so the file has two children where the
    // saved text has one. Its Bogus setting then gets no warning, since there is no matching block
    // to compare it with.
    text.insert(text.find("   component {6A1A"), "   component {57275782-C19E-4457-AC96-944563CD7045}\n   {\n"
                                                 "    Bogus=1\n   }\n");
    EXPECT_EQ(UnknownSettings(text, saved), std::vector<std::string>{});
}

} // namespace
