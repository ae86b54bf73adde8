// The mailbox stores' locks and rewrite against what a killed session leaves behind and what other
// programs do meanwhile: stale dotlocks and temporary files, live foreign locks, mail appended
// without a lock while the copy is written out.
#include "connectors/stores/LockFileOwner.h"
#include "connectors/stores/MailboxDotLock.h"
#include "connectors/stores/MailboxListing.h"
#include "connectors/stores/MailboxRewrite.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, std::string_view text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path, std::ios::binary | mode)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The id of a process that has ended.
pid_t DeadProcess() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Sets the file's times to seconds ago.
void Age(const std::string& path, int seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class MailboxLockRewriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vlm-mailbox-lock-XXXXXX";
        folder = mkdtemp(pattern);
        mailbox = folder + "/inbox";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;
    std::string mailbox;
};

// A lock file is honoured while its holder may still run, and removed once it is gone: liblockfile's
// rule, so a session killed while it held the lock blocks no later one.
TEST_F(MailboxLockRewriteTest, DotlockOfALiveHolderIsWaitedForAndOneLeftBehindIsRemoved) {
    const pid_t live = fork();
    if (live == 0) {
        pause();
        _exit(0);
    }
    const struct {
        const char* what;
        std::string content;
        int ageSeconds;
        bool taken;
    } kCases[] = {
        {"process id of a live process", std::to_string(live) + "\n", 0, false},
        {"live process id, old file", std::to_string(live) + "\n", 3600, false},
        {"no process id, fresh", "", 0, false},
        {"process id 0, fresh", "0\n", 0, false},
        {"no process id, older than the limit", "", static_cast<int>(kKVBOwnerlessLockAge.count()) + 60,
         true},
        {"process that ended", std::to_string(DeadProcess()) + "\n", 0, true},
        {"this process's id, under no flock()", " " + std::to_string(getpid()), 0, true},
    };
    WriteAll(mailbox, "From a Mon Jan  5 10:20:30 2004\n\nbody\n");
    const int fd = open(mailbox.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    for (const auto& step : kCases) {
        WriteAll(mailbox + ".lock", step.content);
        if (step.ageSeconds > 0)
            Age(mailbox + ".lock", step.ageSeconds);
        // A stale lock is removed at once, far within a patience that no loaded machine's delay reaches.
        const std::chrono::milliseconds patience(step.taken ? 2000 : 120);
        KVBMailboxDotLock lock(patience);
        std::string failed;
        const auto start = std::chrono::steady_clock::now();
        const int error = lock.Take(mailbox, fd, KVBMailboxDotLock::Kind::Write, &failed);
        EXPECT_EQ(error == 0, step.taken) << step.what;
        EXPECT_EQ(lock.RemovedStale(), step.taken) << step.what;
        if (step.taken) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, patience) << step.what;
            EXPECT_EQ(ReadAll(mailbox + ".lock"), std::to_string(getpid()) + "\n") << step.what;
            lock.Release();
            EXPECT_FALSE(std::filesystem::exists(mailbox + ".lock")) << step.what;
        } else {
            EXPECT_EQ(error, EWOULDBLOCK) << step.what;
            EXPECT_EQ(failed, mailbox + ".lock") << step.what;
            EXPECT_EQ(ReadAll(mailbox + ".lock"), step.content) << step.what;
        }
    }
    close(fd);
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
}

// Python's mailbox takes the mailbox's fcntl lock and a dotlock naming no process. However old that
// dotlock, it stays while the holder runs; once the holder is gone it is removed.
TEST_F(MailboxLockRewriteTest, OwnerlessDotlockStaysWhileAnotherProcessHoldsTheFcntlLock) {
    WriteAll(mailbox, "From a Mon Jan  5 10:20:30 2004\n\nbody\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execlp("python3", "python3", "-c",
               "import mailbox, sys, time\n"
               "box = mailbox.mbox(sys.argv[1])\n"
               "box.lock()\n"
               "print('locked', flush=True)\n"
               "time.sleep(120)\n",
               mailbox.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    for (char c = 0; c != '\n' && read(out[0], &c, 1) == 1;)
        line += c;
    ASSERT_EQ(line, "locked\n");
    const std::string dotlock = mailbox + ".lock";
    EXPECT_EQ(ReadAll(dotlock), "");
    Age(dotlock, static_cast<int>(kKVBOwnerlessLockAge.count()) + 60);

    const int fd = open(mailbox.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::string failed;
    {
        KVBMailboxDotLock lock(std::chrono::milliseconds(120));
        EXPECT_EQ(lock.Take(mailbox, fd, KVBMailboxDotLock::Kind::Write, &failed), EWOULDBLOCK);
        EXPECT_FALSE(lock.RemovedStale());
        EXPECT_EQ(failed, dotlock);
        EXPECT_TRUE(std::filesystem::exists(dotlock));
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(out[0]);
    KVBMailboxDotLock lock(std::chrono::milliseconds(120));
    EXPECT_EQ(lock.Take(mailbox, fd, KVBMailboxDotLock::Kind::Write, &failed), 0);
    EXPECT_TRUE(lock.RemovedStale());
    lock.Release();
    close(fd);
}

// Two sessions of one process: the second waits for the first's dotlock, which names this process.
TEST_F(MailboxLockRewriteTest, DotlockOfASessionOfThisProcessIsHonoured) {
    WriteAll(mailbox, "");
    const int fd = open(mailbox.c_str(), O_RDWR);
    const int other = open(mailbox.c_str(), O_RDONLY);
    KVBMailboxDotLock first, second(std::chrono::milliseconds(60));
    std::string failed;
    ASSERT_EQ(first.Take(mailbox, fd, KVBMailboxDotLock::Kind::Read, &failed), 0);
    EXPECT_EQ(second.Take(mailbox, other, KVBMailboxDotLock::Kind::Read, &failed), EWOULDBLOCK);
    first.Release();
    EXPECT_EQ(second.Take(mailbox, other, KVBMailboxDotLock::Kind::Read, &failed), 0);
    EXPECT_FALSE(second.RemovedStale());
    second.Release();
    close(fd);
    close(other);
}

struct Listed {
    KVBBrokerMessageArray messages;
    KVBMailboxListing listing;
};

Listed ListOf(const std::string& path) {
    Listed listed;
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> buffer;
    KVBMailboxChunkReader reader(fd, 4096, buffer);
    EXPECT_EQ(
        KVBListMailbox(reader, KVBMailboxFormat{4096, false, "VLM105:"}, listed.messages, listed.listing), 0);
    close(fd);
    return listed;
}

const std::string kFirst = "From a@x Mon Jan  5 10:20:30 2004\nSubject: one\n\nfirst\n\n";
const std::string kSecond = "From b@x Mon Jan  5 10:20:31 2004\nSubject: two\n\nsecond\n\n";
const std::string kLate = "From c@x Mon Jan  5 10:20:32 2004\nSubject: late\n\nappended without a lock\n\n";

// Mail appended without the locks while the copy is written out is carried into the new mailbox.
TEST_F(MailboxLockRewriteTest, MailAppendedBeforeTheRenameIsKept) {
    WriteAll(mailbox, kFirst + kSecond);
    Listed listed = ListOf(mailbox);
    ASSERT_EQ(listed.messages.Count(), 2);
    listed.messages[0].Deleted = 1;
    int appends = 0;
    const KVBMailboxRewriteError error = KVBRewriteMailbox(mailbox, listed.messages, listed.listing, [&] {
        if (appends++ == 0)
            WriteAll(mailbox, kLate, std::ios::app);
    });
    EXPECT_EQ(error.code, 0) << error.message;
    EXPECT_EQ(ReadAll(mailbox), kSecond + kLate);
    EXPECT_FALSE(std::filesystem::exists(mailbox + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(mailbox + ".lock"));
}

// What a session killed in the middle of a rewrite leaves (the dotlock naming it, a partial copy)
// is removed by the next rewrite, which then succeeds; the mailbox was never touched.
TEST_F(MailboxLockRewriteTest, LeftOversOfAKilledRewriteAreRemovedAndTheRewriteSucceeds) {
    WriteAll(mailbox, kFirst + kSecond);
    WriteAll(mailbox + ".lock", std::to_string(DeadProcess()) + "\n");
    WriteAll(mailbox + ".tmp", kSecond.substr(0, 20));
    Listed listed = ListOf(mailbox);
    listed.messages[1].Deleted = 1;
    const KVBMailboxRewriteError error = KVBRewriteMailbox(mailbox, listed.messages, listed.listing);
    EXPECT_EQ(error.code, 0) << error.message;
    EXPECT_EQ(error.removed, (std::vector<std::string>{mailbox + ".lock", mailbox + ".tmp"}));
    EXPECT_EQ(ReadAll(mailbox), kFirst);
    EXPECT_FALSE(std::filesystem::exists(mailbox + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(mailbox + ".lock"));
}

// A temporary file that is no plain file of this user is not the rewrite's: it stays, and nothing
// is deleted.
TEST_F(MailboxLockRewriteTest, ForeignTemporaryFileIsLeftAlone) {
    WriteAll(mailbox, kFirst + kSecond);
    WriteAll(folder + "/elsewhere", "someone's\n");
    std::filesystem::create_symlink(folder + "/elsewhere", mailbox + ".tmp");
    Listed listed = ListOf(mailbox);
    listed.messages[0].Deleted = 1;
    const KVBMailboxRewriteError error = KVBRewriteMailbox(mailbox, listed.messages, listed.listing);
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_TRUE(error.removed.empty());
    EXPECT_EQ(ReadAll(mailbox), kFirst + kSecond);
    EXPECT_TRUE(std::filesystem::is_symlink(mailbox + ".tmp"));
    EXPECT_EQ(ReadAll(folder + "/elsewhere"), "someone's\n");
}

} // namespace
