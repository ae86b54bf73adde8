// The stores' lock file: where it lies, who is kept out, and a lock file left by a dead broker.
#include "accounts/AccountFlags.h"
#include "connectors/stores/LockFileOwner.h"
#include "connectors/tests/StoreTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

namespace {

// The lock's tests under their own name.
class StoreLockTest : public store_test::StoreTest {};
using store_test::WriteFile;

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The setting counts when the account's flags hold the bit passed as customFlag and its value is
// not empty; otherwise the path falls back to vlmlock.lck in the folder. A relative name such as
// "box.lck" is put under the folder, giving "/spool/box.lck", while "/locks/box.lck" stands as it
// is.
TEST_F(StoreLockTest, LockPathFollowsTheCustomLockFlagOfEachKind) {
    const struct {
        const CLSID* kind;
        LONG flags;
        LONG customFlag;
        const char* customLock; // null: the setting is missing
        std::string expected;
    } kCases[] = {
        {&CLSID_KVBRFC822Account, 0, kKVBRfc822CustomLock, nullptr, "/spool/vlmlock.lck"},
        {&CLSID_KVBRFC822Account, 0, kKVBRfc822CustomLock, "box.lck", "/spool/vlmlock.lck"},
        {&CLSID_KVBRFC822Account, kKVBRfc822CustomLock, kKVBRfc822CustomLock, "box.lck", "/spool/box.lck"},
        {&CLSID_KVBRFC822Account, kKVBRfc822CustomLock, kKVBRfc822CustomLock, "/locks/box.lck",
         "/locks/box.lck"},
        {&CLSID_KVBRFC822Account, kKVBRfc822CustomLock, kKVBRfc822CustomLock, "", "/spool/vlmlock.lck"},
        {&CLSID_KVBRFC822Account, kKVBRfc822CustomLock, kKVBRfc822CustomLock, nullptr, "/spool/vlmlock.lck"},
        // The Unix kind's flag is another bit: the RFC 822 bit there means nothing.
        {&CLSID_KVBUnixAccount, kKVBRfc822CustomLock, kKVBUnixCustomLock, "box.lck", "/spool/vlmlock.lck"},
        {&CLSID_KVBUnixAccount, kKVBUnixCustomLock, kKVBUnixCustomLock, "box.lck", "/spool/box.lck"},
    };
    for (const auto& step : kCases) {
        // A null customLock leaves the setting out of the account, which is a different input from
        // one present but empty; both must end at the default name.
        ComPtr<IKVBUser> account = step.customLock
                                       ? Account(*step.kind, step.flags, {{"CustomLock", step.customLock}})
                                       : Account(*step.kind, step.flags, {});
        // The folder is tried with and without its closing slash, and the joined path must have
        // exactly one slash either way.
        for (std::string_view folder : {"/spool", "/spool/"})
            EXPECT_EQ(CKVBStoreLock::PathFor(account.Get(), step.customFlag, folder), step.expected)
                << step.flags << " " << (step.customLock ? step.customLock : "(missing)") << " " << folder;
    }
}

// Both locks belong to one process, so the process id in the file cannot tell the second session
// from the first; the refusal has to come from the lock the first still holds.
TEST_F(StoreLockTest, SecondSessionIsRefusedSilentlyUntilTheFirstGivesTheStoreBack) {
    const std::string path = folder + "/vlmlock.lck";
    CKVBStoreLock first, second;
    ASSERT_EQ(first.Take(path, "", "Can't lock file: ", Log()), S_OK);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(second.Take(path, "", "Can't lock file: ", Log()), E_FAIL);
    EXPECT_FALSE(second.Held());
    // The streamed front() is evaluated only if the assertion fails, when the vector has an
    // element, so it never touches an empty one.
    EXPECT_TRUE(logged.empty()) << logged.front();

    first.Release();
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(second.Take(path, "", "Can't lock file: ", Log()), S_OK);
    second.Release();
    // A repeated Release on a lock already given back must do no harm.
    second.Release();
    EXPECT_FALSE(Exists(path));
}

TEST_F(StoreLockTest, LockFileOfAKilledBrokerIsTakenOverAndOneHeldByALiveProcessIsNot) {
    const std::string path = folder + "/vlmlock.lck";
    // The child sends its result over ready once it has tried the lock, then blocks on finish, so
    // the parent's first attempt falls while the child is alive and holding it.
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        CKVBStoreLock lock;
        // The result travels as a byte because a failed assertion in the child would be recorded
        // in its own copy of the test program, where the parent does not see it.
        char c = lock.Take(path, "", "Can't lock file: ", [](LONG, std::string_view) {}) == S_OK ? '1' : '0';
        (void)!write(ready[1], &c, 1);
        (void)!read(finish[0], &c, 1);
        // SIGKILL runs no destructors, so the lock file stays on disk while the kernel drops
        // whatever lock the process had on it.
        raise(SIGKILL);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');

    CKVBStoreLock lock;
    EXPECT_EQ(lock.Take(path, "", "Can't lock file: ", Log()), E_FAIL);
    EXPECT_TRUE(logged.empty());

    ASSERT_EQ(write(finish[1], &c, 1), 1);
    int status = 0;
    // The child must be reaped before the next attempt: until then its process id still exists and
    // its descriptors may still be open.
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(Exists(path));

    ASSERT_EQ(lock.Take(path, "", "Can't lock file: ", Log()), S_OK);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "0 Removed the stale lock file " + path + " of a session that ended without it");
    // The takeover leaves a file naming this process, not the dead one, and the lock is a full
    // one: the next attempt by another object is refused.
    EXPECT_EQ(store_test::ReadFile(path), std::to_string(getpid()) + "\n");
    CKVBStoreLock other;
    EXPECT_EQ(other.Take(path, "", "Can't lock file: ", Log()), E_FAIL);
    lock.Release();
    EXPECT_FALSE(Exists(path));
    for (int fd : {ready[0], ready[1], finish[0], finish[1]})
        close(fd);
}

// A lock file at the lock path that this broker did not make is honoured while its holder may still
// run, flock() or not; only a stale one is removed.
TEST_F(StoreLockTest, ForeignLockFileIsHonouredUntilItIsStale) {
    const std::string path = folder + "/vlmlock.lck";
    const pid_t live = fork();
    if (live == 0) {
        pause();
        _exit(0);
    }
    // Once waitpid has reaped this child its id names no process; left as a zombie, it would still
    // count as existing.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    // A file naming another running process is honoured at any age, even a day (86400 s). One
    // without a process id is judged by age and falls one second past kKVBOwnerlessLockAge. One
    // naming an ended process, or this process with no lock held on it, is stale at once.
    const struct {
        const char* what;
        std::string content;
        int ageSeconds;
        bool taken;
    } kCases[] = {
        {"empty, fresh", "", 0, false},
        {"live process", std::to_string(live) + "\n", 0, false},
        {"live process, old", std::to_string(live) + "\n", 86400, false},
        {"no process id, fresh", "locked\n", 0, false},
        {"empty, older than the limit", "", static_cast<int>(kKVBOwnerlessLockAge.count()) + 1, true},
        {"process that ended", std::to_string(gone) + "\n", 0, true},
        {"this process, under no flock()", std::to_string(getpid()) + "\n", 0, true},
    };
    for (const auto& step : kCases) {
        logged.clear();
        WriteFile(path, step.content);
        // The times are set after the write, since writing gives the file a fresh modification
        // time.
        if (step.ageSeconds > 0) {
            // From the clock the age is judged by: time() may be a tick behind CLOCK_REALTIME, across a
            // second's boundary.
            struct timespec times[2];
            times[0].tv_sec = std::time(nullptr) - step.ageSeconds;
            times[0].tv_nsec = 0;
            times[1] = times[0];
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        CKVBStoreLock lock;
        EXPECT_EQ(lock.Take(path, "", "Can't lock file: ", Log()), step.taken ? S_OK : E_FAIL) << step.what;
        EXPECT_EQ(logged.size(), step.taken ? 1u : 0u) << step.what;
        // After a refusal this Release must leave the foreign file alone, with its content
        // unchanged; after a takeover it removes the file.
        lock.Release();
        EXPECT_EQ(Exists(path), !step.taken) << step.what;
        if (!step.taken) {
            EXPECT_EQ(store_test::ReadFile(path), step.content) << step.what;
        }
    }
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
}

TEST_F(StoreLockTest, OtherProgramsLockFilesKeepTheStoreAway) {
    std::filesystem::create_directories(folder + "/mail");
    // Entries are separated by CR LF or a bare LF, and the blank lines between them must not count
    // as patterns. The second entry holds a wildcard.
    const std::string lockFiles = folder + "/mail/in.lock\r\n\r\n\n" + folder + "/mail/*.lk";
    // The star also matches nothing, so ".lk" refuses the store, but a pattern must cover the
    // whole name: "box.lkx" and "in.lock.old" do not.
    const struct {
        const char* present; // a file in mail/, or null
        bool refused;
    } kCases[] = {
        {nullptr, false},   {"in.lock", true},   {"box.lk", true},       {".lk", true},
        {"box.lkx", false}, {"in.locks", false}, {"in.lock.old", false},
    };
    for (const auto& step : kCases) {
        std::filesystem::remove_all(folder + "/mail");
        std::filesystem::create_directories(folder + "/mail");
        if (step.present)
            WriteFile(folder + "/mail/" + step.present, "");
        // There is no Release here: the lock ends with the loop body, and since the second case
        // expects no vlmlock.lck after the first one took it, the destructor has to remove the
        // file.
        CKVBStoreLock lock;
        EXPECT_EQ(lock.Take(folder + "/vlmlock.lck", lockFiles, "Can't lock file: ", Log()),
                  step.refused ? E_FAIL : S_OK)
            << (step.present ? step.present : "(none)");
        EXPECT_EQ(Exists(folder + "/vlmlock.lck"), !step.refused);
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(StoreLockTest, WildcardsMatchInTheLastPartOfAPath) {
    WriteFile(folder + "/msg1.eml", "");
    const struct {
        std::string pattern;
        bool found;
    } kCases[] = {
        {folder + "/msg1.eml", true}, {folder + "/msg?.eml", true},   {folder + "/*.eml", true},
        {folder + "/m*1*", true},     {folder + "/*", true},          {folder + "/msg??.eml", false},
        {folder + "/*.EML", false},   {folder + "/msg1.eml?", false}, {folder + "/none/*", false},
        {folder + "/", false},
    };
    for (const auto& step : kCases)
        EXPECT_EQ(KVBFileMatchExists(step.pattern), step.found) << step.pattern;
}

TEST_F(StoreLockTest, LockFileThatCannotBeCreatedIsReported) {
    CKVBStoreLock lock;
    // The folder "missing" is not created, so making the lock file fails with ENOENT.
    const std::string path = folder + "/missing/vlmlock.lck";
    EXPECT_EQ(lock.Take(path, "", "Can't lock file: ", Log()), E_FAIL);
    EXPECT_FALSE(lock.Held());
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(logged.size(), 1u);
    // Two spaces precede the path because the prefix passed to Take already ends in one and the
    // message adds another.
    EXPECT_EQ(logged[0], "2 Current directory: " + std::string(cwd) + "\nCan't lock file:  " + path +
                             "\nError code: " + std::to_string(ENOENT));
}

} // namespace
