#include "output/OutputFolder.h"

#include "framework/host/SystemErrorReport.h"
#include "framework/host/TraceFile.h"
#include "platform/win32/LastError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t kFolderMode = 0777; // less the umask, as KVBEnsureFileDirectory makes folders
} // namespace

KVBOutputFolder::~KVBOutputFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool KVBOutputFolder::Fail(const std::string& folder, int error) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    failed_ = folder;
    error_ = link_ ? ERROR_CANT_RESOLVE_FILENAME : Win32ErrorFromErrno(error);
    return false;
}

bool KVBOutputFolder::Descend(const std::string& reached, const std::string& name) {
    int next = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT) {
        if (::mkdirat(fd_, name.c_str(), kFolderMode) != 0 && errno != EEXIST)
            return Fail(reached, errno);
        next = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
    }
    if (next < 0) {
        const int error = errno;
        struct stat status {};
        link_ = ::fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
        return Fail(reached, error);
    }
    ::close(fd_);
    fd_ = next;
    return true;
}

bool KVBOutputFolder::Open(const std::string& folder, std::size_t valueFrom) {
    // The rule's own folders end before the part in which the first value stands.
    const std::size_t ownEnd = valueFrom >= folder.size() ? folder.size()
                               : valueFrom == 0           ? 0
                                                : folder.rfind('/', valueFrom - 1) + 1; // npos + 1 is 0
    const std::string own = folder.substr(0, ownEnd);
    if (!own.empty())
        KVBEnsureFileDirectory(own.back() == '/' ? own.c_str() : (own + "/").c_str());
    fd_ = ::open(own.empty() ? "." : own.c_str(), kFolderFlags);
    if (fd_ < 0)
        return Fail(own, errno);
    for (std::size_t start = ownEnd; start < folder.size();) {
        const std::size_t slash = folder.find('/', start);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        const std::string name = folder.substr(start, end - start);
        if (!name.empty() && !Descend(folder.substr(0, end), name))
            return false;
        start = end + 1;
    }
    return true;
}

std::string KVBOutputFolder::ErrorString() const {
    if (link_)
        return "The folder " + failed_ +
               " is a symbolic link, which is not followed where a value from the message names the path.";
    return KVBSystemErrorString(error_);
}

KVBPathSplit KVBSplitFilePath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}
