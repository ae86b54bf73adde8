/*
 * Appends framed text records to trace files and creates the folders leading to a file. The public
 * writers only format their record and leave the file work to AppendRecord, which keeps no
 * descriptor open between calls. None of them calls KVBEnsureFileDirectory, so a caller whose
 * folder may be missing must run that first.
 */
#include "framework/host/TraceFile.h"

#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Building a string_view from a null pointer is undefined behaviour, hence the test.
std::string_view Text(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

// One write per record: O_APPEND places every write at the end as a whole.
void AppendRecord(const char* path, const std::string& record, std::mutex* lock) {
    if (!path || !*path)
        return;
    // Declared outside the if so that the lock is held until the function returns, through open,
    // write and close; without a lock it owns nothing.
    std::unique_lock<std::mutex> guard;
    if (lock)
        guard = std::unique_lock(*lock);
    int fd;
    while ((fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        return;
    // A write may take only part of the record: if 60 of 100 bytes went out, the next pass sends
    // the remaining 40. An interrupted write is repeated, while any other failure drops the rest.
    for (std::size_t done = 0; done < record.size();) {
        const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string Block(const char* caption, std::string_view name, std::string_view text) {
    std::string record(Text(caption));
    record.append(": ").append(name).append("\r\n------>\r\n").append(text).append("\r\n<------\r\n");
    return record;
}

} // namespace

void KVBAppendLogLine(const char* path, const char* text, std::mutex* lock) {
    AppendRecord(path, std::string(Text(text)) + "\r\n", lock);
}

void KVBAppendLogNumber(const char* path, const char* caption, LONG value, std::mutex* lock) {
    AppendRecord(path, std::string(Text(caption)) + ": " + std::to_string(value) + "\r\n", lock);
}

void KVBAppendLogBlock(const char* path, const char* caption, const char* name, const char* text,
                       std::mutex* lock) {
    AppendRecord(path, Block(caption, Text(name), Text(text)), lock);
}

void KVBAppendLogBlockW(const char* path, const char* caption, BSTR name, BSTR text, std::mutex* lock) {
    AppendRecord(path, Block(caption, KVBAnsiText(name), KVBAnsiText(text)), lock);
}

void KVBEnsureFileDirectory(const char* path) {
    if (!path || !*path)
        return;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        return;
    const std::string text = full.lexically_normal().string();
    const std::string folder = text.substr(0, text.rfind('/') + 1);
    // Parents come first because mkdir makes one level only: for "/a/b/c.log" the folder is
    // "/a/b/", and the passes make "/a" and then "/a/b". Starting the search at 1 skips the root's
    // slash.
    for (std::size_t cut = folder.find('/', 1); cut != std::string::npos; cut = folder.find('/', cut + 1)) {
        const std::string part = folder.substr(0, cut);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return;
    }
}
