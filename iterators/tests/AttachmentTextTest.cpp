// The byte-level halves of the Attachments Modifier: uuencoded blocks taken out of text, and the file
// list read into paths (with a folder of our own to search).
#include "iterators/AttachmentFileList.h"
#include "iterators/AttachmentRemoval.h"

#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using vlm::attachments::FileListPaths;
using vlm::attachments::kMaxFileList;
using vlm::attachments::WithoutUUEncodedBlocks;

struct UUCase {
    const char* what;
    std::string text;
    // Without a mask, blocks of any name are removed.
    std::optional<std::string> mask;
    std::optional<std::string> expected; // nothing: no block removed
};

TEST(UUEncodedBlocks, AreRemovedFromTheirBeginLineThroughTheirEndLine) {
    // The leading line break is needed, since a begin line is recognised only after one. It
    // belongs to the text before the block and survives, so "a" + block + "b" becomes "a\nb": the
    // begin line goes, and everything through the break after "end".
    const std::string block = "\nbegin 644 data.bin\nM86)C\n`\nend\n";
    // Two near misses behave differently. A begin line with an empty name is passed over and the
    // search finds the next block, but "beginning 644 x" stops the search, so the good block after
    // it stays. In the last case "begin 644" is only 9 bytes long, too short to be a begin line.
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

// The text is about 330 KB. Looking for an end line anew from each of the 20000 begin lines would
// read over 3 billion bytes, so a lost shortcut shows up as a very slow test and not as a wrong
// result.
TEST(UUEncodedBlocks, ManyBeginLinesWithoutEndAreLeftInOnePass) {
    std::string text = "x";
    for (int i = 0; i < 20000; ++i)
        text += "\nbegin 644 f" + std::to_string(i);
    EXPECT_EQ(WithoutUUEncodedBlocks(text, std::nullopt), std::nullopt);
}

// Works on real files in a temporary folder, created before each test and deleted after it.
class FileList : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("velmora-files-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "sub");
        std::filesystem::create_directories(folder / "private");
        // The names are chosen to tell the rules apart: mixed case for matching and order,
        // "star*.txt" and the brackets for literal wildcards, and a file in "private" as the
        // target for values that try to leave "sub".
        for (const char* name : {"a.txt", "B.TXT", "noext", "c.log", "star*.txt", "sub/[x]-1.txt",
                                 "sub/x]-2.txt", "private/secret.txt"})
            std::ofstream(folder / name) << name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The list's paths, its placeholders filled from values ("~" in a value and in list stands for the
    // folder); a list refused as too long gives one path "(too long)".
    std::vector<std::string> Paths(const std::string& list,
                                   const std::map<std::string, std::string>& values = {}) {
        KVBVariableTree variables;
        // Holds a reference to every value object until the list has been read, so none can go
        // away while the variable tree is in use.
        std::vector<ComPtr<IDispatchEx>> kept;
        for (const auto& [name, value] : values) {
            kept.emplace_back();
            EXPECT_EQ(vlm::CreateExpandoObject(kept.back().ReleaseAndGetAddressOf()), S_OK);
            vlm::Variant text(std::u16string_view(vlm::AnsiToWide(Home(value))));
            PutVariableValueEx(kept.back().Get(), text.Get());
            variables.Insert(name.c_str(), kept.back().Get());
        }
        std::vector<std::string> paths;
        // A refused list must leave the output empty. The marker keeps that case apart from a list
        // that was accepted but matched nothing.
        if (!FileListPaths(Home(list), variables, paths)) {
            EXPECT_TRUE(paths.empty());
            return {"(too long)"};
        }
        return paths;
    }
    // Replaces one "~" per round until none is left, so the folder's own path must not contain a
    // "~" or the loop would not end.
    std::string Home(std::string text) const {
        for (std::size_t at; (at = text.find('~')) != std::string::npos;)
            text.replace(at, 1, folder.string());
        return text;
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
    // Both kinds of line break end a line, and an empty line in the middle gives an empty path. In
    // the next check the break at the very end adds none.
    EXPECT_EQ(Paths("/x/one\r\n\n/x/two"), (std::vector<std::string>{"/x/one", "", "/x/two"}));
    // The mask ignores case, but results are sorted by byte value, which puts "B.TXT" before
    // "a.txt".
    EXPECT_EQ(Paths(dir + "/*.txt\n"), In({"B.TXT", "a.txt", "star*.txt"}));
    // "*.*" also takes names without a dot, and folders as well as files.
    EXPECT_EQ(Paths(dir + "/*.*"), In({"B.TXT", "a.txt", "c.log", "noext", "private", "star*.txt", "sub"}));
    EXPECT_EQ(Paths(dir + "/?.txt"), In({"B.TXT", "a.txt"}));
    // A backslash separates the folder from the mask too, and the path found is written with "/".
    EXPECT_EQ(Paths(dir + "\\noe*"), In({"noext"}));
    EXPECT_EQ(Paths(dir + "/*.none"), std::vector<std::string>{});
    EXPECT_EQ(Paths("/no/such/folder/*"), std::vector<std::string>{});
    EXPECT_EQ(Paths(dir + "/s*/a.txt"), std::vector<std::string>{}) << "wildcards in the folder find nothing";
    // The rule's "[" is itself; "[*]", "[?]" and "[[]" are how a "*", "?" or "[" is written literally.
    EXPECT_EQ(Paths(dir + "/sub/[x]-*"), In({"sub/[x]-1.txt"}));
    EXPECT_EQ(Paths(dir + "/star[*]*"), In({"star*.txt"}));
    EXPECT_EQ(Paths(dir + "/sub/[[]x]-?.txt"), In({"sub/[x]-1.txt"}));
    // A 0 byte ends the whole list, so the third path is not read. The length 23 is given because
    // the string constructor would otherwise stop at that byte: 7 + 6 + 1 + 1 + 8.
    EXPECT_EQ(Paths(std::string("/x/one\n/x/two\0\n/x/three", 23)),
              (std::vector<std::string>{"/x/one", "/x/two"}));
    // A line is cut to 4095 bytes and its remainder is dropped, not taken as a further path.
    const std::string longLine(5000, 'x');
    EXPECT_EQ(Paths(longLine + "\nnext"), (std::vector<std::string>{std::string(4095, 'x'), "next"}));
}

TEST_F(FileList, AValueAfterALinesStartIsOneNameWhoseWildcardsMatchThemselves) {
    const struct {
        const char* list;
        // A std::string and not a plain pointer, because one row's value has a 0 byte in the
        // middle.
        std::string name;
        std::vector<std::string> paths;
    } cases[] = {
        // A value alone is one path of that name, which exists for no file but "star*.txt".
        {"~/<%Name%>", "*", {"~/*"}},
        {"~/<%Name%>.txt", "*", {"~/*.txt"}},
        {"~/<%Name%>", "star*.txt", {"~/star*.txt"}},
        // The rule's own wildcards still search; the value's stay literal bytes.
        {"~/<%Name%>*", "star*", {"~/star*.txt"}},
        {"~/<%Name%>*", "*", {}},
        {"~/?<%Name%>", ".txt", {"~/B.TXT", "~/a.txt"}},
        {"~/?<%Name%>", "*", {}},
        {"~/sub/<%Name%>-*", "[x]", {"~/sub/[x]-1.txt"}},
        {"~/sub/<%Name%>-?.txt", "x]", {"~/sub/x]-2.txt"}},
        // A value leaves no folder the rule named: it becomes one name there, which exists for no file.
        {"~/sub/<%Name%>", "../private/*", {"~/sub/.._private_*"}},
        {"~/sub/<%Name%>", "../private/secret.txt", {"~/sub/.._private_secret.txt"}},
        {"~/sub/<%Name%>*", "../private/", {}},
        {"~/sub/<%Name%>/*", "..", {}},
        {"~/sub/<%Name%>/*", "../private", {}},
        {"~/sub\\<%Name%>", "..\\private\\*", {"~/sub\\.._private_*"}},
        // Nor does it add a line of its own: its line breaks and 0 bytes become "_".
        {"/out/<%Name%>\n/p/3", "x\n/p/2", {"/out/x__p_2", "/p/3"}},
        {"/out/<%Name%>\n/p/3", "x\r\n/p/2", {"/out/x___p_2", "/p/3"}},
        {"/out/<%Name%>\n/p/3", std::string("x\0/p/2", 6), {"/out/x__p_2", "/p/3"}},
        {"~/<%Name%>", "x\n/etc/a.txt", {"~/x__etc_a.txt"}},
        {"~/*<%Name%>", "\n~/a.txt", {}},
        // A value at a line's start is a path: another component's list of files, wildcards and all.
        {"<%Name%>", "~/*.txt", {"~/B.TXT", "~/a.txt", "~/star*.txt"}},
        {"<%Name%>\n/p/3", "/p/1\r\n/p/2", {"/p/1", "/p/2", "/p/3"}},
        {"/p/0\r\n<%Name%>", "~/private/secret.txt", {"/p/0", "~/private/secret.txt"}},
    };
    // The "~" is expanded in the expected paths here and in the list and value by Paths, so both
    // sides name the same folder.
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& path : c.paths)
            expected.push_back(Home(path));
        EXPECT_EQ(Paths(c.list, {{"Name", c.name}}), expected) << c.list << " with " << c.name;
    }
}

TEST_F(FileList, AListFilledPastItsLimitNamesNoFile) {
    // The value alone has the size of the limit, so the text around it pushes the filled list
    // over. The whole list is then refused, including its first line, which names an existing
    // file.
    EXPECT_EQ(Paths("~/a.txt\n/x/<%Name%>", {{"Name", std::string(kMaxFileList, 'x')}}),
              std::vector<std::string>{"(too long)"});
    EXPECT_EQ(Paths("<%Name%>", {{"Name", std::string(kMaxFileList, 'x')}}).size(), 1u);
}

} // namespace
