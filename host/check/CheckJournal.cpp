#include "host/check/CheckJournal.h"

#include "framework/persistence/NameCrc32.h"
#include "platform/win32/CodePage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vlm::host {

namespace {

// Each try finds the journal removed or replaced by another process after it opened it, which only a
// stream of `accounts remove` and checks of one account can keep doing.
constexpr int kOpenAttempts = 8;

std::string JournalPath(const std::string& accountsPath, const std::u16string& name) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(KVBNameCRC32(WideToAnsi(name).c_str())));
    return accountsPath + "." + crc + ".check";
}

std::string Failed(const std::string& what, const std::string& path) {
    return "cannot " + what + " the check's journal " + path + ": " + std::strerror(errno);
}

} // namespace

std::string JournalAccount(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) {
        if (!line.empty())
            line += '\t';
        for (const char c : field) {
            if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
                line += escaped;
            } else {
                line += c;
            }
        }
    }
    return line;
}

CheckJournal::CheckJournal(const std::string& accountsPath, const std::u16string& name)
    : path_(JournalPath(accountsPath, name)) {}

CheckJournal::~CheckJournal() {
    if (fd_ < 0)
        return;
    // Still under the lock: a check that opened the file meanwhile finds it gone and opens a new one.
    if (size_ == 0)
        unlink(path_.c_str());
    close(fd_);
}

CheckJournal::Opened CheckJournal::Open(std::string& error, std::string& note) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat opened {};
        if (fd < 0 && errno != ELOOP) {
            error = Failed("open", path_);
            return Opened::Failed;
        }
        if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            const std::string what = fd < 0 ? "a symbolic link" : "not a regular file";
            if (fd >= 0)
                close(fd);
            if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
                error = Failed("replace", path_) + " (it is " + what + ")";
                return Opened::Failed;
            }
            note = "the check's journal " + path_ + " was " + what + "; it is not read and is replaced";
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            error = busy ? std::string() : Failed("lock", path_);
            close(fd);
            return busy ? Opened::Busy : Opened::Failed;
        }
        struct stat named {};
        if (stat(path_.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            close(fd);
            continue;
        }
        fd_ = fd;
        size_ = static_cast<std::size_t>(opened.st_size);
        return Opened::Locked;
    }
    error = "cannot lock the check's journal " + path_ + ": it keeps being removed or replaced";
    return Opened::Failed;
}

CheckJournal::Replay CheckJournal::Read(const std::string& account) {
    account_ = account;
    Replay replay;
    if (fd_ < 0 || size_ == 0)
        return replay;
    if (size_ > kMaxJournalBytes) {
        replay.ignored = "the check's journal " + path_ + " holds more than the " +
                         std::to_string(kMaxJournalBytes) + " bytes a check writes; it is not read";
        return replay;
    }
    std::string text(size_, '\0');
    std::size_t read = 0;
    while (read < text.size()) {
        const ssize_t got = pread(fd_, text.data() + read, text.size() - read, static_cast<off_t>(read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        read += static_cast<std::size_t>(got);
    }
    text.resize(read);
    std::string_view rest = text;
    const std::size_t firstEnd = rest.find('\n');
    const std::string_view first = rest.substr(0, firstEnd);
    if (firstEnd == std::string_view::npos || first.substr(0, 2) != "A\t" || first.substr(2) != account_) {
        replay.ignored = "the check's journal " + path_ + " " +
                         (first.starts_with("A\t") ? "was written for another account"
                                                   : "names no account (an older version wrote it)") +
                         "; it is not read";
        return replay;
    }
    rest.remove_prefix(firstEnd + 1);
    // A last line without its end was cut short as it was written: its text may be another's start.
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
        const std::string_view line = rest.substr(0, end);
        if (line.size() < 2 || line[1] != '\t')
            continue;
        const std::string_view value = line.substr(2);
        switch (line[0]) {
        case 'R':
            replay.processed.push_back(AnsiToWide(value));
            break;
        case 'P':
            replay.pending.append(value).append("\r\n");
            break;
        case 'C':
            replay.confirmed.push_back(AnsiToWide(value));
            break;
        default:
            break;
        }
    }
    return replay;
}

std::string CheckJournal::Append(const std::vector<std::pair<char, std::string>>& lines) {
    std::string text;
    for (const auto& [kind, line] : lines) {
        // A line break in a text would make lines of their own: such a line is left out.
        if (line.find_first_of("\r\n") != std::string::npos)
            continue;
        text.append(1, kind).append(1, '\t').append(line).append(1, '\n');
    }
    if (text.empty())
        return {};
    if (fd_ < 0)
        return "the check's journal " + path_ + " is not open";
    if (size_ == 0)
        text.insert(0, "A\t" + account_ + "\n");
    if (size_ + text.size() > kMaxJournalBytes)
        return "the check's journal " + path_ + " is full (" + std::to_string(kMaxJournalBytes) + " bytes)";
    const ssize_t written = pwrite(fd_, text.data(), text.size(), static_cast<off_t>(size_));
    if (written != static_cast<ssize_t>(text.size())) {
        std::string error = Failed("write", path_);
        // The part written (a full disk) would end in a UID cut short: the lines go whole or not at all.
        if (written > 0 && ftruncate(fd_, static_cast<off_t>(size_)) != 0)
            error += "; it may end in a part of a line";
        return error;
    }
    size_ += text.size();
    return {};
}

std::string CheckJournal::Clear() {
    if (fd_ < 0)
        return {};
    if (ftruncate(fd_, 0) != 0)
        return Failed("empty", path_);
    size_ = 0;
    return {};
}

std::string RemoveCheckJournal(const std::string& accountsPath, const std::u16string& name) {
    const std::string path = JournalPath(accountsPath, name);
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return Failed("remove", path);
    return {};
}

} // namespace vlm::host
