#include "output/TemplateFile.h"

#include "output/OutputPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The buffer the report's current directory is read into, as on the platform.
constexpr std::size_t kTemplateReportDirectorySize = 260;

class TemplateFileDescriptor {
public:
    explicit TemplateFileDescriptor(int fd) : fd_(fd) {}
    TemplateFileDescriptor(const TemplateFileDescriptor&) = delete;
    TemplateFileDescriptor& operator=(const TemplateFileDescriptor&) = delete;
    ~TemplateFileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

} // namespace

KVBTemplateRead KVBReadTemplateFile(const std::string& path, std::string& text, std::size_t limit) {
    text.clear();
    // Non-blocking, so that a named pipe given as the template does not hold the rule up.
    const TemplateFileDescriptor file(::open(KVBOutputPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return KVBTemplateRead::CannotOpen;
    if (static_cast<std::size_t>(status.st_size) > limit)
        return KVBTemplateRead::TooLarge;
    text.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(file.Get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            text.clear();
            return KVBTemplateRead::CannotOpen;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // A file that shrank while it was read gives what it still held.
    text.resize(done);
    return KVBTemplateRead::Read;
}

std::string KVBTemplateFileReport(const char* what, const std::string& path, KVBTemplateRead outcome,
                                  std::size_t limit) {
    char directory[kTemplateReportDirectorySize + 1] = {};
    if (!::getcwd(directory, sizeof directory))
        directory[0] = 0;
    std::string report = std::string("Current directory: ") + directory + "\n" + (what ? what : "") + path;
    if (outcome == KVBTemplateRead::TooLarge)
        report += "\nThe file is larger than " + std::to_string(limit) + " bytes";
    return report;
}
