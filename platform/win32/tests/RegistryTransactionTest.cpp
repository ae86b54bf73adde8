#include "platform/win32/RegistryTransaction.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace registry_transaction_test {

using namespace std::string_literals;

namespace {
constexpr LONG Code(DWORD code) {
    return static_cast<LONG>(code);
}

class RegistryTransactionTest : public ::testing::Test {
protected:
    std::string Hive(const char* file) const { return home_.Path() + "/registry/" + file; }

    std::string FileText(const char* file) const {
        std::ifstream in(Hive(file), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Inode and modification time: a replaced file differs in either.
    std::pair<ino_t, long> Identity(const char* file) const {
        struct stat st {};
        if (stat(Hive(file).c_str(), &st) != 0)
            return {0, 0};
        return {st.st_ino, st.st_mtim.tv_nsec};
    }

    std::vector<std::string> FolderFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home_.Path() + "/registry"))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    vlm::testing::TempHome home_;
};

LONG SetString(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    LONG r = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (r == Code(ERROR_SUCCESS))
        r = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return r;
}

// The text of a string value, or "(missing)".
std::string GetString(HKEY root, const std::string& path, const std::string& name) {
    char data[256];
    DWORD size = sizeof data;
    HKEY key = nullptr;
    LONG r = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
    if (r == Code(ERROR_SUCCESS))
        r = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(key);
    return r == Code(ERROR_SUCCESS) ? std::string(data) : "(missing)";
}

TEST_F(RegistryTransactionTest, ChangesAreSeenAtOnceAndEachHiveIsWrittenOnce) {
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Before", "", "kept"), Code(ERROR_SUCCESS));
    const std::string before = FileText("HKLM.reg");
    const auto identity = Identity("HKLM.reg");

    vlm::RegistryTransaction transaction;
    for (int i = 0; i < 50; ++i) {
        const std::string key = "Software\\Batch\\Key" + std::to_string(i);
        ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, key, "N", std::to_string(i)), Code(ERROR_SUCCESS));
        ASSERT_EQ(GetString(HKEY_LOCAL_MACHINE, key, "N"), std::to_string(i));
    }
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Batch\\Key7"), Code(ERROR_SUCCESS));
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Batch\\Key7", "N"), "(missing)");
    // The content types the MIME library seeds at registration, in the same way.
    const std::vector<vlm::RegistryString> types = {{".txt", "Content Type", "text/plain"}};
    ASSERT_EQ(vlm::SetMissingRegistryStrings(HKEY_CLASSES_ROOT, types), Code(ERROR_SUCCESS));
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, ".txt", "Content Type"), "text/plain");
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, "Software\\User", "", "mine"), Code(ERROR_SUCCESS));

    EXPECT_EQ(FileText("HKLM.reg"), before);
    EXPECT_EQ(Identity("HKLM.reg"), identity);
    EXPECT_FALSE(std::filesystem::exists(Hive("HKCU.reg")));

    ASSERT_EQ(transaction.Commit(), Code(ERROR_SUCCESS));
    EXPECT_NE(Identity("HKLM.reg"), identity);
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{".lock", "HKCU.reg", "HKLM.reg"}));
    vlm::ResetRegistryCache();
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Before", ""), "kept");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Batch\\Key49", "N"), "49");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Batch\\Key7", "N"), "(missing)");
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, ".txt", "Content Type"), "text/plain");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\User", ""), "mine");
    EXPECT_EQ(transaction.Commit(), Code(ERROR_SUCCESS)) << "a second commit does nothing";
}

TEST_F(RegistryTransactionTest, WithoutCommitTheFilesStayAsTheyWere) {
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Before", "", "kept"), Code(ERROR_SUCCESS));
    const std::string before = FileText("HKLM.reg");
    {
        vlm::RegistryTransaction transaction;
        ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Before", "", "changed"), Code(ERROR_SUCCESS));
        ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Half", "", "done"), Code(ERROR_SUCCESS));
        ASSERT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Half", "", "done"), Code(ERROR_SUCCESS));
    }
    EXPECT_EQ(FileText("HKLM.reg"), before);
    EXPECT_FALSE(std::filesystem::exists(Hive("HKCU.reg")));
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Before", ""), "kept");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Half", ""), "(missing)");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Half", ""), "(missing)");

    // Writing goes on as before once the transaction is over.
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\After", "", "written"), Code(ERROR_SUCCESS));
    EXPECT_NE(FileText("HKLM.reg").find("After"), std::string::npos);
}

TEST_F(RegistryTransactionTest, OnlyTheOutermostTransactionWrites) {
    vlm::RegistryTransaction outer;
    {
        vlm::RegistryTransaction inner;
        ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Inner", "", "1"), Code(ERROR_SUCCESS));
        EXPECT_EQ(inner.Commit(), Code(ERROR_SUCCESS));
    }
    {
        vlm::RegistryTransaction dropped; // joins the outer one, which decides
        ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Joined", "", "2"), Code(ERROR_SUCCESS));
    }
    EXPECT_FALSE(std::filesystem::exists(Hive("HKLM.reg")));
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Joined", ""), "2");
    ASSERT_EQ(outer.Commit(), Code(ERROR_SUCCESS));
    vlm::ResetRegistryCache();
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Inner", ""), "1");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Joined", ""), "2");
}

// What a change wrote before it failed is kept, as when each value was written on its own; a file
// that cannot be written makes the change's success a failure.
TEST_F(RegistryTransactionTest, ChangesWrittenAtOnceAreKeptWhateverTheyAnswerAndAFailedWriteIsNoSuccess) {
    const HRESULT failed = vlm::WriteRegistryChangesAtOnce(SELFREG_E_CLASS, [] {
        SetString(HKEY_LOCAL_MACHINE, "Software\\Half", "", "written");
        return E_FAIL;
    });
    EXPECT_EQ(failed, E_FAIL);
    vlm::ResetRegistryCache();
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Half", ""), "written");

    const HRESULT unwritten = vlm::WriteRegistryChangesAtOnce(SELFREG_E_CLASS, [this] {
        SetString(HKEY_LOCAL_MACHINE, "Software\\Lost", "", "1");
        // The hive's file is replaced by renaming onto it, which a folder with something in it refuses.
        std::filesystem::remove(Hive("HKLM.reg"));
        std::filesystem::create_directories(Hive("HKLM.reg") + "/taken");
        return S_OK;
    });
    EXPECT_EQ(unwritten, SELFREG_E_CLASS);
}

// Writers hold the folder's lock while their temporary file exists, so one found under the lock was
// left by a writer that died; files of other forms are not the registry's to remove.
TEST_F(RegistryTransactionTest, WritersRemoveTemporaryFilesLeftByDeadWriters) {
    const struct {
        const char* name;
        bool removed;
    } files[] = {
        {".HKLM.reg.a1B2c3", true},  {".HKCU.reg.zZ9_x-", true},   {".HKLM.reg.abc", false},
        {"HKLM.reg.abcdef", false},  {".HKLM.reg.abcdefg", false}, {"notes.txt", false},
        {".HKLM.regXabcdef", false},
    };
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "one change");
        std::filesystem::create_directories(home_.Path() + "/registry");
        for (const auto& file : files)
            std::ofstream(Hive(file.name)) << "left over";
        GetString(HKEY_LOCAL_MACHINE, "Software", "");
        for (const auto& file : files)
            EXPECT_TRUE(std::filesystem::exists(Hive(file.name))) << file.name << ": readers take no lock";

        std::optional<vlm::RegistryTransaction> transaction;
        if (inTransaction)
            transaction.emplace();
        ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Fresh", "", "x"), Code(ERROR_SUCCESS));
        for (const auto& file : files)
            EXPECT_EQ(std::filesystem::exists(Hive(file.name)), !file.removed) << file.name;
        if (transaction) {
            ASSERT_EQ(transaction->Commit(), Code(ERROR_SUCCESS));
        }
        for (const auto& file : files)
            std::filesystem::remove(Hive(file.name));
    }
}

// A writer in another process waits for the transaction instead of writing between its changes and
// having its change overwritten by the transaction's commit.
TEST_F(RegistryTransactionTest, AnotherProcessWritingMeanwhileLosesNothing) {
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "Before", "1"), Code(ERROR_SUCCESS));
    int started[2], looked[2];
    ASSERT_EQ(pipe(started), 0);
    ASSERT_EQ(pipe(looked), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(started[0]);
        close(looked[1]);
        vlm::RegistryTransaction transaction;
        bool ok = SetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "First", "child") == Code(ERROR_SUCCESS);
        (void)!write(started[1], "x", 1);
        char c;
        ok = ok && read(looked[0], &c, 1) == 1;
        usleep(300 * 1000); // room for the parent's write to come in the middle
        ok =
            ok && SetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "Second", "child") == Code(ERROR_SUCCESS);
        ok = ok && transaction.Commit() == Code(ERROR_SUCCESS);
        _exit(ok ? 0 : 1);
    }
    close(started[1]);
    close(looked[0]);
    char c;
    ASSERT_EQ(read(started[0], &c, 1), 1);
    close(started[0]);
    // The child commits only after this look.
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "First"), "(missing)")
        << "readers see the file as it was until the commit";
    ASSERT_EQ(write(looked[1], "x", 1), 1);
    close(looked[1]);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "Parent", "parent"), Code(ERROR_SUCCESS));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    vlm::ResetRegistryCache();
    for (const auto& [name, text] : {std::pair{"Before", "1"}, std::pair{"First", "child"},
                                     std::pair{"Second", "child"}, std::pair{"Parent", "parent"}})
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Shared", name), text) << name;
}
} // namespace

} // namespace registry_transaction_test
