#include "connectors/stores/LockFileOwner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

namespace {

// A new lock file is briefly under another session's flock() while that session judges it; so many
// tries, this far apart, outlast that.
constexpr int kSettleTries = 20;
constexpr std::chrono::milliseconds kSettleStep{5};
// The longest owner text read: a process id and its line end.
constexpr std::size_t kOwnerTextMax = 32;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process id the lock file names, 0 when it names none.
pid_t OwnerOf(int fd) {
    char text[kOwnerTextMax];
    const ssize_t got = pread(fd, text, sizeof text, 0);
    long long owner = 0;
    ssize_t i = 0;
    while (i < got && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    for (; i < got && text[i] >= '0' && text[i] <= '9' && owner <= INT32_MAX; ++i)
        owner = owner * 10 + (text[i] - '0');
    return owner > 0 && owner <= INT32_MAX ? static_cast<pid_t>(owner) : 0;
}

bool Stale(int fd, const struct stat& info) {
    const pid_t owner = OwnerOf(fd);
    if (owner > 0)
        return owner == getpid() || (kill(owner, 0) != 0 && errno == ESRCH);
    return std::time(nullptr) - info.st_mtime > kKVBOwnerlessLockAge.count();
}

// Whether a process other than this one holds an fcntl lock on the file; a failed probe counts as held.
bool FcntlHeldByOther(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

bool FlockSettled(int fd) {
    for (int i = 0; i < kSettleTries; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        std::this_thread::sleep_for(kSettleStep);
    }
    return false;
}

} // namespace

int KVBCreateLockFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    int error = EWOULDBLOCK;
    if (FlockSettled(fd)) {
        const std::string owner = std::to_string(getpid()) + "\n";
        const ssize_t put = pwrite(fd, owner.data(), owner.size(), 0);
        if (put == static_cast<ssize_t>(owner.size()))
            return fd;
        error = put < 0 ? errno : ENOSPC;
    }
    // Nobody else takes a file this young for theirs: it is ours to remove.
    unlink(path.c_str());
    close(fd);
    errno = error;
    return -1;
}

KVBStaleLock KVBRemoveStaleLock(const std::string& path, int* error, int guardedFd) {
    // Read access is enough for flock() and the owner: a lock file this user may not write is judged too.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? KVBStaleLock::Gone : KVBStaleLock::Live;
    KVBStaleLock result = KVBStaleLock::Live;
    struct stat held {
    }, named{};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || !SameFile(held, named))
            result = KVBStaleLock::Gone;
        else if (!S_ISREG(held.st_mode) || !Stale(fd, held) ||
                 (guardedFd >= 0 && FcntlHeldByOther(guardedFd)))
            result = KVBStaleLock::Live;
        else if (unlink(path.c_str()) == 0)
            result = KVBStaleLock::Removed;
        else {
            *error = errno;
            result = KVBStaleLock::Failed;
        }
    }
    close(fd);
    return result;
}

void KVBReleaseLockFile(const std::string& path, int fd) {
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && SameFile(held, named))
        unlink(path.c_str());
    close(fd);
}
