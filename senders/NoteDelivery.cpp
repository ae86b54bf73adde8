#include "senders/NoteDelivery.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace note_delivery {
// Every four-digit number once: past that the polling directory is full of waiting notes.
constexpr unsigned kNameNumbers = 0x10000;

std::string Joined(std::string folder, const std::string& name) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder + "/" + name;
}

bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Writes all of bytes to fd; false with errno set.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Creates path exclusively with bytes; -1 when it exists already, else 0 or the errno of the failure
// (the file then removed).
int CreateWith(const std::string& path, std::string_view bytes) {
    // The note is for the paging program only: no other user reads it, in the temporary folder or after.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? -1 : errno;
    const bool written = WriteAll(fd, bytes);
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (written && closed)
        return 0;
    const int error = written ? errno : writeError;
    unlink(path.c_str());
    return error;
}

// Moves from to a target that must not exist: 0, -1 when the target exists, else the errno. Across
// file systems the note is copied and the temporary file removed.
int MoveNew(const std::string& from, const std::string& to, std::string_view bytes) {
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    if (errno != EXDEV && errno != EPERM)
        return errno;
    const int copied = CreateWith(to, bytes);
    if (copied == 0)
        unlink(from.c_str());
    return copied;
}
} // namespace note_delivery

std::string KVBNoteText(std::string_view recipient, std::string_view sender, std::string_view message) {
    std::string note;
    note.reserve(recipient.size() + sender.size() + message.size() + 4);
    note.append(recipient).append("\r\n").append(sender).append("\r\n").append(message);
    return note;
}

KVBNoteDelivery KVBDeliverNote(const std::string& tempFolder, const std::string& pollingDirectory,
                               std::string_view note, unsigned start) {
    using namespace note_delivery;
    KVBNoteDelivery delivery;
    for (unsigned attempt = 0; attempt < kNameNumbers; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "not%04X.TMP.asc", (start + attempt) & 0xFFFFu);
        const std::string temporary = Joined(tempFolder, name);
        const std::string target = Joined(pollingDirectory, name);
        if (Exists(target))
            continue;
        const int created = CreateWith(temporary, note);
        if (created < 0)
            continue;
        if (created > 0)
            return {KVBNoteDelivery::Outcome::FileFailed, temporary, created};
        const int moved = MoveNew(temporary, target, note);
        if (moved == 0)
            return {KVBNoteDelivery::Outcome::Delivered, target, 0};
        unlink(temporary.c_str());
        if (moved > 0)
            return {KVBNoteDelivery::Outcome::MoveFailed, target, moved};
        // Taken in the meantime: the note goes under another name.
    }
    return delivery;
}
