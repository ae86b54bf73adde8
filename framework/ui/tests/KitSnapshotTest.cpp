/*
 * Runs the kit's dialogs under a snapshot session and checks the pictures that come out. Each test
 * opens the session on the fixture's folder before the first dialog, lets the dialogs run without
 * a user, then compares the list of files with the expected names. ExpectPictures then loads the
 * files and checks that they are more than a blank area. The names are derived from the window
 * titles, so a changed title breaks a test here.
 */
#include "framework/ui/FileDialogs.h"
#include "framework/ui/RegexpFlagsDialog.h"
#include "framework/ui/tests/GridTestPage.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/Snapshot.h"

#include <QImage>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Every file is a picture of a dialog with something drawn on it.
void ExpectPictures(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const QImage image(QString::fromStdString(file));
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_GT(image.width(), 100) << file;
        EXPECT_GT(image.height(), 100) << file;
        // The corner pixel stands for the background, and one sampled pixel that differs is
        // enough. Sampling every third row and column keeps this cheap: a 300 by 200 picture needs
        // at most 100 * 67 = 6700 looks instead of 60000.
        const QRgb corner = image.pixel(0, 0);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; y += 3)
            for (int x = 0; x < image.width() && !drawn; x += 3)
                drawn = image.pixel(x, y) != corner;
        EXPECT_TRUE(drawn) << file;
    }
}

// The pictures go to VELMORA_SNAPSHOT_DIR when it is set (to look at them), else into the test's home.
class KitSnapshot : public testing::Test {
protected:
    // Members are initialised in the order of declaration, and the folder is built from both
    // members above it.
    vlm::testing::TempHome home;
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : home.Path() + "/snapshots";
};

TEST_F(KitSnapshot, GridPageWithBothToolbars) {
    ComPtr<FakeRule> rule = MakeRule({{"Total", std::string("Sums")}});
    CKVBGridTestPage page;
    page.names = "Subject\nX-Mailer\nReceived\n";
    page.table = {{"Total", "/var/mail/total.txt"}, {"Sender", "/var/mail/sender.txt"}};
    CKVBPropertySheet sheet("Grid Pages", 1, nullptr, static_cast<IKVBRule*>(rule.Get()));
    sheet.AddPage(&page);
    vlm::ui::SnapshotSession snapshots(folder);
    LONG flags = 1;
    KVBRunConfigurationSheet(sheet, &flags);
    // Spaces in the title become underscores, and a sheet adds the page number, even when it has
    // one page. The plain dialogs below get no number.
    EXPECT_EQ(snapshots.Files(), std::vector<std::string>{folder + "/Grid_Pages-1.png"});
    ExpectPictures(snapshots.Files());
}

TEST_F(KitSnapshot, RegularExpressionFlags) {
    CKVBRegexpFlags dialog;
    dialog.flags = 0x21000041;
    dialog.iconId = 280;
    vlm::ui::SnapshotSession snapshots(folder);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(snapshots.Files(), std::vector<std::string>{folder + "/Regular_Expressions_Flags.png"});
    ExpectPictures(snapshots.Files());
}

TEST_F(KitSnapshot, FileAndFolderChoosers) {
    std::string remembered = home.Path();
    char name[260] = "report";
    std::string messages, folderPath = home.Path();
    vlm::ui::SnapshotSession snapshots(folder);
    // The save chooser answers 0 when cancelled, while the chooser for message files answers
    // IDCANCEL.
    EXPECT_EQ(KVBBrowseSaveTextFile(name, sizeof name, "Save Report As", remembered), 0);
    EXPECT_EQ(KVBBrowseMessageFiles(messages, TRUE), IDCANCEL);
    KVBBrowseForFolder(folderPath, nullptr, nullptr);
    EXPECT_EQ(snapshots.Files(),
              (std::vector<std::string>{folder + "/Save_Report_As.png", folder + "/Message_File_Name.png",
                                        folder + "/Choose_Folder.png"}));
    ExpectPictures(snapshots.Files());
}

} // namespace
