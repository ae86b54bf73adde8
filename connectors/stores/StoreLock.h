// The lock file with which a local store keeps other sessions and cooperating mail programs away
// from it while a mail client works on it, and the report of a failed file operation.
//
// The lock file is created new, holds the process id and stays under flock() for as long as the
// session holds the store (LockFileOwner.h); it is removed when the session gives the store back. A
// lock file found at the path is honoured, whoever made it, unless it is stale: one left by a broker
// that died (killed, or a crash) is removed, logged, and the store taken. flock() and not fcntl():
// every session of a broker runs in the same process, and fcntl() locks do not keep one process's
// sessions apart.
#pragma once

#include "framework/interfaces/AccountInterface.h"

#include <functional>
#include <string>
#include <string_view>

// Writes one log line of the given type (kKVBLogPlain, kKVBLogError) for the store.
using KVBStoreLog = std::function<void(LONG type, std::string_view text)>;

// The text a store logs as an error when a file operation failed: the process's current folder,
// message, separator, path and the system's error number.
std::string KVBFileErrorReport(std::string_view path, std::string_view message, int code,
                               std::string_view separator = " ");

// Whether name matches pattern, where "*" stands for any run of characters and "?" for one.
bool KVBWildcardMatch(std::string_view pattern, std::string_view name);

// Whether a file matching pattern exists: a path whose last part may hold the wildcards "*" (any
// run of characters) and "?" (one character).
bool KVBFileMatchExists(const std::string& pattern);

class CKVBStoreLock {
public:
    static constexpr std::string_view kDefaultName = "vlmlock.lck";
    // A "LockFiles" line longer than this is cut: the length of the line buffer other mail
    // programs' settings were written for.
    static constexpr std::size_t kLockFilesLineMax = 4094;

    CKVBStoreLock() = default;
    ~CKVBStoreLock() { Release(); }
    CKVBStoreLock(const CKVBStoreLock&) = delete;
    CKVBStoreLock& operator=(const CKVBStoreLock&) = delete;

    // The lock path of a store whose lock lies in folder: "CustomLock" when customLockFlag is set in
    // the account's Flags and the setting holds a text, else kDefaultName; a name holding a "/" is
    // taken as it is, any other is put into folder.
    static std::string PathFor(IKVBUser* account, LONG customLockFlag, std::string_view folder);

    // Takes the lock file at path unless a session or a program holds the store: a file matching
    // path that is not stale, or a file matching a line of lockFiles (the "LockFiles" setting: one
    // name or pattern a line). Those refusals are not logged. A failed creation is logged as
    // failureMessage's report. S_OK when taken, else E_FAIL.
    HRESULT Take(const std::string& path, std::string_view lockFiles, std::string_view failureMessage,
                 const KVBStoreLog& log);
    // Removes and closes the lock file; nothing when none is held.
    void Release();

    bool Held() const { return fd_ >= 0; }
    // The lock path of the last Take.
    const std::string& Path() const { return path_; }

private:
    enum class Attempt { Taken, Busy, Failed, Again };
    Attempt Create(std::string_view failureMessage, const KVBStoreLog& log);
    Attempt RemoveIfStale(const KVBStoreLog& log);

    int fd_ = -1;
    std::string path_;
};
