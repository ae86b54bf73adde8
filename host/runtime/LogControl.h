// What every process writing one log shares: a small file beside the log ("<log>.lock") that each
// maps, holding a process-shared robust mutex that orders the writers and the state of the current
// file, so that a writer learns where its line goes and whether the file changed without a system
// call. A file that is missing, of another size or of another layout is made anew.
#pragma once

#include <cstdint>
#include <string>

namespace vlm {

class LogControl {
public:
    // The current file as the writers left it; read and changed only under the lock.
    struct State {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // Its end, where the next entry goes.
        std::uint64_t size = 0;
        // Bumped whenever another file becomes the current one, so a writer still holding the old
        // one opens the name again.
        std::uint64_t generation = 0;
    };

    enum class Locked {
        kClean,
        // The previous holder died holding it: the state may lag behind the file.
        kOwnerDied,
        // errno set.
        kFailed,
    };

    LogControl() = default;
    LogControl(const LogControl&) = delete;
    LogControl& operator=(const LogControl&) = delete;
    ~LogControl() { Close(); }

    // Maps the control of the log at logPath, making it when needed; false (errno set) when it cannot.
    bool Open(const std::string& logPath);
    void Close();
    // Whether the name no longer leads to the file mapped (removed, made anew, cut): a stat.
    bool Replaced() const;

    Locked Lock();
    void Unlock();
    // Valid while open; the caller holds the lock.
    State& Shared();

    // The file's layout.
    struct Mapped;

private:
    Mapped* mapped_ = nullptr;
    std::string path_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

} // namespace vlm
