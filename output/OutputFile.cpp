#include "output/OutputFile.h"

#include "framework/text/UniqueNames.h"
#include "output/OutputPath.h"
#include "platform/win32/LastError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr mode_t kOutputFileMode = 0666; // less the umask, as files are made on the platform
constexpr int kOutputFileFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
} // namespace

KVBOutputFile::~KVBOutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool KVBOutputFile::Fail() {
    error_ = Win32ErrorFromErrno(errno);
    return false;
}

bool KVBOutputFile::Open(const std::string& path, KVBWriteMode mode) {
    path_ = KVBOutputPath(path);
    // Creating exclusively first tells whether this run made the file, even when another process
    // creates or removes it at the same time. Every write goes to the file's end as it is then, so a
    // run of another process appending to the same file loses none of its bytes.
    for (;;) {
        fd_ = ::open(path_.c_str(), kOutputFileFlags | O_APPEND | O_CREAT | O_EXCL, kOutputFileMode);
        if (fd_ >= 0) {
            created_ = true;
            break;
        }
        if (errno != EEXIST)
            return Fail();
        fd_ = ::open(path_.c_str(),
                     kOutputFileFlags | O_APPEND | (mode == KVBWriteMode::Overwrite ? O_TRUNC : 0));
        if (fd_ >= 0)
            break;
        if (errno != ENOENT)
            return Fail();
    }
    return true;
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
