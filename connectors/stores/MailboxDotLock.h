// KVBMailboxDotLock: what mail delivery agents take before they append to a mailbox: the dotlock
// "<mailbox>.lock" (created exclusively) and an fcntl lock on the mailbox itself. The stores hold it
// only while they list or rewrite the mailbox, so mail is delivered meanwhile and never lost.
#pragma once

#include <chrono>
#include <string>

class KVBMailboxDotLock {
public:
    // How long a taken lock is waited for: agents hold it for one delivery.
    static constexpr std::chrono::milliseconds kPatience{10000};
    static constexpr std::chrono::milliseconds kRetryStep{50};

    enum class Kind { Read, Write };

    KVBMailboxDotLock() = default;
    ~KVBMailboxDotLock() { Release(); }
    KVBMailboxDotLock(const KVBMailboxDotLock&) = delete;
    KVBMailboxDotLock& operator=(const KVBMailboxDotLock&) = delete;

    // Takes both locks on mailbox, whose open descriptor is fd (opened for writing for Kind::Write).
    // 0 when taken, else the errno of the failure (EWOULDBLOCK when held by another past kPatience);
    // *failedPath names the file that could not be locked.
    int Take(const std::string& mailbox, int fd, Kind kind, std::string* failedPath);
    // Gives back what Take took; harmless when nothing is held.
    void Release();

private:
    std::string dotPath_;
    int fd_ = -1;
    bool dotHeld_ = false;
};
