// The user's guide under docs/ against the system it describes: every component `velmora register`
// lists is in the component reference, and the guide's example rule sets load without a word.
#include "host/tests/VelmoraRun.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/TextLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::testing::Velmora;

const std::filesystem::path kDocs = std::filesystem::path(VLM_SOURCE_DIR) / "docs";

struct Listed {
    std::string category;
    std::string name;
    std::string classId;
};

// The components the registry lists under Components\<category>, as `velmora register` wrote them.
std::vector<Listed> RegisteredComponents(const vlm::testing::TempHome& home) {
    const std::regex key(R"(\[HKEY_LOCAL_MACHINE\\Software\\[^\\]+\\Velmora\\Components\\([^\\\]]+)\])");
    const std::regex value(R"re("([^"]+)"="(\{[0-9A-F-]+\})")re");
    std::vector<Listed> listed;
    std::string category;
    for (const std::string& line : vlm::testing::Lines(ReadFile(home.Path() + "/registry/HKLM.reg"))) {
        std::smatch match;
        if (line.starts_with("["))
            category = std::regex_match(line, match, key) ? match[1].str() : "";
        else if (!category.empty() && std::regex_match(line, match, value))
            listed.push_back({category, match[1], match[2]});
    }
    return listed;
}

std::string Reference() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(kDocs / "components"))
        if (entry.path().extension() == ".md")
            text += ReadFile(entry.path().string());
    return text;
}

TEST(UserGuide, TheReferenceDescribesEveryRegisteredComponent) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    const std::vector<Listed> listed = RegisteredComponents(home);
    ASSERT_GT(listed.size(), 50u) << "the registry lists too few components to be the system's";
    const std::string reference = Reference();
    for (const Listed& component : listed) {
        SCOPED_TRACE(component.category + "\\" + component.name);
        const std::string section =
            "- Class id: `" + component.classId + "`\n- Registered as: `" + component.name + "`\n";
        EXPECT_NE(reference.find(section), std::string::npos) << "docs/components lacks\n" << section;
    }
}

TEST(UserGuide, ItsExampleRuleSetsLoadWithoutAWord) {
    vlm::testing::TempHome home;
    ASSERT_EQ(Velmora(home, {"register"}).status, 0);
    std::vector<std::string> examples;
    for (const auto& entry : std::filesystem::directory_iterator(kDocs / "examples"))
        examples.push_back(entry.path().string());
    ASSERT_FALSE(examples.empty());
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        const Outcome run = Velmora(home, {"script", example});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
