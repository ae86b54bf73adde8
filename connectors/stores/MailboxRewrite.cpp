/*
 * Deletes messages from a mailbox by writing the kept ones to a temporary file beside it and
 * renaming that over the mailbox. Under both locks, the listed part is read in full and checked
 * against the listing's length and CRC-32, then whatever follows it is copied as it stands. Until
 * the rename, each failure removes the temporary file and leaves the mailbox's content untouched.
 * The records must be those of the listing, in file order, because the copy walks forward through
 * them once.
 */
#include "connectors/stores/MailboxRewrite.h"

#include "connectors/stores/MailboxDotLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint64_t kToEnd = UINT64_MAX;

// The copy's buffer.
constexpr std::size_t kCopyChunk = 262144;
// How often mail appended during the copy is carried over before the rename; a mailbox still growing
// after that is left as it is rather than renamed over while written.
constexpr int kTailRounds = 8;

// Owns one descriptor and closes it on every return path. It can't be copied, as two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Lets the caller see an error that only close reports. The member is cleared even on failure,
    // so the destructor does not close again.
    int Close() {
        int result = close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the rest is tried again. A result of 0 is turned into
// ENOSPC, since repeating it could loop forever.
int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : ENOSPC;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return 0;
}

// Copies from..to of in to out (when keep), adding the bytes to *crc. 0, or the errno with *readFailed
// telling which side failed; a file shorter than to is a read failure (ENODATA) unless to is kToEnd.
// *reached (when given) receives the offset after the last byte copied.
int Copy(int in, int out, std::uint64_t from, std::uint64_t to, bool keep, std::vector<char>& buffer,
         uLong* crc, bool* readFailed, std::uint64_t* reached = nullptr) {
    while (from < to) {
        // Set before each read, so the offset is right as well when the end of the file or an
        // error ends the copy.
        if (reached)
            *reached = from;
        // The minimum is taken in 64 bits before narrowing, as the distance to kToEnd is huge.
        // With full reads, 300000 bytes pass as 262144 and then 37856.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
        ssize_t got = pread(in, buffer.data(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 && to == kToEnd)
            return 0;
        if (got <= 0) {
            *readFailed = true;
            return got < 0 ? errno : ENODATA;
        }
        // Bytes that are not kept count too, so a changed byte in a deleted message is also
        // noticed.
        if (crc)
            *crc = crc32(*crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
        if (keep) {
            if (int error = WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) {
                *readFailed = false;
                return error;
            }
        }
        from += static_cast<std::uint64_t>(got);
    }
    if (reached)
        *reached = from;
    return 0;
}

// Removes the temporary file a rewrite that died left, when it is a plain file of this user.
bool RemoveLeftOver(const std::string& temporary) {
    struct stat status {};
    return lstat(temporary.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           status.st_nlink == 1 && unlink(temporary.c_str()) == 0;
}

KVBMailboxRewriteError Failure(int code, std::string message, std::string path) {
    return {code, std::move(message), std::move(path), {}};
}

KVBMailboxRewriteError Rewrite(const std::string& mailbox, const KVBBrokerMessageArray& messages,
                               const KVBMailboxListing& listing, const std::function<void()>& beforeTailCheck,
                               std::vector<std::string>& removed) {
    const std::string temporary = mailbox + ".tmp";
    // Opened for writing although it is only read, because an fcntl write lock needs a writable
    // descriptor. Declared before the lock, so that it is closed after the lock is released.
    Descriptor in(open(mailbox.c_str(), O_RDWR | O_CLOEXEC));
    if (in.Get() < 0)
        return Failure(errno, "Can't open file for reading: ", mailbox);
    KVBMailboxDotLock lock;
    std::string lockedPath;
    if (int error = lock.Take(mailbox, in.Get(), KVBMailboxDotLock::Kind::Write, &lockedPath))
        return Failure(error, "Delete old messages failed. Can't lock file: ", lockedPath);
    if (lock.RemovedStale())
        removed.push_back(mailbox + ".lock");
    // Done only under the locks, so the file does not belong to another rewrite that holds them.
    // If something else bears that name, it stays and the exclusive open below fails.
    if (RemoveLeftOver(temporary))
        removed.push_back(temporary);
    struct stat status {};
    if (fstat(in.Get(), &status) != 0)
        return Failure(errno, "Can't open file for reading: ", mailbox);
    // Finds a shortened mailbox before a temporary file is made; the copy would report it as a
    // failed read instead.
    if (static_cast<std::uint64_t>(status.st_size) < listing.listedEnd)
        return Failure(ESTALE,
                       "Delete old messages failed. The mailbox changed since it was listed: ", mailbox);

    // Mode 0600 keeps the mail from other users while the copy is being written; the mailbox's own
    // mode follows once the content is complete.
    Descriptor out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Get() < 0)
        return Failure(errno, "Delete old messages failed. Can't create temporary file: ", temporary);
    // Defined after the exclusive open, so it only removes a file made here. The error is already
    // built when unlink runs and may change errno.
    auto abandon = [&](KVBMailboxRewriteError error) {
        unlink(temporary.c_str());
        return error;
    };

    std::vector<char> buffer(kCopyChunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t covered = 0;
    bool readFailed = false;
    auto copy = [&](std::uint64_t from, std::uint64_t to, bool keep) {
        return Copy(in.Get(), out.Get(), from, to, keep, buffer, &crc, &readFailed);
    };
    // Every byte of the listed part is read, kept or not, so its CRC proves it unchanged.
    for (LONG i = 0; i < messages.Count(); ++i) {
        // The gap before a record, such as a separator with no text, is read for the CRC but not
        // written. With records at 0 (length 100) and 130 (length 50), bytes 100 to 129 are
        // dropped and covered ends at 180.
        const KVBBrokerMessageRecord& record = messages[i];
        int error = copy(covered, record.SourceOffset, false);
        if (error == 0)
            error = copy(record.SourceOffset, std::uint64_t{record.SourceOffset} + record.SourceLength,
                         !record.Deleted);
        if (error != 0)
            return abandon(readFailed
                               ? Failure(error, "Can't open file for reading: ", mailbox)
                               : Failure(error, "Delete old messages failed. Can't write file: ", temporary));
        covered = std::uint64_t{record.SourceOffset} + record.SourceLength;
    }
    // With no records both values are still at their start and match an empty listing, and the
    // whole file is then copied as tail.
    if (static_cast<std::uint32_t>(crc) != listing.listedCrc || covered != listing.listedEnd)
        return abandon(Failure(
            ESTALE, "Delete old messages failed. The mailbox changed since it was listed: ", mailbox));
    // Up to the end as it is now, so mail appended by a program that ignores the locks is kept too.
    std::uint64_t copied = covered;
    auto copyTail = [&] {
        // Continues at copied and moves it forward, so each call adds only new bytes. No CRC is
        // kept, as the listed one ends at listedEnd.
        return Copy(in.Get(), out.Get(), copied, kToEnd, true, buffer, nullptr, &readFailed, &copied);
    };
    auto copyFailure = [&](int error) {
        return abandon(readFailed
                           ? Failure(error, "Can't open file for reading: ", mailbox)
                           : Failure(error, "Delete old messages failed. Can't write file: ", temporary));
    };
    if (int error = copyTail())
        return copyFailure(error);
    // The rename puts a new file in the mailbox's place, so mode, owner and group have to be
    // carried over, or delivery agents and the user could lose access.
    if (fchmod(out.Get(), status.st_mode & 07777) != 0)
        return abandon(Failure(errno, "Delete old messages failed. Can't write file: ", temporary));
    if ((status.st_uid != geteuid() || status.st_gid != getegid()) &&
        fchown(out.Get(), status.st_uid, status.st_gid) != 0)
        return abandon(Failure(errno, "Delete old messages failed. Can't write file: ", temporary));
    // The content must reach the disk before the rename, or a crash could leave the mailbox's name
    // on an incomplete file.
    if (fsync(out.Get()) != 0)
        return abandon(Failure(errno, "Delete old messages failed. Can't write file: ", temporary));
    if (beforeTailCheck)
        beforeTailCheck();
    // Writing the copy out takes long on a large mailbox: what was appended meanwhile goes along.
    for (int round = 0;; ++round) {
        // With 1000 bytes copied and a size of 1200, a round adds 200, and the next finds them
        // equal and ends. A size below copied means the file was cut, so the rewrite is given up.
        if (fstat(in.Get(), &status) != 0)
            return abandon(Failure(errno, "Can't open file for reading: ", mailbox));
        const auto size = static_cast<std::uint64_t>(status.st_size);
        if (size == copied)
            break;
        if (size < copied || round == kTailRounds)
            return abandon(Failure(
                ESTALE, "Delete old messages failed. The mailbox changed since it was listed: ", mailbox));
        if (int error = copyTail())
            return copyFailure(error);
        if (fsync(out.Get()) != 0)
            return abandon(Failure(errno, "Delete old messages failed. Can't write file: ", temporary));
    }
    // Closed before the rename, while a late write error can still abandon the copy.
    if (int error = out.Close())
        return abandon(Failure(error, "Delete old messages failed. Can't write file: ", temporary));
    // Descriptors opened earlier keep reading the replaced file, and the fcntl lock stays with it;
    // from here only the dotlock guards the name.
    if (rename(temporary.c_str(), mailbox.c_str()) != 0)
        return abandon(
            Failure(errno, "Delete old messages failed. Can't move file: " + temporary + " into: ", mailbox));
    return {};
}

} // namespace

KVBMailboxRewriteError KVBRewriteMailbox(const std::string& mailbox, const KVBBrokerMessageArray& messages,
                                         const KVBMailboxListing& listing,
                                         const std::function<void()>& beforeTailCheck) {
    // Kept outside Rewrite, so files removed on the way are reported also when the rewrite fails.
    std::vector<std::string> removed;
    KVBMailboxRewriteError result = Rewrite(mailbox, messages, listing, beforeTailCheck, removed);
    result.removed = std::move(removed);
    return result;
}
