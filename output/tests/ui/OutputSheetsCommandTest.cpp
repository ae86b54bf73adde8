// velmora configure --snapshot over a rule set holding the File Writer, the two template processors and
// the Data Sender, run as its own process without a display against the registered components library:
// one picture per page, and the rule set file unchanged.
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string kOutputSheetsFixture = vlm::testing::ReadFile(
    (std::filesystem::path(VLM_SOURCE_DIR) / "output/tests/ui/data/output-sheets.txt").string());

// True when some pixel differs from the top left one: the picture shows more than a background.
bool OutputSheetDrawn(const QImage& image) {
    const QRgb corner = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != corner)
                return true;
    return false;
}

TEST(OutputSheetsCommand, SnapshotRendersEveryPageOfTheFourSheets) {
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << kOutputSheetsFixture;
    const std::string folder = vlm::testing::SnapshotFolder(home);
    const std::vector<std::string> noDisplay = vlm::testing::NoDisplay(home);

    const struct Case {
        const char* component;
        std::vector<std::string> pictures;
    } cases[] = {
        {"FileWriter1", {"File_Writer-1.png", "File_Writer-2.png"}},
        {"SetValueByTemplate1", {"Set_Value_By_Template-1.png"}},
        {"SetValueByFileTemplate1", {"Set_Value_By_File_Template-1.png"}},
        {"AutoData1", {"Data_Sender-1.png"}},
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
            EXPECT_TRUE(OutputSheetDrawn(image)) << picture;
        }
        EXPECT_EQ(run.out, listed);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(vlm::testing::ReadFile(rules), kOutputSheetsFixture);
    }
}

} // namespace
