// velmora configure --snapshot over a rule set holding the Regular Expression, Attachments and Message
// Parts Modifiers, run as its own process without a display against the registered components
// library: one picture per page, and the rule set file unchanged.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string kFixture = vlm::testing::ReadFile(
    (std::filesystem::path(VLM_SOURCE_DIR) / "iterators/tests/ui/data/modifier-sheets.txt").string());

TEST(ModifierSheetsCommand, SnapshotRendersEveryPageOfTheThreeSheets) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << kFixture;
    vlm::testing::ExpectSheetSnapshots(
        home, rules,
        {
            {"RegexpModifier1", {"Regular_Expression_Modifier-1.png", "Regular_Expression_Modifier-2.png"}},
            {"AttachModifier1", {"Attachments_Modifier-1.png"}},
            {"MessagePartsModifier1", {"Message_Parts_Modifier-1.png"}},
        });
}

} // namespace
