// KVBMailboxDotLock: what mail delivery agents take before they append to a mailbox: the dotlock
// "<mailbox>.lock" (created exclusively, holding the process id, LockFileOwner.h) and an fcntl lock on
// the mailbox itself. The stores hold it only while they list or rewrite the mailbox, so mail is
// delivered meanwhile and never lost. A dotlock left by a holder that died is removed at once, one that
// names no process once it is old; neither while another process holds the mailbox's fcntl lock.
#pragma once

#include <chrono>
#include <string>

class KVBMailboxDotLock {
public:
    // How long a taken lock is waited for: agents hold it for one delivery.
    static constexpr std::chrono::milliseconds kPatience{10000};
    static constexpr std::chrono::milliseconds kRetryStep{50};

    enum class Kind { Read, Write };

    explicit KVBMailboxDotLock(std::chrono::milliseconds patience = kPatience) : patience_(patience) {}
    ~KVBMailboxDotLock() { Release(); }
    KVBMailboxDotLock(const KVBMailboxDotLock&) = delete;
    KVBMailboxDotLock& operator=(const KVBMailboxDotLock&) = delete;

    // Takes both locks on mailbox, whose open descriptor is fd (opened for writing for Kind::Write).
    // 0 when taken, else the errno of the failure (EWOULDBLOCK when held by another past the
    // patience); *failedPath names the file that could not be locked.
    int Take(const std::string& mailbox, int fd, Kind kind, std::string* failedPath);
    // Gives back what Take took; harmless when nothing is held.
    void Release();
    // Whether Take removed a stale dotlock on its way.
    bool RemovedStale() const { return removedStale_; }

private:
    // A stale dotlock is removed only while no other process holds mailboxFd's fcntl lock.
    int TakeDotLock(int mailboxFd);

    std::chrono::milliseconds patience_;
    std::chrono::steady_clock::time_point deadline_;
    std::string dotPath_;
    int dotFd_ = -1;
    int fd_ = -1;
    bool removedStale_ = false;
};
