// velmora configure --snapshot over a rule holding the three database components, run as its own
// process without a display against the registered components library: one picture of each page of
// their sheets, and the rule set file unchanged.
#include "database/tests/DatabaseTestSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace database_sheets_command_test {

TEST(DatabaseSheetsCommand, SnapshotRendersTheDatabasePages) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << vlm::testing::ReadFile(
        (std::filesystem::path(VLM_SOURCE_DIR) / "database/tests/ui/data/database-sheets.txt").string());
    // The components name "order-book.db" relative to the working folder, which velmora inherits.
    Exec(SqliteConnection(home.Path() + "/order-book.db"),
         "CREATE TABLE orders(id INTEGER PRIMARY KEY, number TEXT, sender TEXT)");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(home.Path());
    vlm::testing::ExpectSheetSnapshots(
        home, rules,
        {{"DatabaseAccess1", {"Database_Access-1.png", "Database_Access-2.png", "Database_Access-3.png"}},
         {"DatabaseIterator1", {"Database_Iterator-1.png", "Database_Iterator-2.png"}},
         {"SimpleDBAccess1", {"Simple_Database_Access-1.png", "Simple_Database_Access-2.png"}}});
    std::filesystem::current_path(before);
}

} // namespace database_sheets_command_test
