#include "host/check/CheckJournal.h"

#include "framework/persistence/NameCrc32.h"
#include "framework/text/Md5.h"
#include "platform/win32/CodePage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_set>
#include <utility>

namespace vlm::host {

namespace {

// Each try finds the journal removed or replaced by another process after it opened it, which only a
// stream of `accounts remove` and checks of one account can keep doing.
constexpr int kOpenAttempts = 8;
// The longest name of a file the file systems take.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::string_view kJournalMark = ".check.";
// How much of an old-named journal is read to find whose it is: an account line is far shorter.
constexpr std::size_t kMaxAccountLineBytes = 64 * 1024;

// The name with every unit but an ASCII letter, digit, '-' or '_' escaped: %XX up to 0xFF, else
// %uXXXX ('u' is no hex digit), so that no two names give one text.
std::string EscapedName(const std::u16string& name) {
    std::string text;
    for (const char16_t unit : name) {
        if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
            (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_') {
            text += static_cast<char>(unit);
            continue;
        }
        char escaped[8];
        if (unit <= 0xFF)
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(unit));
        else
            std::snprintf(escaped, sizeof escaped, "%%u%04X", static_cast<unsigned>(unit));
        text += escaped;
    }
    return text;
}

// The MD5 in hex of the name's UTF-16 units, low byte first.
std::string NameDigest(const std::u16string& name) {
    KVBMD5Context context;
    MD5Init(&context);
    for (const char16_t unit : name) {
        const BYTE bytes[2] = {static_cast<BYTE>(unit & 0xFF), static_cast<BYTE>(unit >> 8)};
        MD5Update(&context, bytes, 2);
    }
    BYTE digest[16];
    MD5Final(digest, &context);
    std::string hex;
    for (const BYTE byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        hex += pair;
    }
    return hex;
}

std::string JournalPath(const std::string& accountsPath, const std::u16string& name) {
    const std::size_t taken =
        std::filesystem::path(accountsPath).filename().string().size() + kJournalMark.size();
    std::string part = EscapedName(name);
    // '#' is escaped in the other form: a digest never names the journal of a name kept whole.
    if (taken + part.size() > kMaxFileNameBytes)
        part = "#" + NameDigest(name);
    return accountsPath + std::string(kJournalMark) + part;
}

// The name older versions gave the journal, after the CRC-32 of the account's name.
std::string OldJournalPath(const std::string& accountsPath, const std::u16string& name) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(KVBNameCRC32(WideToAnsi(name).c_str())));
    return accountsPath + "." + crc + ".check";
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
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

std::vector<std::string> JournalAccountFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '%' && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 &&
                   HexValue(line[i + 2]) >= 0) {
            fields.back() += static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
            i += 2;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

CheckJournal::CheckJournal(const std::string& accountsPath, const std::u16string& name)
    : path_(JournalPath(accountsPath, name)), oldPath_(OldJournalPath(accountsPath, name)), name_(name) {}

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
        return size_ == 0 ? AdoptOldJournal(error) : Opened::Locked;
    }
    error = "cannot lock the check's journal " + path_ + ": it keeps being removed or replaced";
    return Opened::Failed;
}

CheckJournal::Opened CheckJournal::AdoptOldJournal(std::string& error) {
    const int fd = open(oldPath_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Opened::Locked;
    struct stat old {};
    if (fstat(fd, &old) != 0 || !S_ISREG(old.st_mode) ||
        static_cast<std::size_t>(old.st_size) > kMaxJournalBytes) {
        close(fd);
        return Opened::Locked;
    }
    std::string head(std::min<std::size_t>(static_cast<std::size_t>(old.st_size), kMaxAccountLineBytes),
                     '\0');
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::string_view first = std::string_view(head).substr(0, head.find('\n'));
    // Another account whose name has the same CRC keeps its own; one without an account line is
    // nobody's for sure, and Read drops it.
    if (first.starts_with("A\t") && JournalAccountFields(first.substr(2)).front() != WideToAnsi(name_)) {
        close(fd);
        return Opened::Locked;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        if (!busy)
            error = Failed("lock", oldPath_);
        close(fd);
        return busy ? Opened::Busy : Opened::Failed;
    }
    struct stat named {};
    if (stat(oldPath_.c_str(), &named) != 0 || named.st_dev != old.st_dev || named.st_ino != old.st_ino ||
        fstat(fd, &old) != 0) {
        close(fd);
        return Opened::Locked;
    }
    // Over the empty journal this object holds locked: a check that opens the name from now on finds
    // the old one, locked by this object too.
    if (rename(oldPath_.c_str(), path_.c_str()) != 0) {
        error = Failed("move", oldPath_);
        close(fd);
        return Opened::Failed;
    }
    close(fd_);
    fd_ = fd;
    size_ = static_cast<std::size_t>(old.st_size);
    return Opened::Locked;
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
    const bool named = first.starts_with("A\t");
    const bool ours = firstEnd != std::string_view::npos && named && first.substr(2) == account_;
    if (!ours)
        replay.ignored =
            "the check's journal " + path_ + " " +
            (named ? "was written for another account" : "names no account (an older version wrote it)") +
            "; it is not read";
    if (!ours && !named)
        return replay;
    rest.remove_prefix(firstEnd == std::string_view::npos ? rest.size() : firstEnd + 1);
    std::vector<std::string> asked;
    std::unordered_set<std::string> confirmed;
    // A last line without its end was cut short as it was written: its text may be another's start.
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
        const std::string_view line = rest.substr(0, end);
        if (line.size() < 2 || line[1] != '\t')
            continue;
        const std::string_view value = line.substr(2);
        switch (line[0]) {
        case 'R':
            if (ours)
                replay.processed.push_back(AnsiToWide(value));
            else
                ++replay.dropped.processed;
            break;
        case 'P':
            if (ours)
                replay.pending.append(value).append("\r\n");
            else
                asked.emplace_back(value.substr(0, value.find('\t')));
            break;
        case 'C':
            if (ours)
                replay.confirmed.push_back(AnsiToWide(value));
            else
                confirmed.emplace(value);
            break;
        default:
            break;
        }
    }
    if (!ours) {
        replay.dropped.account = JournalAccountFields(first.substr(2));
        std::unordered_set<std::string> listed;
        for (std::string& uid : asked)
            if (!confirmed.contains(uid) && listed.insert(uid).second)
                replay.dropped.removals.push_back(std::move(uid));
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

std::string CheckJournal::Discard() {
    if (fd_ < 0)
        return {};
    if (unlink(path_.c_str()) != 0 && errno != ENOENT)
        return Failed("remove", path_);
    close(std::exchange(fd_, -1));
    size_ = 0;
    return {};
}

} // namespace vlm::host
