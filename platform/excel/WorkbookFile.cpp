#include "platform/excel/WorkbookFile.h"

#include "platform/com/ComError.h"
#include "platform/excel/Limits.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

namespace vlm::excel {
namespace {

// A second velmora process appending to the same workbook usually holds it for one save.
constexpr int kDefaultLockWaitMilliseconds = 5000;
constexpr auto kLockPollInterval = std::chrono::milliseconds(20);
// As the kernel's own bound on a chain of links.
constexpr int kMaxLinkHops = 40;

std::atomic<int> lockWaitMilliseconds{kDefaultLockWaitMilliseconds};

[[noreturn]] void Fail(const std::string& text) {
    throw ComError(E_FAIL, std::string_view(text));
}

std::string Reason(int error) {
    return std::strerror(error);
}

// The file a chain of symbolic links ends at (the path itself when it is no link).
std::string FinalTarget(const std::string& path) {
    std::filesystem::path current(path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error)))
            return current.string();
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error)
            Fail("Cannot save " + path + ": " + error.message() + ".");
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    Fail("Cannot save " + path + ": " + Reason(ELOOP) + ".");
}

std::string TemporaryName(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = kLetters[random() % (sizeof kLetters - 1)];
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    return (folder / ("." + target.filename().string() + "." + suffix)).string();
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

mode_t ModeFor(const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0)
        return info.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes bytes as a new file named beside target and returns that name. An unnamed file (O_TMPFILE) is
// given its name only once it is whole, so a process killed while writing leaves nothing behind.
std::string WriteBeside(const std::string& target, const std::string& bytes) {
    const std::filesystem::path targetPath(target);
    const std::string folder = targetPath.has_parent_path() ? targetPath.parent_path().string() : ".";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = fd >= 0;
    std::string name;
    if (!unnamed) {
        name = TemporaryName(targetPath);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            Fail("Cannot save " + target + ": " + Reason(errno) + ".");
    }
    bool ok = WriteAll(fd, bytes) && fchmod(fd, ModeFor(target)) == 0 && fsync(fd) == 0;
    int problem = errno;
    if (ok && unnamed) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 16; ++attempt) {
            name = TemporaryName(targetPath);
            ok = ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (ok || errno != EEXIST)
                break;
        }
        problem = errno;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        if (!name.empty())
            ::unlink(name.c_str());
        Fail("Cannot save " + target + ": " + Reason(problem) + ".");
    }
    return name;
}

// Whether the existing file at target may be replaced: a rename would replace a read-only file as
// readily as any other, so its mode is asked first. A file whose mode lets nobody write it is read-only
// for every user, root too, whom access() always lets write; the system's answer decides the rest.
int WriteRefusal(const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0)
        return 0;
    if ((info.st_mode & 0222) == 0)
        return EACCES;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

} // namespace

void WorkbookFile::SetLockWaitMilliseconds(int milliseconds) {
    lockWaitMilliseconds = milliseconds;
}

WorkbookFile::WorkbookFile(std::string path) : path_(std::move(path)) {}

WorkbookFile::~WorkbookFile() {
    Release();
}

std::unique_ptr<WorkbookFile> WorkbookFile::Open(const std::string& path, std::string& bytes) {
    auto file = std::make_unique<WorkbookFile>(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMilliseconds);
    struct stat info {};
    // A holder's save renames a new file over the one locked here: the lock counts only while the path
    // still names the file it was taken on.
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            Fail("Cannot open " + path + ": " + Reason(errno) + ".");
        file->Hold(fd);
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            Fail("Cannot open " + path + ": not a file.");
        if (static_cast<uint64_t>(info.st_size) > kMaxWorkbookFileBytes)
            Fail("The file " + path + " is too large for a workbook.");
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named {};
            if (::stat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
                named.st_ino == info.st_ino)
                break;
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            Fail("Cannot lock " + path + ": " + Reason(errno) + ".");
        }
        if (std::chrono::steady_clock::now() >= deadline)
            Fail("The workbook " + path + " is held open by another process.");
        std::this_thread::sleep_for(kLockPollInterval);
    }
    bytes.clear();
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file->fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail("Cannot read " + path + ": " + Reason(errno) + ".");
        if (got == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxWorkbookFileBytes)
            Fail("The file " + path + " is too large for a workbook.");
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    if (fstat(file->fd_, &info) != 0)
        Fail("Cannot read " + path + ": " + Reason(errno) + ".");
    file->identity_ = IdentityOf(info);
    file->known_ = true;
    return file;
}

bool WorkbookFile::ChangedOnDisk() const {
    struct stat info {};
    return known_ && ::stat(FinalTarget(path_).c_str(), &info) == 0 && !(IdentityOf(info) == identity_);
}

bool WorkbookFile::Replace(const std::string& bytes) {
    const std::string target = FinalTarget(path_);
    if (ChangedOnDisk())
        return false;
    if (const int refusal = WriteRefusal(target))
        Fail("Cannot save " + path_ + ": " + Reason(refusal) + ".");
    const std::string written = WriteBeside(target, bytes);
    // Asked again just before the rename: writing and syncing the new file is the longest step, and a
    // program that opened the old file meanwhile would write into a file no name leads to any more.
    if (ChangedOnDisk()) {
        ::unlink(written.c_str());
        return false;
    }
    if (std::rename(written.c_str(), target.c_str()) != 0) {
        const int problem = errno;
        ::unlink(written.c_str());
        Fail("Cannot save " + path_ + ": " + Reason(problem) + ".");
    }
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        Release();
        known_ = false;
        return true;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    Hold(fd);
    identity_ = IdentityOf(info);
    known_ = true;
    return true;
}

WorkbookFile::Identity WorkbookFile::IdentityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

void WorkbookFile::Hold(int fd) {
    Release();
    fd_ = fd;
}

void WorkbookFile::Release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace vlm::excel
