#include "output/OutputFile.h"

#include "framework/host/SystemErrorReport.h"
#include "framework/text/UniqueNames.h"
#include "output/OutputPath.h"
#include "platform/win32/LastError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr mode_t kOutputFileMode = 0666; // less the umask, as files are made on the platform
constexpr int kOutputFileFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

KVBNameHolder HolderOf(const struct stat& status) {
    switch (status.st_mode & S_IFMT) {
    case S_IFLNK:
        return KVBNameHolder::Link;
    case S_IFDIR:
        return KVBNameHolder::Folder;
    case S_IFIFO:
        return KVBNameHolder::Pipe;
    case S_IFCHR:
        return KVBNameHolder::CharacterDevice;
    case S_IFBLK:
        return KVBNameHolder::BlockDevice;
    case S_IFSOCK:
        return KVBNameHolder::Socket;
    default:
        return KVBNameHolder::None;
    }
}
} // namespace

std::string KVBNameHolderText(KVBNameHolder holder) {
    switch (holder) {
    case KVBNameHolder::Link:
        return "It is a symbolic link, which is not followed where a value from the message names the path.";
    case KVBNameHolder::Folder:
        return "It is a folder, not a regular file.";
    case KVBNameHolder::Pipe:
        return "It is a named pipe, not a regular file.";
    case KVBNameHolder::CharacterDevice:
        return "It is a character device, not a regular file.";
    case KVBNameHolder::BlockDevice:
        return "It is a block device, not a regular file.";
    case KVBNameHolder::Socket:
        return "It is a socket, not a regular file.";
    case KVBNameHolder::HardLinkedFile:
        return "It is a file with other hard links, which is not written through where a value from the "
               "message names the path.";
    case KVBNameHolder::ForeignFile:
        return "It is another user's file, which is not written through where a value from the message "
               "names the path.";
    case KVBNameHolder::None:
        break;
    }
    return std::string();
}

KVBOutputFile::~KVBOutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool KVBOutputFile::Fail() {
    return FailWith(Win32ErrorFromErrno(errno));
}

bool KVBOutputFile::FailWith(DWORD error) {
    error_ = error;
    return false;
}

std::string KVBOutputFile::ErrorString() const {
    return Occupied() ? KVBNameHolderText(holder_) : KVBSystemErrorString(error_);
}

bool KVBOutputFile::Held(KVBNameHolder holder) {
    holder_ = holder;
    return FailWith(holder == KVBNameHolder::Link ? ERROR_CANT_RESOLVE_FILENAME : ERROR_ACCESS_DENIED);
}

bool KVBOutputFile::FailOpen(int error, bool follows) {
    struct stat status {};
    if (::fstatat(at_, name_.c_str(), &status, follows ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
        const KVBNameHolder holder = HolderOf(status);
        if (holder == KVBNameHolder::Link
                ? error == ELOOP
                : holder != KVBNameHolder::None && (error == ENXIO || error == EISDIR || error == ENODEV))
            return Held(holder);
    }
    errno = error;
    return Fail();
}

bool KVBOutputFile::KeepRegular(int fd, bool cut, bool strict) {
    struct stat status {};
    KVBNameHolder holder = KVBNameHolder::None;
    DWORD error = 0;
    if (::fstat(fd, &status) != 0)
        error = Win32ErrorFromErrno(errno);
    else if (!S_ISREG(status.st_mode))
        holder = HolderOf(status);
    else if (strict && status.st_nlink > 1)
        holder = KVBNameHolder::HardLinkedFile;
    else if (strict && status.st_uid != ::geteuid())
        holder = KVBNameHolder::ForeignFile;
    else if (cut && ::ftruncate(fd, 0) != 0)
        error = Win32ErrorFromErrno(errno);
    if (error == 0 && holder == KVBNameHolder::None) {
        fd_ = fd;
        return true;
    }
    ::close(fd);
    return holder != KVBNameHolder::None ? Held(holder) : FailWith(error);
}

void KVBOutputFile::Place(const std::string& path, const KVBOutputFolder* folder) {
    path_ = KVBOutputPath(path);
    holder_ = KVBNameHolder::None;
    at_ = folder ? folder->Fd() : AT_FDCWD;
    name_ = folder ? KVBSplitFilePath(path_).name : path_;
}

bool KVBOutputFile::Open(const std::string& path, KVBWriteMode mode, const KVBOutputFolder* folder) {
    Place(path, folder);
    const int follow = folder ? O_NOFOLLOW : 0;
    // Creating exclusively first tells whether this run made the file, even when another process
    // creates or removes it at the same time. Every write goes to the file's end as it is then, so a
    // run of another process appending to the same file loses none of its bytes.
    for (int round = 0; round < kKVBMaxOpenRounds; ++round) {
        fd_ = ::openat(at_, name_.c_str(), kOutputFileFlags | O_APPEND | O_CREAT | O_EXCL, kOutputFileMode);
        if (fd_ >= 0) {
            created_ = true;
            return true;
        }
        if (errno != EEXIST)
            return FailOpen(errno, folder == nullptr);
        const int fd = ::openat(at_, name_.c_str(), kOutputFileFlags | O_APPEND | follow);
        if (fd >= 0)
            return KeepRegular(fd, mode == KVBWriteMode::Overwrite, folder != nullptr);
        // A name that exists but opens as missing is a link that points nowhere, unless another
        // process removed the file in between.
        const int error = errno;
        struct stat status {};
        if (error != ENOENT ||
            (::fstatat(at_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)))
            return FailOpen(error, folder == nullptr);
    }
    return Fail();
}

bool KVBOutputFile::Replace(const std::string& path, const KVBOutputFolder* folder) {
    Place(path, folder);
    for (int round = 0; round < kKVBMaxOpenRounds; ++round) {
        fd_ = ::openat(at_, name_.c_str(), kOutputFileFlags | O_CREAT | O_EXCL, kOutputFileMode);
        if (fd_ >= 0) {
            created_ = true;
            return true;
        }
        if (errno != EEXIST)
            return FailOpen(errno, false);
        const int fd = ::openat(at_, name_.c_str(), kOutputFileFlags | O_NOFOLLOW);
        if (fd >= 0) {
            replaced_ = KeepRegular(fd, true, true);
            return replaced_;
        }
        if (errno != ENOENT)
            return FailOpen(errno, false);
    }
    return Fail();
}

bool KVBOutputFile::CreateUnique(const std::string& folder, const char* prefix, const char* extension,
                                 const KVBOutputFolder* opened) {
    for (int tries = 0; tries < kKVBMaxUniqueNameTries; ++tries) {
        Place(folder + KVBMakeUniqueFileName(prefix, extension), opened);
        fd_ = ::openat(at_, name_.c_str(), kOutputFileFlags | O_CREAT | O_EXCL, kOutputFileMode);
        if (fd_ >= 0) {
            created_ = true;
            return true;
        }
        if (errno != EEXIST)
            return Fail();
    }
    return Fail();
}

bool KVBOutputFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return Fail();
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

bool KVBOutputFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0)
        return Fail();
    return true;
}
