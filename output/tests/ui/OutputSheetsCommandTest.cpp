// velmora configure --snapshot over a rule set holding the File Writer, the two template processors and
// the Data Sender, run as its own process without a display against the registered components library:
// one picture per page, and the rule set file unchanged.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string kOutputSheetsFixture = vlm::testing::ReadFile(
    (std::filesystem::path(VLM_SOURCE_DIR) / "output/tests/ui/data/output-sheets.txt").string());

TEST(OutputSheetsCommand, SnapshotRendersEveryPageOfTheFourSheets) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << kOutputSheetsFixture;
    vlm::testing::ExpectSheetSnapshots(home, rules,
                                       {
                                           {"FileWriter1", {"File_Writer-1.png", "File_Writer-2.png"}},
                                           {"SetValueByTemplate1", {"Set_Value_By_Template-1.png"}},
                                           {"SetValueByFileTemplate1", {"Set_Value_By_File_Template-1.png"}},
                                           {"AutoData1", {"Data_Sender-1.png"}},
                                       });
}

} // namespace
