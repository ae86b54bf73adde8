// Lock files as the stores and mail delivery agents share them (the dot-lock convention that
// liblockfile's dotlockfile follows): the holder creates the file exclusively and writes its process id
// into it. A lock file is stale, and may be removed, when no process holds it under flock() and either
// the process it names no longer runs (or is this process, which holds every lock of its own under
// flock()), or it names none and is older than kKVBOwnerlessLockAge. A lock file another program made
// is honoured until then, whoever made it.
#pragma once

#include <chrono>
#include <string>

// How old a lock file that names no process must be before it counts as left behind: liblockfile's
// limit, far above the time any holder keeps such a lock for one delivery.
inline constexpr std::chrono::seconds kKVBOwnerlessLockAge{300};

// Creates the lock file path for this process: exclusively, under flock(), holding the process id.
// The open descriptor, or -1 with errno set (EEXIST when a lock file is there).
int KVBCreateLockFile(const std::string& path);

enum class KVBStaleLock {
    Live,    // a holder still has it
    Removed, // it was stale and is gone now
    Gone,    // it vanished or was replaced meanwhile
    Failed,  // stale, but it could not be removed; *error tells why
};

// Removes the lock file at path when it is stale. Two sessions never remove each other's fresh lock:
// the judgement and the removal happen under flock() of the file judged. guardedFd, when not -1, is
// the file the lock file guards: while another process holds an fcntl lock on it, the lock file is
// live whatever it names, since agents that take both (Python's mailbox) write no process id.
KVBStaleLock KVBRemoveStaleLock(const std::string& path, int* error, int guardedFd = -1);

// Removes the lock file this process holds at path through fd, unless another file took its place,
// and closes fd.
void KVBReleaseLockFile(const std::string& path, int fd);
