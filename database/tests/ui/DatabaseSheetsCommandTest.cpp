// velmora configure --snapshot over a rule holding Database Access, run as its own process without a
// display against the registered components library: one picture of each of its three pages, and the
// rule set file unchanged.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace database_sheets_command_test {

TEST(DatabaseSheetsCommand, SnapshotRendersTheDatabaseAccessPages) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << vlm::testing::ReadFile(
        (std::filesystem::path(VLM_SOURCE_DIR) / "database/tests/ui/data/database-sheets.txt").string());
    vlm::testing::ExpectSheetSnapshots(
        home, rules,
        {{"DatabaseAccess1", {"Database_Access-1.png", "Database_Access-2.png", "Database_Access-3.png"}}});
}

} // namespace database_sheets_command_test
