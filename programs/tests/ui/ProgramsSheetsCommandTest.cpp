// velmora configure --snapshot over a rule set holding a Calculator, a Run Executable, a Run Dynamic
// Library, a JScript Component and a Python Script Component, run as its own process without a display
// against the registered components library: one picture of each page, and the rule set file unchanged.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace programs_sheets_command_test {

TEST(ProgramsSheetsCommand, SnapshotRendersEachProgramPage) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << vlm::testing::ReadFile(
        (std::filesystem::path(VLM_SOURCE_DIR) / "programs/tests/ui/data/programs-sheets.txt").string());
    vlm::testing::ExpectSheetSnapshots(home, rules,
                                       {{"Calculator1", {"Calculator-1.png"}},
                                        {"EXEProc1", {"Run_Executable-1.png"}},
                                        {"DLLProc1", {"Run_Dynamic_Library-1.png"}},
                                        {"JSComponent1", {"JScript_Component-1.png"}},
                                        {"PYScript1", {"Python_Script_Component-1.png"}}});
}

} // namespace programs_sheets_command_test
