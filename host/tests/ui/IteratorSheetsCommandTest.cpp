// velmora configure over a rule set with a Simple Modifier, a Regular Expression Iterator and a Word
// Iterator, registered in a temporary VELMORA_HOME: each component's sheet is shown by the built
// command, and OK saves what the sheet stored.
#include "framework/tests/LibraryEntry.h"
#include "host/commands/ConfigureCommand.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace iterator_sheets_command_test {

namespace {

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
    vlm::testing::ExpectSheetSnapshots(
        home, rules,
        {
            {"SimpleModifier1", {"Simple_Modifier-1.png"}},
            {"RegexpIterator1", {"Regular_Expression_Iterator-1.png", "Regular_Expression_Iterator-2.png"}},
            {"WordIterator1", {"Word_Iterator-1.png", "Word_Iterator-2.png"}},
        },
        150);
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
