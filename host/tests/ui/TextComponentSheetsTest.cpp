// velmora configure over a rule holding one Date Parser, Form Parser, Line Modifier, Block Modifier and
// Stopper: each component's sheet is rendered page by page, and an edited sheet is saved into the file.
#include "framework/tests/LibraryEntry.h"
#include "host/commands/ConfigureCommand.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QComboBox>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace text_component_sheets_test {

namespace {

using vlm::testing::Outcome;
using vlm::testing::ReadFile;

// Serves both as the file each test starts from and as the text expected after the snapshots.
const std::string kFixture =
    ReadFile((std::filesystem::path(VLM_SOURCE_DIR) / "host/tests/ui/data" / "text-components.txt").string());

// Registers the components and writes a fresh rule set for each test, so the edit saved by one
// test can't reach another.
class TextComponentSheets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        std::ofstream(rules, std::ios::binary) << kFixture;
    }

    // Declared before rules, whose initializer needs its path.
    vlm::testing::TempHome home;
    const std::string rules = home.Path() + "/rules.txt";
};

TEST_F(TextComponentSheets, EachSheetRendersItsPageWithoutADisplay) {
    const std::string folder = vlm::testing::SnapshotFolder(home);
    const std::vector<std::string> noDisplay = vlm::testing::NoDisplay(home);
    // Pairs a component's script name with the file its window title leads to: a space becomes an
    // underscore, and -1 is the first page.
    const struct Case {
        const char* component;
        const char* picture;
    } cases[] = {
        {"DateParser1", "Date_Parser-1.png"},
        {"FormParser1", "Form_Parser-1.png"},
        {"LineModifier1", "Line_Modifier-1.png"},
        {"BlockModifier1", "Block_Modifier-1.png"},
        {"Stopper1", "Stopper-1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        const Outcome run = vlm::testing::Velmora(
            home, {"configure", rules, "Rule1", c.component, "--snapshot", folder}, &noDisplay);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string picture = folder + "/" + c.picture;
        // Exactly one path is expected, so each of these sheets has a single page.
        EXPECT_EQ(run.out, picture + "\n");
        const QImage image(QString::fromStdString(picture));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.width(), 200);
        EXPECT_GT(image.height(), 100);
    }
    // Checked once after the loop: a change saved by one of the five runs would still be in the
    // file.
    EXPECT_EQ(ReadFile(rules), kFixture);
}

TEST_F(TextComponentSheets, AnEditedSheetIsSavedIntoTheRuleSet) {
    const Outcome run = vlm::testing::RunInProcess(
        vlm::host::ConfigureCommand, {rules, "Rule1", "Stopper1"}, [](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Stopper");
            // The entry's index is what gets stored: choosing index 2 must appear as Result=2
            // after OK.
            qobject_cast<QComboBox*>(vlm::ui::FindControl(&window, 1128))->setCurrentIndex(2);
            EXPECT_TRUE(vlm::ui::testing::Click(&window, IDOK));
        });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Rule1/Stopper1: saved " + rules + "\n");
    const std::string saved = ReadFile(rules);
    EXPECT_NE(saved.find("Result=2"), std::string::npos) << saved;
    // Searches the whole file, so the old value must be replaced, not left beside the new one.
    // Text such as Result=10 would match as well, which matters when extending the fixture.
    EXPECT_EQ(saved.find("Result=1"), std::string::npos);
}

} // namespace

} // namespace text_component_sheets_test
