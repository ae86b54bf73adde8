/*
 * Takes and gives back the two locks on a mailbox, the dotlock first and the fcntl lock second.
 * One deadline, set when Take starts, covers the waits for both. While they are held, the process
 * must not close any descriptor of the mailbox, since POSIX then drops its fcntl lock.
 */
#include "connectors/stores/MailboxDotLock.h"

#include "connectors/stores/LockFileOwner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

int LockRange(int fd, short type) {
    // Start and length stay 0, which locks the whole file however far it grows.
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &range) == 0 ? 0 : errno;
}

bool Busy(int error) {
    return error == EEXIST || error == EAGAIN || error == EACCES;
}

} // namespace

int KVBMailboxDotLock::TakeDotLock(int mailboxFd) {
    for (;;) {
        dotFd_ = KVBCreateLockFile(dotPath_);
        if (dotFd_ >= 0)
            return 0;
        int error = errno;
        bool wait = error == EWOULDBLOCK;
        if (error == EEXIST) {
            const KVBStaleLock found = KVBRemoveStaleLock(dotPath_, &error, mailboxFd);
            if (found == KVBStaleLock::Failed)
                return error;
            removedStale_ = removedStale_ || found == KVBStaleLock::Removed;
            wait = found == KVBStaleLock::Live;
        } else if (!wait) {
            return error;
        }
        // Checked after a stale dotlock was removed too, so a path that keeps being taken cannot
        // hold the loop past the deadline.
        if (std::chrono::steady_clock::now() >= deadline_)
            return EWOULDBLOCK;
        if (wait)
            std::this_thread::sleep_for(kRetryStep);
    }
}

int KVBMailboxDotLock::Take(const std::string& mailbox, int fd, Kind kind, std::string* failedPath) {
    Release();
    removedStale_ = false;
    deadline_ = std::chrono::steady_clock::now() + patience_;
    dotPath_ = mailbox + ".lock";
    if (int error = TakeDotLock(fd)) {
        *failedPath = dotPath_;
        return error;
    }
    for (;;) {
        int error = LockRange(fd, kind == Kind::Write ? F_WRLCK : F_RDLCK);
        if (error == 0) {
            fd_ = fd;
            return 0;
        }
        // Only the dotlock is held here, as fd_ is still -1, and Release gives it back.
        if (!Busy(error) || std::chrono::steady_clock::now() >= deadline_) {
            Release();
            *failedPath = mailbox;
            return Busy(error) ? EWOULDBLOCK : error;
        }
        std::this_thread::sleep_for(kRetryStep);
    }
}

void KVBMailboxDotLock::Release() {
    if (fd_ >= 0)
        LockRange(fd_, F_UNLCK);
    fd_ = -1;
    if (dotFd_ >= 0)
        KVBReleaseLockFile(dotPath_, dotFd_);
    dotFd_ = -1;
}
