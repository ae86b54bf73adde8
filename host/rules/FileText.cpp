/*
 * Reads whole files and replaces them through a temporary copy in the same folder. A replacement
 * runs in a fixed order: create, set mode, write, flush, close, rename. The target's name is
 * touched only by the last step, so a failure before it costs no more than the copy. The copy's
 * name is built from the same constants that IsPartialCopyName checks, so the two must change
 * together.
 */
#include "host/rules/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vlm::host {

namespace {

constexpr std::string_view kPartialMark = ".velmora-partial-";
// mkostemp's suffix.
constexpr std::size_t kPartialSuffixLength = 6;

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write may take only part of the text, hence the loop; a result of 0 counts as failure,
        // as it would otherwise repeat forever.
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Flushes the folder so that a rename in it outlives a crash; a failure only weakens that.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

std::error_code ReadFileText(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::error_code(errno, std::generic_category());
    struct stat status {};
    // A folder opens for reading without an error, so it is told apart here.
    int error = fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    char buffer[65536];
    while (error == 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            break;
        else if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return std::error_code(error, std::generic_category());
}

int ReplaceFileAtomically(const std::filesystem::path& target, std::string_view text, mode_t mode) {
    std::string temp = (target.parent_path() / ("." + target.filename().string() + std::string(kPartialMark) +
                                                std::string(kPartialSuffixLength, 'X')))
                           .string();
    // mkostemp turns the X's into the real name inside temp, which the rename and the unlink below
    // then use.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    bool written = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // Saved before close can change errno; it counts only when a step above failed. A failing
    // close gives the cause only if those steps all succeeded, so the first error is the one
    // returned.
    int cause = errno;
    if (close(fd) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (written && rename(temp.c_str(), target.c_str()) == 0) {
        SyncFolder(target.parent_path());
        return 0;
    }
    if (written)
        cause = errno;
    unlink(temp.c_str());
    return cause;
}

bool IsPartialCopyName(std::string_view name, std::string_view target) {
    // For the target "a.txt" this is 1 + 5 + 17 = 23, so a matching name has 29 characters.
    // Testing the length first keeps the accesses below within name.
    const std::size_t prefix = 1 + target.size() + kPartialMark.size();
    if (name.size() != prefix + kPartialSuffixLength || name[0] != '.' ||
        name.substr(1, target.size()) != target ||
        name.substr(1 + target.size(), kPartialMark.size()) != kPartialMark)
        return false;
    const std::string_view suffix = name.substr(prefix);
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

} // namespace vlm::host
