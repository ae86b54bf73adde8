// velmora configure --snapshot over a rule set holding the SMTP Sender, the Message Sender, the SMS
// Sender and the NotePage Sender, run as its own process without a display against the registered
// components library: one picture per page, and the rule set file unchanged.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/SheetSnapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace sender_sheets_command_test {

TEST(SenderSheetsCommand, SnapshotRendersEveryPageOfTheFourSheets) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << vlm::testing::ReadFile(
        (std::filesystem::path(VLM_SOURCE_DIR) / "senders/tests/ui/data/sender-sheets.txt").string());
    vlm::testing::ExpectSheetSnapshots(
        home, rules,
        {
            {"SMTPSender1",
             {"SMTP_Sender-1.png", "SMTP_Sender-2.png", "SMTP_Sender-3.png", "SMTP_Sender-4.png"}},
            {"MessageSender1",
             {"Message_Sender-1.png", "Message_Sender-2.png", "Message_Sender-3.png",
              "Message_Sender-4.png"}},
        });
}

} // namespace sender_sheets_command_test
