#include "host/check/CheckJournal.h"

#include "framework/persistence/NameCrc32.h"
#include "platform/win32/CodePage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vlm::host {

namespace {

std::string JournalPath(const std::string& accountsPath, const std::u16string& name) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(KVBNameCRC32(WideToAnsi(name).c_str())));
    return accountsPath + "." + crc + ".check";
}

std::string Failed(const std::string& what, const std::string& path) {
    return "cannot " + what + " the check's journal " + path + ": " + std::strerror(errno);
}

} // namespace

CheckJournal::CheckJournal(const std::string& accountsPath, const std::u16string& name)
    : path_(JournalPath(accountsPath, name)) {}

CheckJournal::~CheckJournal() {
    if (fd_ >= 0)
        close(fd_);
}

CheckJournal::Replay CheckJournal::Read() const {
    Replay replay;
    std::ifstream file(path_, std::ios::binary);
    std::string line;
    // A last line without its end was cut short as it was written: its text may be another's start.
    while (std::getline(file, line) && !file.eof()) {
        if (line.size() < 2 || line[1] != '\t')
            continue;
        const std::string_view text = std::string_view(line).substr(2);
        switch (line[0]) {
        case 'R':
            replay.processed.push_back(AnsiToWide(text));
            break;
        case 'P':
            replay.pending.append(text).append("\r\n");
            break;
        case 'C':
            replay.confirmed.push_back(AnsiToWide(text));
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
        fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return Failed("open", path_);
    const off_t end = lseek(fd_, 0, SEEK_END);
    const ssize_t written = write(fd_, text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size())) {
        std::string error = Failed("write", path_);
        // The part written (a full disk) would end in a UID cut short: the lines go whole or not at all.
        if (written > 0 && (end < 0 || ftruncate(fd_, end) != 0))
            error += "; it may end in a part of a line";
        return error;
    }
    return {};
}

std::string CheckJournal::Clear() {
    if (fd_ >= 0 ? ftruncate(fd_, 0) != 0 : (unlink(path_.c_str()) != 0 && errno != ENOENT))
        return Failed("empty", path_);
    return {};
}

} // namespace vlm::host
