// The byte-level halves of the Attachments Modifier: uuencoded blocks taken out of text, and the file
// list read into paths (with a folder of our own to search).
#include "iterators/AttachmentFileList.h"
#include "iterators/AttachmentRemoval.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using vlm::attachments::FileListPaths;
using vlm::attachments::WithoutUUEncodedBlocks;

struct UUCase {
    const char* what;
    std::string text;
    std::optional<std::string> mask;
    std::optional<std::string> expected; // nothing: no block removed
};

TEST(UUEncodedBlocks, AreRemovedFromTheirBeginLineThroughTheirEndLine) {
    const std::string block = "\nbegin 644 data.bin\nM86)C\n`\nend\n";
    const UUCase cases[] = {
        {"one block", "a" + block + "b\n", std::nullopt, "a\nb\n"},
        {"CR LF lines", "a\r\nbegin 644 x.txt\r\nM86)C\r\n`\r\nend\r\nb\r\n", std::nullopt, "a\r\nb\r\n"},
        {"the mask ignores case", "a" + block + "b", std::string("DATA.*"), "a\nb"},
        {"a mask that does not match", "a" + block + "b", std::string("*.txt"), std::nullopt},
        {"only the matching one of two", "a\nbegin 644 one.txt\nx\nend\nb\nbegin 644 two.bin\ny\nend\nc\n",
         std::string("*.bin"), "a\nbegin 644 one.txt\nx\nend\nb\nc\n"},
        {"both of two", "a\nbegin 644 one.txt\nx\nend\nb\nbegin 644 two.bin\ny\nend\nc\n", std::nullopt,
         "a\nb\nc\n"},
        {"no begin on the first line", "begin 644 data.bin\nx\nend\n", std::nullopt, std::nullopt},
        {"two blocks, one right after the other", "a\nbegin 644 one\nx\nend\nbegin 644 two\ny\nend\nc\n",
         std::nullopt, "a\nc\n"},
        {"a block without end stays", "a\nbegin 644 data.bin\nx\n", std::nullopt, std::nullopt},
        {"a begin line without its mode ends the search", "a\nbeginning 644 x\n" + block, std::nullopt,
         std::nullopt},
        {"an empty name is skipped", "a\nbegin 644 \nx" + block + "z", std::nullopt, "a\nbegin 644 \nx\nz"},
        {"end at the very end without LF", "a\nbegin 644 d\nx\nend", std::nullopt, "a\n"},
        {"fewer than 11 bytes from begin", "a\nbegin 644", std::nullopt, std::nullopt},
    };
    for (const UUCase& c : cases)
        EXPECT_EQ(WithoutUUEncodedBlocks(c.text, c.mask), c.expected) << c.what;
}

TEST(UUEncodedBlocks, ManyBeginLinesWithoutEndAreLeftInOnePass) {
    std::string text = "x";
    for (int i = 0; i < 20000; ++i)
        text += "\nbegin 644 f" + std::to_string(i);
    EXPECT_EQ(WithoutUUEncodedBlocks(text, std::nullopt), std::nullopt);
}

class FileList : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("velmora-files-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "sub");
        for (const char* name : {"a.txt", "B.TXT", "noext", "c.log", "star*.txt"})
            std::ofstream(folder / name) << name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::vector<std::string> Paths(const std::string& list,
                                   const std::map<std::string, std::string>& values = {}) {
        return FileListPaths(list, [&](const std::string& name) {
            const auto found = values.find(name);
            return found == values.end() ? std::string() : found->second;
        });
    }
    std::vector<std::string> In(std::initializer_list<const char*> names) const {
        std::vector<std::string> paths;
        for (const char* name : names)
            paths.push_back(folder.string() + "/" + name);
        return paths;
    }

    std::filesystem::path folder;
};

TEST_F(FileList, LinesAndMasksGiveThePathsInOrder) {
    const std::string dir = folder.string();
    EXPECT_EQ(Paths("/x/one\r\n\n/x/two"), (std::vector<std::string>{"/x/one", "", "/x/two"}));
    EXPECT_EQ(Paths(dir + "/*.txt\n"), In({"B.TXT", "a.txt", "star*.txt"}));
    EXPECT_EQ(Paths(dir + "/*.*"), In({"B.TXT", "a.txt", "c.log", "noext", "star*.txt", "sub"}));
    EXPECT_EQ(Paths(dir + "/?.txt"), In({"B.TXT", "a.txt"}));
    EXPECT_EQ(Paths(dir + "\\noe*"), In({"noext"}));
    EXPECT_EQ(Paths(dir + "/*.none"), std::vector<std::string>{});
    EXPECT_EQ(Paths("/no/such/folder/*"), std::vector<std::string>{});
    EXPECT_EQ(Paths(dir + "/s*/a.txt"), std::vector<std::string>{}) << "wildcards in the folder find nothing";
    const std::string longLine(5000, 'x');
    EXPECT_EQ(Paths(longLine + "\nnext"), (std::vector<std::string>{std::string(4095, 'x'), "next"}));
}

TEST_F(FileList, WildcardsFromPlaceholderValuesAreLiteral) {
    const std::string dir = folder.string();
    // A value naming every file is one path of that name, which exists for no file but "star*.txt".
    EXPECT_EQ(Paths("<%Name%>", {{"Name", dir + "/*.*"}}), std::vector<std::string>{dir + "/*.*"});
    EXPECT_EQ(Paths(dir + "/<%Name%>", {{"Name", "star*.txt"}}), In({"star*.txt"}));
    // The rule's own "*" still searches, the value's stays a literal byte.
    EXPECT_EQ(Paths(dir + "/<%Name%>*", {{"Name", "star*"}}), In({"star*.txt"}));
    EXPECT_EQ(Paths(dir + "/<%Name%>*", {{"Name", "*"}}), std::vector<std::string>{});
    // A value's line break, CR or 0 byte stays in its path; the rule's later lines are still read.
    const struct {
        std::string value;
        std::vector<std::string> paths;
    } breaks[] = {
        {"x\n/p/2", {"/out/x\n/p/2", "/p/3"}},
        {"x\r\n/p/2", {"/out/x\r\n/p/2", "/p/3"}},
        {std::string("x\0/p/2", 6), {std::string("/out/x\0/p/2", 11), "/p/3"}},
    };
    for (const auto& row : breaks)
        EXPECT_EQ(Paths("/out/<%Name%>\n/p/3", {{"Name", row.value}}), row.paths);
    EXPECT_EQ(Paths(dir + "/<%Name%>", {{"Name", "x\n" + dir + "/a.txt"}}),
              std::vector<std::string>{dir + "/x\n" + dir + "/a.txt"})
        << "a value's line cannot name another file";
    EXPECT_EQ(Paths(dir + "/*<%Name%>", {{"Name", "\n" + dir + "/a.txt"}}), std::vector<std::string>{});
}

} // namespace
