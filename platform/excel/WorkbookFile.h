// A workbook's file while the stand-in holds it open. It is read whole without blocking (a named pipe or
// a device is refused), locked with flock for as long as it is held so that a second process opening the
// same workbook waits briefly and then fails rather than losing the first one's rows, and replaced only
// while it is still the file that was read or last saved: a file another program saved meanwhile is
// kept and the save fails with that reason. A symbolic link is kept: the new file goes beside the link's
// final target.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace vlm::excel {

class WorkbookFile {
public:
    // Throws ComError when path cannot be read, is no regular file, is too large or stays locked.
    static std::unique_ptr<WorkbookFile> Open(const std::string& path, std::string& bytes);
    // A file the workbook is first saved to: nothing was read from it, so nothing is compared.
    explicit WorkbookFile(std::string path);
    ~WorkbookFile();
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;

    const std::string& Path() const { return path_; }
    // Writes bytes beside the final target of path and renames them over it. False, leaving the file as
    // it was, when it changed since it was read or saved here; throws ComError, leaving it too, when
    // anything fails.
    bool Replace(const std::string& bytes);

    // The file at path is no longer the one read or last saved here: another program saved it.
    bool ChangedOnDisk() const;
    // Lets go of the lock, so this process may read the file anew; the file is still compared at a save.
    void Unlock() { Release(); }

    // How long an open waits for another holder's lock (tests shorten it).
    static void SetLockWaitMilliseconds(int milliseconds);

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    static Identity IdentityOf(const struct stat& info);
    void Hold(int fd);
    void Release();

    std::string path_;
    int fd_ = -1;
    bool known_ = false;
    Identity identity_;
};

} // namespace vlm::excel
