#include "framework/text/PathFunctions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
TEST(PathFunctionsTest, PathAppendPutsOneSeparatorBetween) {
    struct Case {
        const char* folder;
        const char* file;
        const char* joined;
    };
    const Case cases[] = {
        {"C:\\dir\\", "x", "C:\\dir\\x"}, {"C:\\dir", "x", "C:\\dir\\x"},
        {"/home/u/", "x", "/home/u/x"},   {"dir", "sub\\x.eml", "dir\\sub\\x.eml"},
        {"C:\\dir", "", "C:\\dir\\"},     {"", "x", "\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.file);
        std::string out = "old";
        KVBPathAppend(c.folder, c.file, out);
        EXPECT_EQ(out, c.joined);
    }
}

TEST(PathFunctionsTest, PathAppendMayWriteOverItsFolder) {
    std::string path = "C:\\dir";
    KVBPathAppend(path, "x", path);
    EXPECT_EQ(path, "C:\\dir\\x");
}

TEST(PathFunctionsTest, FileNamePartIsTheLastPartOfTheFullPath) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\dir\\file.txt", "file.txt"},
        {"/home/u/file.txt", "file.txt"},
        {"dir/sub\\mixed.eml", "mixed.eml"},
        {"file.txt", "file.txt"},
        {"C:file.txt", "file.txt"},
        {"C:\\dir\\sub\\..", "dir"},
        {"\\dir\\.", "dir"},
        {"\\..\\..\\x", "x"},
        {"C:\\a\\.\\b\\..\\c", "c"},
        {"C:\\dir\\", ""},
        {"dir/", ""},
        {"\\", ""},
        {"C:\\..", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string name = "old";
        EXPECT_EQ(KVBGetFileNamePart(c.path, name), *c.name ? TRUE : FALSE);
        EXPECT_EQ(name, c.name);
    }
    std::string name = "old";
    EXPECT_FALSE(KVBGetFileNamePart(nullptr, name));
    EXPECT_EQ(name, "");
}

TEST(PathFunctionsTest, RelativeFolderPartsResolveAgainstTheCurrentDirectory) {
    const std::filesystem::path current = std::filesystem::current_path();
    ASSERT_TRUE(current.has_parent_path() && current != current.root_path());
    std::string name;
    EXPECT_TRUE(KVBGetFileNamePart(".", name));
    EXPECT_EQ(name, current.filename().string());
    KVBGetFileNamePart("x\\..\\..", name);
    EXPECT_EQ(name, current.parent_path().filename().string());
}
} // namespace
