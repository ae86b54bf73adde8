#include "framework/host/TraceFile.h"

#include "platform/com/Bstr.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TraceFileTest, WritersAppendTheirRecordsWithCrLf) {
    vlm::Bstr name(u"Ma\u00df");
    vlm::Bstr text(u"line 1\r\n\u00e9t\u00e9");
    const struct {
        const char* what;
        std::function<void(const char* path, std::mutex* lock)> write;
        std::string record;
    } cases[] = {
        {"line", [](auto path, auto lock) { KVBAppendLogLine(path, "Connected", lock); }, "Connected\r\n"},
        {"empty line", [](auto path, auto lock) { KVBAppendLogLine(path, "", lock); }, "\r\n"},
        {"null line", [](auto path, auto lock) { KVBAppendLogLine(path, nullptr, lock); }, "\r\n"},
        {"negative number", [](auto path, auto lock) { KVBAppendLogNumber(path, "Count", -5, lock); },
         "Count: -5\r\n"},
        {"smallest number", [](auto path, auto lock) { KVBAppendLogNumber(path, "Min", INT32_MIN, lock); },
         "Min: -2147483648\r\n"},
        {"block",
         [](auto path, auto lock) { KVBAppendLogBlock(path, "Query", "Select", "SELECT 1\r\nFROM t", lock); },
         "Query: Select\r\n------>\r\nSELECT 1\r\nFROM t\r\n<------\r\n"},
        {"null block", [](auto path, auto lock) { KVBAppendLogBlock(path, nullptr, nullptr, nullptr, lock); },
         ": \r\n------>\r\n\r\n<------\r\n"},
        {"wide block",
         [&](auto path, auto lock) { KVBAppendLogBlockW(path, "Field", name.Get(), text.Get(), lock); },
         "Field: Ma\xc3\x9f\r\n------>\r\nline 1\r\n\xc3\xa9t\xc3\xa9\r\n<------\r\n"},
        {"null wide block",
         [](auto path, auto lock) { KVBAppendLogBlockW(path, "Field", nullptr, nullptr, lock); },
         "Field: \r\n------>\r\n\r\n<------\r\n"},
    };
    vlm::testing::TempHome home;
    std::mutex lock;
    for (const auto& c : cases) {
        const std::string path = home.Path() + "/trace.txt";
        fs::remove(path);
        c.write(path.c_str(), &lock);
        EXPECT_EQ(FileText(path), c.record) << c.what << ": creates the file";
        c.write(path.c_str(), nullptr);
        EXPECT_EQ(FileText(path), c.record + c.record) << c.what << ": appends";
    }
}

TEST(TraceFileTest, UnwritablePathsAreIgnored) {
    vlm::testing::TempHome home;
    const std::string folder = home.Path() + "/folder";
    fs::create_directory(folder);
    const std::string paths[] = {"", home.Path() + "/missing/trace.txt", folder};
    std::mutex lock;
    for (const auto& path : paths) {
        KVBAppendLogLine(path.c_str(), "text", &lock);
        KVBAppendLogBlock(path.c_str(), "c", "n", "t", &lock);
        EXPECT_FALSE(fs::exists(home.Path() + "/missing")) << path;
    }
    KVBAppendLogNumber(nullptr, "Count", 1, &lock);
    EXPECT_TRUE(lock.try_lock()) << "the lock is released after a failed open";
    lock.unlock();
}

// Line i of a writer, long enough that a torn write would show.
std::string Line(int writer, int i) {
    return std::to_string(writer) + ":" + std::to_string(i) + ":" +
           std::string(200, static_cast<char>('a' + writer));
}

void AppendLines(const std::string& path, int writer, std::mutex* lock) {
    for (int i = 0; i < 1000; ++i)
        KVBAppendLogLine(path.c_str(), Line(writer, i).c_str(), lock);
}

// Every line whole, in each writer's order, and none lost.
void ExpectWholeLines(const std::string& text, int writers) {
    std::map<int, int> next;
    std::size_t start = 0;
    int lines = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        const int writer = line[0] - '0';
        ASSERT_EQ(line, Line(writer, next[writer]++)) << "line " << lines;
        ++lines;
    }
    EXPECT_EQ(start, text.size()) << "the file ends with CR LF";
    EXPECT_EQ(lines, writers * 1000);
}

TEST(TraceFileTest, ThreadsSharingALockNeverInterleave) {
    vlm::testing::TempHome home;
    const std::string path = home.Path() + "/trace.txt";
    std::mutex lock;
    std::thread first(AppendLines, path, 1, &lock);
    std::thread second(AppendLines, path, 2, &lock);
    first.join();
    second.join();
    ExpectWholeLines(FileText(path), 2);
}

TEST(TraceFileTest, ProcessesWithTheirOwnLocksNeverInterleave) {
    vlm::testing::TempHome home;
    const std::string path = home.Path() + "/trace.txt";
    std::vector<pid_t> children;
    for (int writer = 1; writer <= 3; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::mutex own;
            AppendLines(path, writer, &own);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectWholeLines(FileText(path), 3);
}

class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
    ~CurrentDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

TEST(TraceFileTest, EnsureFileDirectoryCreatesTheMissingFolders) {
    const struct {
        const char* path;
        std::vector<const char*> folders; // relative to the home, created afterwards
        const char* absent;               // must not exist afterwards
    } cases[] = {
        {"logs/db/trace.txt", {"logs", "logs/db"}, "logs/db/trace.txt"},
        {"logs/db/", {"logs/db"}, nullptr},
        {"trace.txt", {}, "trace.txt"},
        {"a/../b/c/trace.txt", {"b/c"}, "a"},
        {"./d//e/trace.txt", {"d/e"}, nullptr},
        {"file/sub/trace.txt", {}, "file/sub"},
    };
    for (const auto& c : cases) {
        vlm::testing::TempHome home;
        std::ofstream(home.Path() + "/file") << "a file where a folder is asked for";
        CurrentDirectory cwd(home.Path());
        KVBEnsureFileDirectory(c.path);
        for (const char* folder : c.folders)
            EXPECT_TRUE(fs::is_directory(home.Path() + "/" + folder)) << c.path << ": " << folder;
        if (c.absent) {
            EXPECT_FALSE(fs::exists(home.Path() + "/" + c.absent)) << c.path;
        }
        EXPECT_TRUE(fs::is_regular_file(home.Path() + "/file")) << c.path;
    }
}

TEST(TraceFileTest, EnsureFileDirectoryLeavesExistingFoldersAlone) {
    vlm::testing::TempHome home;
    const std::string folder = home.Path() + "/logs";
    fs::create_directory(folder);
    std::ofstream(folder + "/trace.txt") << "kept";
    fs::permissions(folder, fs::perms::owner_all);
    const auto before = fs::last_write_time(folder);

    KVBEnsureFileDirectory((folder + "/trace.txt").c_str());
    KVBEnsureFileDirectory(nullptr);
    KVBEnsureFileDirectory("");

    EXPECT_EQ(fs::last_write_time(folder), before);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(FileText(folder + "/trace.txt"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
