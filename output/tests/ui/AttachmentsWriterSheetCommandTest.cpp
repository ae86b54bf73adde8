// velmora configure --snapshot over a rule set holding an Attachments Writer, run as its own process without
// a display against the registered components library: one picture per page, and the rule set file unchanged.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(AttachmentsWriterSheetCommand, SnapshotRendersBothPages) {
    const std::string fixture = vlm::testing::ReadFile(
        (std::filesystem::path(VLM_SOURCE_DIR) / "output/tests/ui/data/attachments-sheet.txt").string());
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << fixture;
    vlm::testing::ExpectSheetSnapshots(
        home, rules, {{"AttachmentsWriter1", {"Attachments_Writer-1.png", "Attachments_Writer-2.png"}}});
}

} // namespace
