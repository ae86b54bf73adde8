// The file a File Writer or Attachments Writer run writes: opened in one of its modes, written whole,
// closed with the platform's error code for whatever failed. Paths are opened as KVBOutputPath gives
// them. Only regular files are written, and every open is non-blocking: a named pipe or a device under
// the name fails at once instead of holding the rule up.
#pragma once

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

class KVBOutputFile {
public:
    KVBOutputFile() = default;
    KVBOutputFile(const KVBOutputFile&) = delete;
    KVBOutputFile& operator=(const KVBOutputFile&) = delete;
    ~KVBOutputFile();

    // Opens path for writing, creating it when missing; a symbolic link to a file is followed. False
    // with Error() on failure (a folder, a pipe, a folder that cannot be written, a missing folder, a
    // symbolic link that points nowhere).
    bool Open(const std::string& path, KVBWriteMode mode);
    // Opens path to hold new content only: created when missing, an existing regular file cut to
    // length 0 (Replaced()). A symbolic link is never followed: it, and anything else that is not a
    // regular file, leaves the name Occupied(), and false.
    bool Replace(const std::string& path);
    // Creates a new file in folder (which ends in a separator, or is empty for none) named by
    // KVBMakeUniqueFileName (prefix, extension). The file is created exclusively: a name that exists
    // (another process, the counter wrapping) is never opened, the next name is tried instead.
    bool CreateUnique(const std::string& folder, const char* prefix, const char* extension);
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
    // Whether the name is held by something that is not a regular file (Replace: a link too).
    bool Occupied() const { return occupied_; }
    // The platform's error code of the last failure.
    DWORD Error() const { return error_; }

private:
    bool Fail();
    bool FailWith(DWORD error);
    // Keeps fd when it is a regular file, cut to length 0 when cut is set; closes it otherwise.
    bool KeepRegular(int fd, bool cut);

    int fd_ = -1;
    std::string path_;
    bool created_ = false;
    bool replaced_ = false;
    bool occupied_ = false;
    DWORD error_ = 0;
};
