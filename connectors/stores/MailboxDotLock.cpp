#include "connectors/stores/MailboxDotLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

int LockRange(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &range) == 0 ? 0 : errno;
}

bool Busy(int error) {
    return error == EEXIST || error == EAGAIN || error == EACCES;
}

} // namespace

int KVBMailboxDotLock::Take(const std::string& mailbox, int fd, Kind kind, std::string* failedPath) {
    Release();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    dotPath_ = mailbox + ".lock";
    for (;;) {
        int dot = open(dotPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        int error = dot >= 0 ? 0 : errno;
        if (dot >= 0) {
            close(dot);
            dotHeld_ = true;
            break;
        }
        if (error != EEXIST || std::chrono::steady_clock::now() >= deadline) {
            *failedPath = dotPath_;
            return error == EEXIST ? EWOULDBLOCK : error;
        }
        std::this_thread::sleep_for(kRetryStep);
    }
    for (;;) {
        int error = LockRange(fd, kind == Kind::Write ? F_WRLCK : F_RDLCK);
        if (error == 0) {
            fd_ = fd;
            return 0;
        }
        if (!Busy(error) || std::chrono::steady_clock::now() >= deadline) {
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
    if (dotHeld_)
        unlink(dotPath_.c_str());
    dotHeld_ = false;
}
