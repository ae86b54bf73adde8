// velmora configure --snapshot over a rule set holding one of each start/end marker component, as its
// own process without a display, with the libraries registered in a temporary home.
#include "iterators/BlockIterator.h"
#include "iterators/LineIterator.h"
#include "parsers/BlockParser.h"
#include "parsers/LineParser.h"
#include "platform/com/Guid.h"
// After the component headers: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/tests/RunTestSupport.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// One component of the rule set: scriptName is the name given on the command line, title also
// decides the name of the picture, and iterator adds the Number property to the text.
struct Marked {
    CLSID clsid;
    const char* title;
    const char* scriptName;
    const char* internalName;
    bool iterator;
};

// Two parsers and two iterators, so the rule text is tried both with and without a Number line.
const Marked kComponents[] = {
    {CLSID_KVBBlockParser, "Block Parser", "BlockParser1", "BlockParser", false},
    {CLSID_KVBLineParser, "Line Parser", "LineParser1", "LineParser", false},
    {CLSID_KVBBlockIterator, "Block Iterator", "BlockIterator1", "BlockIterator", true},
    {CLSID_KVBLineIterator, "Line Iterator", "LineIterator1", "LineIterator", true},
};

// Flags=65537 is 0x10001, which puts a nonzero start mode in the low half of the word and a
// nonzero end mode in the high half.
std::string ComponentText(const Marked& c) {
    return "     component " + vlm::GuidToString(c.clsid) +
           "\r\n     {\r\n"
           "      component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n      {\r\n"
           "       RenderTitle='" +
           c.title + "'\r\n       ScriptName='" + c.scriptName +
           "'\r\n       Flags=65537\r\n       String='BEGIN'\r\n       InternalScriptName='" +
           c.internalName + "'\r\n      }\r\n      Name='Part'\r\n" +
           (c.iterator ? "      Number='N'\r\n" : "") +
           "      Source=7\r\n      SourceName='Body'\r\n      StringEnd='END'\r\n     }\r\n";
}

// Takes the caption by value because it is changed in place: "Block Parser" becomes
// "Block_Parser-1.png".
std::string FileName(std::string caption) {
    for (char& c : caption)
        if (c == ' ')
            c = '_';
    return caption + "-1.png";
}

TEST(MarkerConfigureCommand, SnapshotRendersTheGeneralPageOfEachSheet) {
    vlm::testing::TempHome home;
    // An ASSERT inside a helper leaves only that helper, so this wrapper is what stops the test
    // when registration fails.
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    std::string components;
    for (const Marked& c : kComponents)
        components += ComponentText(c);
    const std::string rulesText = RuleSetText(ProcessingRuleText(1, "Markers", components));
    const std::string rules = home.Path() + "/rules.txt";
    // The unnamed stream is closed at the end of this statement, before the child process opens
    // the file. Binary mode keeps the line ends exact for the comparison at the end.
    std::ofstream(rules, std::ios::binary) << rulesText;
    const std::string folder = vlm::testing::SnapshotFolder(home);
    const std::vector<std::string> noDisplay = vlm::testing::NoDisplay(home);

    for (const Marked& c : kComponents) {
        SCOPED_TRACE(c.title);
        const vlm::testing::Outcome run = vlm::testing::Velmora(
            home, {"configure", rules, "Rule1", c.scriptName, "--snapshot", folder}, &noDisplay);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string picture = folder + "/" + FileName(c.title);
        // The whole output must be this one path, so a second picture or a stray message also
        // fails.
        EXPECT_EQ(run.out, picture + "\n");
        const QImage image(QString::fromStdString(picture));
        // QImage is null when the file is missing or cannot be decoded, and its size would then
        // mean nothing.
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.width(), 200);
        EXPECT_GT(image.height(), 200);
    }
    // Checked after all four runs, byte for byte.
    EXPECT_EQ(vlm::testing::ReadFile(rules), rulesText) << "a snapshot saves nothing";
}

} // namespace
