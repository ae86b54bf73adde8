// velmora configure --snapshot over a rule set file: each listed component's sheet rendered by velmora
// as its own process without a display, one picture per page.
#pragma once

#include "host/tests/ui/CommandUiSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlm::testing {

struct SheetPictures {
    const char* component; // its script name in rule Rule1
    std::vector<std::string> pictures;
};

// True when some pixel differs from the top left one: the picture shows more than a background.
inline bool ShowsMoreThanABackground(const QImage& image) {
    const QRgb corner = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != corner)
                return true;
    return false;
}

// For each sheet: exit 0 with no error text, exactly its pictures listed, each wider than 200 and
// higher than minHeight pixels and drawn, and the rule set file left as it was.
inline void ExpectSheetSnapshots(const TempHome& home, const std::string& rules,
                                 const std::vector<SheetPictures>& sheets, int minHeight = 200) {
    const std::string before = ReadFile(rules);
    const std::string folder = SnapshotFolder(home);
    const std::vector<std::string> noDisplay = NoDisplay(home);
    for (const SheetPictures& sheet : sheets) {
        SCOPED_TRACE(sheet.component);
        const Outcome run =
            Velmora(home, {"configure", rules, "Rule1", sheet.component, "--snapshot", folder}, &noDisplay);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string listed;
        for (const std::string& picture : sheet.pictures) {
            listed += folder + "/" + picture + "\n";
            const QImage image(QString::fromStdString(folder + "/" + picture));
            ASSERT_FALSE(image.isNull()) << picture;
            EXPECT_GT(image.width(), 200) << picture;
            EXPECT_GT(image.height(), minHeight) << picture;
            EXPECT_TRUE(ShowsMoreThanABackground(image)) << picture;
        }
        EXPECT_EQ(run.out, listed);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadFile(rules), before) << "a snapshot saves nothing";
    }
}

} // namespace vlm::testing
