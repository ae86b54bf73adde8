// The file a File Writer run writes: opened in one of its modes, written whole, closed with the
// platform's error code for whatever failed. Paths are opened as KVBOutputPath gives them.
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

class KVBOutputFile {
public:
    KVBOutputFile() = default;
    KVBOutputFile(const KVBOutputFile&) = delete;
    KVBOutputFile& operator=(const KVBOutputFile&) = delete;
    ~KVBOutputFile();

    // Opens path for writing, creating it when missing. False with Error() on failure (a folder, a
    // folder that cannot be written, a missing folder).
    bool Open(const std::string& path, KVBWriteMode mode);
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
    // The platform's error code of the last failure.
    DWORD Error() const { return error_; }

private:
    bool Fail();

    int fd_ = -1;
    std::string path_;
    bool created_ = false;
    DWORD error_ = 0;
};
