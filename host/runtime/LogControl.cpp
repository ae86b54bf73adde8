#include "host/runtime/LogControl.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct vlm::LogControl::Mapped {
    std::uint32_t magic;
    std::uint32_t layout;
    pthread_mutex_t mutex;
    State state;
};

namespace log_control {
namespace {

constexpr std::uint32_t kControlMagic = 0x564C4743; // "VLGC"
// Raised whenever Mapped changes, so that a file of an older layout is made anew.
constexpr std::uint32_t kControlLayout = 1;

bool InitializeControl(vlm::LogControl::Mapped& control) {
    pthread_mutexattr_t attributes;
    int error = pthread_mutexattr_init(&attributes);
    if (error == 0) {
        error = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        if (error == 0)
            error = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        if (error == 0)
            error = pthread_mutex_init(&control.mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    if (error != 0) {
        errno = error;
        return false;
    }
    control.state = vlm::LogControl::State{};
    control.layout = kControlLayout;
    control.magic = kControlMagic;
    return true;
}

} // namespace
} // namespace log_control

namespace vlm {

bool LogControl::Open(const std::string& logPath) {
    Close();
    const std::string path = logPath + ".lock";
    // No link is followed: the file is cut to size when it is not the control.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // flock orders only the making of the file; once made, the mutex inside orders the writers.
    bool ok = true;
    while (ok && ::flock(fd, LOCK_EX) != 0)
        ok = errno == EINTR;
    struct stat file {};
    if (ok && ::fstat(fd, &file) != 0)
        ok = false;
    if (ok && !S_ISREG(file.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    if (ok && file.st_size != static_cast<off_t>(sizeof(Mapped)))
        ok = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, sizeof(Mapped)) == 0;
    void* memory =
        ok ? ::mmap(nullptr, sizeof(Mapped), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    auto* control = static_cast<Mapped*>(memory);
    ok = memory != MAP_FAILED;
    if (ok &&
        (control->magic != log_control::kControlMagic || control->layout != log_control::kControlLayout) &&
        !log_control::InitializeControl(*control)) {
        ok = false;
        ::munmap(memory, sizeof(Mapped));
    }
    const int error = errno;
    // The mapping keeps the open file, and so its flock, alive past the close.
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (!ok) {
        errno = error;
        return false;
    }
    mapped_ = control;
    path_ = path;
    device_ = file.st_dev;
    inode_ = file.st_ino;
    return true;
}

void LogControl::Close() {
    if (mapped_)
        ::munmap(mapped_, sizeof(Mapped));
    mapped_ = nullptr;
}

bool LogControl::Replaced() const {
    struct stat named {};
    return ::stat(path_.c_str(), &named) != 0 || named.st_dev != device_ || named.st_ino != inode_ ||
           named.st_size != static_cast<off_t>(sizeof(Mapped));
}

LogControl::Locked LogControl::Lock() {
    const int error = pthread_mutex_lock(&mapped_->mutex);
    if (error == 0)
        return Locked::kClean;
    if (error == EOWNERDEAD) {
        pthread_mutex_consistent(&mapped_->mutex);
        return Locked::kOwnerDied;
    }
    errno = error;
    return Locked::kFailed;
}

void LogControl::Unlock() {
    pthread_mutex_unlock(&mapped_->mutex);
}

LogControl::State& LogControl::Shared() {
    return mapped_->state;
}

} // namespace vlm
