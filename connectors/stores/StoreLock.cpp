/*
 * Guards a mail store with a lock file and finds files by wildcard patterns. CKVBStoreLock::Take
 * first looks for the other programs' lock files, then alternates between creating its own file
 * and removing a stale one until it holds the lock or gives up. The open descriptor fd_ is the
 * sign that the lock is held, and it belongs with path_ until Release has used both.
 */
#include "connectors/stores/StoreLock.h"

#include "connectors/stores/LockFileOwner.h"
#include "connectors/stores/StoreSettings.h"
#include "framework/interfaces/LogTypes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace {
// Each further round follows a lock file that vanished, was replaced or was removed as stale in the
// round before, as when a session gives the store back while this one takes it; a store that keeps
// changing after that many rounds is busy.
constexpr int kTakeRounds = 4;

bool HasWildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

} // namespace

bool KVBWildcardMatch(std::string_view pattern, std::string_view name) {
    // The last "*" and the name position it was tried from are remembered; on a mismatch that star
    // takes one character more and matching resumes behind it. With "*.lck" and "a.b.lck" the
    // first dot fails at "b", so the star grows to "a.b" and the rest fits. Earlier stars need no
    // second try.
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
    // Stars left over stand for an empty run, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}
} // namespace

std::string KVBFileErrorReport(std::string_view path, std::string_view message, int code,
                               std::string_view separator) {
    // The error number arrives as a parameter, so the getcwd call made here cannot change the one
    // reported.
    std::string text = "Current directory: " + CurrentFolder() + "\n";
    text.append(message).append(separator).append(path).append("\nError code: ").append(std::to_string(code));
    return text;
}

bool KVBFileMatchExists(const std::string& pattern) {
    const std::size_t slash = pattern.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(pattern) : std::string_view(pattern).substr(slash + 1);
    struct stat info {};
    // lstat does not follow links, so a link whose target is missing still counts as an existing
    // file. A path that ends in "/" has no last part and matches nothing.
    if (!HasWildcard(name))
        return !name.empty() && lstat(pattern.c_str(), &info) == 0;
    // "x*" is searched in ".", "/x*" in "/" and "/var/x*" in "/var"; wildcards in the folder part
    // are not expanded.
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : pattern.substr(0, slash);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view found = entry->d_name;
        // Without this test the pattern "*" would match in an empty folder.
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
    // Such a name is not joined to the store's folder, so a relative one like "locks/a" counts
    // from the process's current folder.
    if (name.find('/') != std::string::npos)
        return name;
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

HRESULT CKVBStoreLock::Take(const std::string& path, std::string_view lockFiles,
                            std::string_view failureMessage, const KVBStoreLog& log) {
    // Must come before path_ changes, because Release removes the old lock file by that path.
    Release();
    path_ = path;
    // Carriage returns are dropped and empty lines skipped, so "a.lck\r\n\r\nb*.lck" gives the two
    // patterns "a.lck" and "b*.lck".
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
        // Stays Busy when the match is a folder or a link, or when the path holds wildcards and so
        // names no single file that could be removed.
        Attempt attempt = Attempt::Busy;
        struct stat info {};
        if (!KVBFileMatchExists(path))
            attempt = Create(failureMessage, log);
        else if (!HasWildcard(path) && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            attempt = RemoveIfStale(log);
        if (attempt == Attempt::Taken)
            return S_OK;
        // Only Again earns another round; Busy and Failed end the attempt at once.
        if (attempt != Attempt::Again)
            return E_FAIL;
    }
    return E_FAIL;
}

CKVBStoreLock::Attempt CKVBStoreLock::Create(std::string_view failureMessage, const KVBStoreLog& log) {
    const int fd = KVBCreateLockFile(path_);
    if (fd < 0) {
        // Someone created the file after Take had looked for it; the next round examines that file
        // for staleness.
        if (errno == EEXIST)
            return Attempt::Again;
        // The file is locked by another holder, an ordinary refusal that is not logged.
        if (errno == EWOULDBLOCK)
            return Attempt::Busy;
        log(kKVBLogError, KVBFileErrorReport(path_, failureMessage, errno));
        return Attempt::Failed;
    }
    fd_ = fd;
    return Attempt::Taken;
}

CKVBStoreLock::Attempt CKVBStoreLock::RemoveIfStale(const KVBStoreLog& log) {
    int error = 0;
    switch (KVBRemoveStaleLock(path_, &error)) {
    case KVBStaleLock::Removed:
        log(kKVBLogPlain, "Removed the stale lock file " + path_ + " of a session that ended without it");
        return Attempt::Again;
    // The file vanished by itself, so there is nothing to log and the next round can try to create
    // it.
    case KVBStaleLock::Gone:
        return Attempt::Again;
    case KVBStaleLock::Failed:
        log(kKVBLogError, KVBFileErrorReport(path_, "Can't remove stale lock file: ", error));
        return Attempt::Failed;
    case KVBStaleLock::Live:
        break;
    }
    return Attempt::Busy;
}

void CKVBStoreLock::Release() {
    // Makes a second call harmless, such as the destructor's after an explicit Release. path_ is
    // kept, so Path() still answers afterwards.
    if (fd_ < 0)
        return;
    // Only the file this session holds is removed: one put in its place by hand stays.
    KVBReleaseLockFile(path_, fd_);
    fd_ = -1;
}
