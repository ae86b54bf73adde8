#include "output/OutputFile.h"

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

bool IsSymbolicLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}
} // namespace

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

bool KVBOutputFile::KeepRegular(int fd, bool cut) {
    struct stat status {};
    DWORD error = 0;
    if (::fstat(fd, &status) != 0 || (S_ISREG(status.st_mode) && cut && ::ftruncate(fd, 0) != 0)) {
        error = Win32ErrorFromErrno(errno);
    } else if (!S_ISREG(status.st_mode)) {
        occupied_ = true;
        error = ERROR_ACCESS_DENIED;
    }
    if (error != 0) {
        ::close(fd);
        return FailWith(error);
    }
    fd_ = fd;
    return true;
}

bool KVBOutputFile::Open(const std::string& path, KVBWriteMode mode) {
    path_ = KVBOutputPath(path);
    // Creating exclusively first tells whether this run made the file, even when another process
    // creates or removes it at the same time. Every write goes to the file's end as it is then, so a
    // run of another process appending to the same file loses none of its bytes.
    for (int round = 0; round < kKVBMaxOpenRounds; ++round) {
        fd_ = ::open(path_.c_str(), kOutputFileFlags | O_APPEND | O_CREAT | O_EXCL, kOutputFileMode);
        if (fd_ >= 0) {
            created_ = true;
            return true;
        }
        if (errno != EEXIST)
            return Fail();
        const int fd = ::open(path_.c_str(), kOutputFileFlags | O_APPEND);
        if (fd >= 0)
            return KeepRegular(fd, mode == KVBWriteMode::Overwrite);
        // A name that exists but opens as missing is a link that points nowhere, unless another
        // process removed the file in between.
        if (errno != ENOENT || IsSymbolicLink(path_))
            return Fail();
    }
    return Fail();
}

bool KVBOutputFile::Replace(const std::string& path) {
    path_ = KVBOutputPath(path);
    occupied_ = false;
    for (int round = 0; round < kKVBMaxOpenRounds; ++round) {
        fd_ = ::open(path_.c_str(), kOutputFileFlags | O_CREAT | O_EXCL, kOutputFileMode);
        if (fd_ >= 0) {
            created_ = true;
            return true;
        }
        if (errno != EEXIST)
            return Fail();
        const int fd = ::open(path_.c_str(), kOutputFileFlags | O_NOFOLLOW);
        if (fd >= 0) {
            replaced_ = KeepRegular(fd, true);
            return replaced_;
        }
        // A link (ELOOP), a pipe without a reader (ENXIO) or a folder (EISDIR) holds the name.
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
            occupied_ = true;
            return FailWith(ERROR_ACCESS_DENIED);
        }
        if (errno != ENOENT)
            return Fail();
    }
    return Fail();
}

bool KVBOutputFile::CreateUnique(const std::string& folder, const char* prefix, const char* extension) {
    for (int tries = 0; tries < kKVBMaxUniqueNameTries; ++tries) {
        path_ = KVBOutputPath(folder + KVBMakeUniqueFileName(prefix, extension));
        fd_ = ::open(path_.c_str(), kOutputFileFlags | O_CREAT | O_EXCL, kOutputFileMode);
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
