// The folder a writer puts its files into, opened once, so that a symbolic link planted where a value
// from a message names a folder is never followed. The folders of the path before the one in which the
// first value stands are the rule's own: missing ones are created and links among them are followed, so
// a user's own linked folders keep working. From that folder on, each is opened without following a
// link (O_NOFOLLOW) and created when missing; a link there fails the open.
#pragma once

#include "platform/com/Types.h"

#include <cstddef>
#include <string>

class KVBOutputFolder {
public:
    KVBOutputFolder() = default;
    KVBOutputFolder(const KVBOutputFolder&) = delete;
    KVBOutputFolder& operator=(const KVBOutputFolder&) = delete;
    ~KVBOutputFolder();

    // Opens folder (as KVBOutputPath gives it; empty for the current directory), creating every missing
    // folder of it. valueFrom is where in folder the first value filled as a name begins
    // (KVBFillPathSetting), std::string::npos when none does. False with Error() and FailedFolder().
    bool Open(const std::string& folder, std::size_t valueFrom);

    // The opened folder, for the *at calls; -1 when the open failed.
    int Fd() const { return fd_; }
    // The folder, up to the part that failed, that could not be opened or created.
    const std::string& FailedFolder() const { return failed_; }
    // Whether that part was a symbolic link (then Error() is ERROR_CANT_RESOLVE_FILENAME).
    bool Link() const { return link_; }
    // The platform's error code of the failure.
    DWORD Error() const { return error_; }
    // The failure in words: the link that was not followed, or the system's text for Error().
    std::string ErrorString() const;

private:
    bool Fail(const std::string& folder, int error);
    // Replaces the open folder by its part name, created when missing, not through a link.
    bool Descend(const std::string& reached, const std::string& name);

    int fd_ = -1;
    std::string failed_;
    bool link_ = false;
    DWORD error_ = 0;
};

// The folder of a file's path (up to and including its last "/"; empty for none) and the file's name.
struct KVBPathSplit {
    std::string folder;
    std::string name;
};
KVBPathSplit KVBSplitFilePath(const std::string& path);
