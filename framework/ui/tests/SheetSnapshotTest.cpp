/*
 * Runs the configuration of the sheet test component under a snapshot session and checks that it
 * leaves one picture for each of its two pages and an untouched descriptor. The descriptor's state
 * is taken before and after the run and compared as a whole. The pictures are then loaded and
 * searched for a pixel that differs from the corner.
 */
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/tests/SheetTestComponent.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/Snapshot.h"

#include <QImage>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// The pictures go to VELMORA_SNAPSHOT_DIR when it is set (to look at them), else into the test's home.
TEST(SheetSnapshot, ConfigureRendersEveryPageAndChangesNothing) {
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ComPtr<CKVBSheetTestProcessor> component;
    ASSERT_EQ(vlm::CreateObject(component), S_OK);
    const std::vector<std::u16string> before = vlm::test::State(component->Descriptor());
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : home.Path() + "/snapshots";

    std::vector<std::string> files;
    // Starts at 1 so that the 0 expected afterwards must have been written by Configure.
    LONG flags = 1;
    {
        vlm::ui::SnapshotSession snapshots(folder);
        EXPECT_EQ(static_cast<IKVBUserInterface*>(component.Get())->Configure(nullptr, &flags), S_OK);
        // The list is copied out because the session ends with this block, while the checks below
        // still need the names.
        files = snapshots.Files();
    }
    EXPECT_EQ(flags, 0) << "a snapshot cancels";
    EXPECT_EQ(vlm::test::State(component->Descriptor()), before);
    ASSERT_EQ(files, (std::vector<std::string>{folder + "/Sheet_Test-1.png", folder + "/Sheet_Test-2.png"}));
    for (const std::string& file : files) {
        const QImage image(QString::fromStdString(file));
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_GT(image.width(), 100);
        EXPECT_GT(image.height(), 100);
        // Something is drawn: not every pixel has the background's colour.
        const QRgb corner = image.pixel(0, 0);
        // Both loops stop at the first different pixel, so only a blank picture is sampled to its
        // end.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; y += 3)
            for (int x = 0; x < image.width() && !drawn; x += 3)
                drawn = image.pixel(x, y) != corner;
        EXPECT_TRUE(drawn) << file;
    }
}

} // namespace
