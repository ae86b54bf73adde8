// velmora configure --snapshot over a rule set holding the Regular Expression, Attachments and Message
// Parts Modifiers, run as its own process without a display against the registered components
// library: one picture per page, and the rule set file unchanged.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string kFixture = vlm::testing::ReadFile(
    (std::filesystem::path(VLM_SOURCE_DIR) / "iterators/tests/ui/data/modifier-sheets.txt").string());

// True when some pixel differs from the top left one: the picture shows more than a background.
bool Drawn(const QImage& image) {
    const QRgb corner = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != corner)
                return true;
    return false;
}

TEST(ModifierSheetsCommand, SnapshotRendersEveryPageOfTheThreeSheets) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << kFixture;
    const std::string folder = vlm::testing::SnapshotFolder(home);
    const std::vector<std::string> noDisplay = vlm::testing::NoDisplay(home);

    const struct Case {
        const char* component;
        std::vector<std::string> pictures;
    } cases[] = {
        {"RegexpModifier1", {"Regular_Expression_Modifier-1.png", "Regular_Expression_Modifier-2.png"}},
        {"AttachModifier1", {"Attachments_Modifier-1.png"}},
        {"MessagePartsModifier1", {"Message_Parts_Modifier-1.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        const vlm::testing::Outcome run = vlm::testing::Velmora(
            home, {"configure", rules, "Rule1", c.component, "--snapshot", folder}, &noDisplay);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string listed;
        for (const std::string& picture : c.pictures) {
            listed += folder + "/" + picture + "\n";
            const QImage image(QString::fromStdString(folder + "/" + picture));
            ASSERT_FALSE(image.isNull()) << picture;
            EXPECT_GT(image.width(), 200);
            EXPECT_GT(image.height(), 200);
            EXPECT_TRUE(Drawn(image)) << picture;
        }
        EXPECT_EQ(run.out, listed);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(vlm::testing::ReadFile(rules), kFixture);
    }
}

} // namespace
