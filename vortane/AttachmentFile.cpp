#include "vortane/AttachmentFile.h"

#include "platform/com/ComError.h"
#include "platform/win32/LastError.h"
#include "vortane/AttachmentPart.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace {

class OpenFile {
public:
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer, hanging the run before
    // the regular-file check can refuse it. Reads of a regular file ignore the flag.
    explicit OpenFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~OpenFile() {
        if (fd_ >= 0)
            close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Leaves the platform's code for why in the thread's last error, as the file calls on the platform do.
[[noreturn]] void Refuse(const std::string& path, const char* reason, DWORD code) {
    SetLastError(code);
    throw ComError(E_FAIL, "AttachFile: " + path + ": " + reason);
}

[[noreturn]] void RefuseFromErrno(const std::string& path) {
    const int error = errno;
    Refuse(path, std::strerror(error), Win32ErrorFromErrno(error));
}

} // namespace

std::string ReadAttachmentFile(const std::string& path) {
    const OpenFile file(path);
    if (file.Fd() < 0)
        RefuseFromErrno(path);
    struct stat status {};
    if (fstat(file.Fd(), &status) != 0)
        RefuseFromErrno(path);
    if (!S_ISREG(status.st_mode))
        Refuse(path, "not a regular file", ERROR_ACCESS_DENIED);
    const auto size = static_cast<uint64_t>(status.st_size);
    if (KVBBase64AttachmentCapacity(size) >= INT32_MAX)
        Refuse(path, "too large to attach", ERROR_NOT_ENOUGH_MEMORY);
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(file.Fd(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RefuseFromErrno(path);
        if (n == 0)
            Refuse(path, "shorter than its size", ERROR_HANDLE_EOF);
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace vlm
