// The files an "Attaches" text names: plain lines as written, patterns to their regular files only.
#include "senders/AttachmentPaths.h"

#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace attachment_paths_test {

TEST(AttachmentPathsTest, PatternsTakeFilesOnly) {
    vlm::testing::TempHome home;
    const std::string folder = home.Path();
    for (const char* name : {"a.pdf", "b.pdf", "c.txt"})
        std::ofstream(folder + "/" + name) << name;
    std::filesystem::create_directory(folder + "/folder.pdf");

    const KVBAttachmentPaths paths =
        KVBListAttachmentPaths(folder + "/*.pdf\r\n\r\n" + folder + "\\c.txt\n" + folder + "/missing.txt\n" +
                               folder + "/*.zip\n" + folder + "/folder.pdf");
    EXPECT_EQ(paths.files, (std::vector<std::string>{folder + "/a.pdf", folder + "/b.pdf", folder + "/c.txt",
                                                     folder + "/missing.txt", folder + "/folder.pdf"}));
    EXPECT_EQ(paths.unmatched, (std::vector<std::string>{folder + "/*.zip"}));
    EXPECT_TRUE(KVBListAttachmentPaths("").files.empty());
}

} // namespace attachment_paths_test
