// The Attachments Writer in running rules: velmora run, as its own process with the libraries registered
// in a temporary home, over messages Python's email package writes.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "output/AttachmentsWriter.h"

#include "filters/tests/RunTestSupport.h"
#include "output/tests/AttachmentsTestSupport.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// A rule holding one Attachments Writer with these custom properties (component text lines).
std::string AttachmentsRule(const std::string& properties) {
    return RuleSetText(ProcessingRuleText(
        1, "Save attachments",
        "component " + vlm::GuidToString(CLSID_KVBAttachProcessor) +
            "\r\n{\r\ncomponent Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\n"
            "RenderTitle='Save them'\r\nScriptName='AttachmentsWriter1'\r\nCategory=4\r\nFlags=0\r\n"
            "String=''\r\ncomponent CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n" +
            properties + "}\r\n}\r\nCustomString=''\r\n}\r\n"));
}

class AttachmentsVelmoraRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteAttachmentMessages));
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }
    vlm::testing::Outcome Run(const std::string& properties, const std::vector<std::string>& messages,
                              bool debug = false) {
        std::ofstream(home.Path() + "/rules.txt", std::ios::binary) << AttachmentsRule(properties);
        std::vector<std::string> args{"run"};
        if (debug)
            args.push_back("--debug");
        args.push_back(home.Path() + "/rules.txt");
        for (const std::string& message : messages)
            args.push_back(home.Path() + "/" + message + ".eml");
        return vlm::testing::Velmora(home, args);
    }

    vlm::testing::TempHome home;
};

// Each message's attachments in a folder of its own (named by its Subject through a placeholder of a
// variable no component sets: empty), the bytes Python decodes, and the trace of the run.
TEST_F(AttachmentsVelmoraRun, EveryMessageSavesWhatPythonDecodes) {
    const std::string out = home.Path() + "/out";
    const vlm::testing::Outcome run =
        Run("OutputDirName='" + out +
                "'\r\nDirPrefix='<%Nothing%>'\r\nDirCheckID=1\r\nDirID=6\r\n"
                "OutputVariables='First'\r\n                ''\r\nStoreName='All'\r\n",
            {"names", "nested", "uu"}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 3u) << "a sub-directory identifier for each message's run";
    std::size_t found = 0;
    for (const char* message : {"names", "nested", "uu"}) {
        for (const auto& [name, bytes] :
             ExpectedAttachments(vlm::testing::ReadFile(home.Path() + "/" + message + ".expect"))) {
            std::size_t copies = 0;
            for (const std::filesystem::path& folder : folders)
                if (std::filesystem::exists(folder / name) &&
                    vlm::testing::ReadFile((folder / name).string()) == bytes)
                    ++copies;
            EXPECT_EQ(copies, 1u) << message << " " << name;
            ++found;
        }
    }
    EXPECT_EQ(found, 6u);
    for (const char* line : {"Setup variable: First", "Setup variable: All", "Status: Succeeded"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_NE(run.out.find("Variable data: " + out + "/"), std::string::npos) << run.out;
}

// Random identifiers differ from one start of the program to the next.
TEST_F(AttachmentsVelmoraRun, IdentifiersDoNotRepeatAcrossStarts) {
    const std::string out = home.Path() + "/ids";
    std::set<std::string> names;
    for (int start = 0; start < 3; ++start) {
        const vlm::testing::Outcome run = Run(
            "OutputDirName='" + out + "'\r\nFileCheckID=1\r\nFileID=8\r\nStoreName='All'\r\n", {"base64"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const auto& entry : std::filesystem::directory_iterator(out))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names.size(), 3u);
}

// Without a variable to take their paths no attachment is written: the run's count of failures points at
// one line of the log for the message, under the component's title.
TEST_F(AttachmentsVelmoraRun, AttachmentsNoVariableTakesAreCountedAndLoggedOnce) {
    const std::string out = home.Path() + "/unreported";
    const vlm::testing::Outcome run = Run("OutputDirName='" + out + "'\r\n", {"three"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("1 component failed (see the log)"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(out));
    const std::string log = vlm::testing::ReadFile(home.Path() + "/logs/velmora.log");
    const std::string text =
        "\tSave them\t3 attachments were not written: no variable takes its path: set StoreName\n";
    const std::size_t at = log.find(text);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(text, at + 1), std::string::npos) << log;
    // Time, type, process: an error line.
    const std::size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    std::istringstream fields(log.substr(lineStart, at - lineStart));
    std::string time, type;
    std::getline(fields, time, '\t');
    std::getline(fields, type, '\t');
    EXPECT_EQ(type, "2") << log;
}

} // namespace
