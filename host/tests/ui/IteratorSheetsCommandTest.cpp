// velmora configure over a rule set with a Simple Modifier, a Regular Expression Iterator and a Word
// Iterator, registered in a temporary VELMORA_HOME: each component's sheet is shown by the built
// command, and OK saves what the sheet stored.
#include "framework/tests/LibraryEntry.h"
#include "host/commands/ConfigureCommand.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QCheckBox>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace iterator_sheets_command_test {

namespace {

using vlm::testing::NoDisplay;
using vlm::testing::Outcome;
using vlm::testing::ReadFile;

const std::string kFixture =
    ReadFile((std::filesystem::path(VLM_SOURCE_DIR) / "host/tests/ui/data" / "iterator-sheets.txt").string());

class IteratorSheetsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        std::ofstream(rules, std::ios::binary) << kFixture;
    }

    vlm::testing::TempHome home;
    const std::string rules = home.Path() + "/rules.txt";
};

TEST_F(IteratorSheetsCommand, SnapshotRendersEveryPageOfEachSheet) {
    const std::string folder = vlm::testing::SnapshotFolder(home);
    const std::vector<std::string> noDisplay = NoDisplay(home);
    const struct Case {
        const char* component;
        std::vector<std::string> pictures;
    } cases[] = {
        {"SimpleModifier1", {"Simple_Modifier-1.png"}},
        {"RegexpIterator1", {"Regular_Expression_Iterator-1.png", "Regular_Expression_Iterator-2.png"}},
        {"WordIterator1", {"Word_Iterator-1.png", "Word_Iterator-2.png"}},
    };
    for (const Case& c : cases) {
        const Outcome run = vlm::testing::Velmora(
            home, {"configure", rules, "Rule1", c.component, "--snapshot", folder}, &noDisplay);
        ASSERT_EQ(run.status, 0) << c.component << ": " << run.err;
        std::string listed;
        for (const std::string& picture : c.pictures) {
            listed += folder + "/" + picture + "\n";
            const QImage image(QString::fromStdString(folder + "/" + picture));
            ASSERT_FALSE(image.isNull()) << picture;
            EXPECT_GT(image.width(), 200) << picture;
            EXPECT_GT(image.height(), 150) << picture;
            const QRgb corner = image.pixel(0, 0);
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; y += 3)
                for (int x = 0; x < image.width() && !drawn; x += 3)
                    drawn = image.pixel(x, y) != corner;
            EXPECT_TRUE(drawn) << picture << ": not every pixel has the background's colour";
        }
        EXPECT_EQ(run.out, listed) << c.component;
        EXPECT_EQ(ReadFile(rules), kFixture) << "a snapshot saves nothing";
    }
}

// OK in the Simple Modifier's sheet saves the rule set with the new flags and nothing else changed.
TEST_F(IteratorSheetsCommand, OkSavesTheSheetsSettings) {
    const Outcome run = vlm::testing::RunInProcess(
        vlm::host::ConfigureCommand, {rules, "Rule1", "SimpleModifier1"}, [](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Simple Modifier");
            qobject_cast<QCheckBox*>(vlm::ui::FindControl(&window, 792))->click();
            EXPECT_TRUE(vlm::ui::testing::Click(&window, IDOK));
        });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Rule1/SimpleModifier1: saved " + rules + "\n");
    std::string expected = kFixture;
    const std::string flags = "Flags=8352";
    expected.replace(expected.find(flags), flags.size(), "Flags=8608");
    EXPECT_EQ(ReadFile(rules), expected);
}

} // namespace

} // namespace iterator_sheets_command_test
