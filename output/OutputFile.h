// The file a File Writer or Attachments Writer run writes: opened in one of its modes, written whole,
// closed with the platform's error code for whatever failed. Paths are opened as KVBOutputPath gives
// them. Only regular files are written, and every open is non-blocking: a named pipe or a device under
// the name fails at once instead of holding the rule up. Given the opened folder of a path that a value
// names (OutputFolder.h), a file is opened as its name inside that folder, never through a symbolic link,
// and a file with other hard links or of another user is not written either: it may have been planted
// there to be written through.
#pragma once

#include "output/OutputFolder.h"
#include "platform/com/Types.h"

#include <string>
#include <string_view>

enum class KVBWriteMode {
    Overwrite, // an existing file is cut to length 0
    Append,    // an existing file keeps its content; writing goes to its end
};

// How many names a unique-file run tries before it gives up: the call counter of the names wraps
// after this many, so every name of the current second has been taken.
inline constexpr int kKVBMaxUniqueNameTries = 0x10000;
// How often an open starts again when another process removes the file between the exclusive create
// and the plain open: past this many rounds the open fails instead of racing on.
inline constexpr int kKVBMaxOpenRounds = 16;
// How many numbered names the Attachments Writer tries past names held by links or other non-files: a
// folder full of them is not worth a longer search.
inline constexpr int kKVBMaxOccupiedNames = 1000;

// What holds a name that the writer does not write into.
enum class KVBNameHolder {
    None,
    Link,
    Folder,
    Pipe,
    CharacterDevice,
    BlockDevice,
    Socket,
    HardLinkedFile, // a regular file with other hard links
    ForeignFile,    // a regular file of another user
};

// The words of the report's error string for a name so held ("It is a named pipe, not a regular file.").
std::string KVBNameHolderText(KVBNameHolder holder);

class KVBOutputFile {
public:
    KVBOutputFile() = default;
    KVBOutputFile(const KVBOutputFile&) = delete;
    KVBOutputFile& operator=(const KVBOutputFile&) = delete;
    ~KVBOutputFile();

    // Opens path for writing, creating it when missing; a symbolic link to a file is followed unless
    // folder is given (the opened folder of path, named by a value). False with Error() on failure (a
    // folder that cannot be written, a missing folder, a symbolic link that points nowhere), and with
    // Holder() when the name is held by what is not written into.
    bool Open(const std::string& path, KVBWriteMode mode, const KVBOutputFolder* folder = nullptr);
    // Opens path to hold new content only: created when missing, an existing regular file cut to
    // length 0 (Replaced()). Its name is a message's: a symbolic link is never followed, and it, anything
    // else that is not a regular file, and a file with other hard links or of another user leave the name
    // Occupied(), and false. With folder (the opened folder of path) the name is opened inside it.
    bool Replace(const std::string& path, const KVBOutputFolder* folder = nullptr);
    // Creates a new file in folder (which ends in a separator, or is empty for none) named by
    // KVBMakeUniqueFileName (prefix, extension), inside opened when given. The file is created
    // exclusively: a name that exists (another process, the counter wrapping) is never opened, the next
    // name is tried instead.
    bool CreateUnique(const std::string& folder, const char* prefix, const char* extension,
                      const KVBOutputFolder* opened = nullptr);
    // Writes all of bytes. False with Error() on failure.
    bool Write(std::string_view bytes);
    // Closes the file. False with Error() when the close reports a failure (a full disk).
    bool Close();

    // The path as opened.
    const std::string& Path() const { return path_; }
    // Whether this run created the file.
    bool Created() const { return created_; }
    // Whether Replace cut a file that was there.
    bool Replaced() const { return replaced_; }
    // Whether the name is held by what is not written into, and by what.
    bool Occupied() const { return holder_ != KVBNameHolder::None; }
    KVBNameHolder Holder() const { return holder_; }
    // The platform's error code of the last failure.
    DWORD Error() const { return error_; }
    // The last failure in words: what holds the name (KVBNameHolderText), or the system's text for Error().
    std::string ErrorString() const;

private:
    bool Fail();
    bool FailWith(DWORD error);
    // Where the opens go: path_ itself, or its last part inside folder.
    void Place(const std::string& path, const KVBOutputFolder* folder);
    // Fails for a name held by holder.
    bool Held(KVBNameHolder holder);
    // Fails for the name when the open's error means that it is held by something that is not a
    // regular file (the name itself, or what its link names when follows); with the error otherwise.
    bool FailOpen(int error, bool follows);
    // Keeps fd when it is a regular file, cut to length 0 when cut is set; closes it otherwise. strict:
    // a file with other hard links or of another user is not kept either.
    bool KeepRegular(int fd, bool cut, bool strict);

    int fd_ = -1;
    std::string path_;
    int at_ = -1;
    std::string name_;
    bool created_ = false;
    bool replaced_ = false;
    KVBNameHolder holder_ = KVBNameHolder::None;
    DWORD error_ = 0;
};
