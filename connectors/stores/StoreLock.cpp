#include "connectors/stores/StoreLock.h"

#include "connectors/stores/StoreSettings.h"
#include "framework/interfaces/LogTypes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace {
// Each further round follows a lock file that vanished or was replaced between two steps of the
// round before, as when a session gives the store back while this one takes it; a store that
// keeps changing after that many rounds is busy.
constexpr int kTakeRounds = 3;

bool HasWildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

} // namespace

bool KVBWildcardMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace

std::string KVBFileErrorReport(std::string_view path, std::string_view message, int code,
                               std::string_view separator) {
    std::string text = "Current directory: " + CurrentFolder() + "\n";
    text.append(message).append(separator).append(path).append("\nError code: ").append(std::to_string(code));
    return text;
}

bool KVBFileMatchExists(const std::string& pattern) {
    const std::size_t slash = pattern.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(pattern) : std::string_view(pattern).substr(slash + 1);
    struct stat info {};
    if (!HasWildcard(name))
        return !name.empty() && lstat(pattern.c_str(), &info) == 0;
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : pattern.substr(0, slash);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view found = entry->d_name;
        if (found != "." && found != ".." && KVBWildcardMatch(name, found))
            return true;
    }
    return false;
}

std::string CKVBStoreLock::PathFor(IKVBUser* account, LONG customLockFlag, std::string_view folder) {
    std::string name;
    if (KVBStoreFlags(account) & customLockFlag)
        name = KVBStoreTextIfPresent(account, "CustomLock").value_or(std::string());
    if (name.empty())
        name = kDefaultName;
    if (name.find('/') != std::string::npos)
        return name;
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

HRESULT CKVBStoreLock::Take(const std::string& path, std::string_view lockFiles,
                            std::string_view failureMessage, const KVBStoreLog& log) {
    Release();
    path_ = path;
    for (std::size_t start = 0; start < lockFiles.size();) {
        std::size_t end = lockFiles.find('\n', start);
        if (end == std::string_view::npos)
            end = lockFiles.size();
        std::string line;
        for (char c : lockFiles.substr(start, end - start))
            if (c != '\r' && line.size() < kLockFilesLineMax)
                line += c;
        if (!line.empty() && KVBFileMatchExists(line))
            return E_FAIL;
        start = end + 1;
    }
    for (int round = 0; round < kTakeRounds; ++round) {
        Attempt attempt = Attempt::Busy;
        struct stat info {};
        if (!KVBFileMatchExists(path))
            attempt = Create(failureMessage, log);
        else if (!HasWildcard(path) && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            attempt = TakeOver(log);
        if (attempt == Attempt::Taken)
            return S_OK;
        if (attempt != Attempt::Again)
            return E_FAIL;
    }
    return E_FAIL;
}

CKVBStoreLock::Attempt CKVBStoreLock::Create(std::string_view failureMessage, const KVBStoreLog& log) {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return Attempt::Again;
        log(kKVBLogError, KVBFileErrorReport(path_, failureMessage, errno));
        return Attempt::Failed;
    }
    // Between the creation and the lock another session may have found the file unheld and taken
    // it over; the store is then its.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Attempt::Busy;
    }
    fd_ = fd;
    return Attempt::Taken;
}

CKVBStoreLock::Attempt CKVBStoreLock::TakeOver(const KVBStoreLog& log) {
    // Read access is enough for flock(): a left lock file this user may not write is taken over too.
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? Attempt::Again : Attempt::Busy;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Attempt::Busy;
    }
    // The holder may have removed the file between our open and our lock; a file under the path
    // now is another one.
    struct stat held {
    }, named{};
    if (fstat(fd, &held) != 0 || stat(path_.c_str(), &named) != 0 || !SameFile(held, named)) {
        close(fd);
        return Attempt::Again;
    }
    fd_ = fd;
    log(kKVBLogPlain, "Took over the lock file " + path_ + " that no process held");
    return Attempt::Taken;
}

void CKVBStoreLock::Release() {
    if (fd_ < 0)
        return;
    // Only the file this session holds is removed: one put in its place by hand stays.
    struct stat held {
    }, named{};
    if (fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 && SameFile(held, named))
        unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
}
