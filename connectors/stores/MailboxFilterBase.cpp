/*
 * Answers the reading commands from a mailbox file through one open descriptor. OpenMailbox sets
 * the descriptor and the path, LoadMessageList fills the records and the listing from them, and
 * the read methods then use both under the same index to find a message's text. They go through
 * ForEachLinePart, which strips the stored line ends, so each caller puts CR LF back itself. A
 * message can therefore be read only after the listing and while the descriptor is open.
 */
#include "connectors/stores/MailboxFilterBase.h"

#include "connectors/stores/MailboxDotLock.h"
#include "connectors/stores/StoreLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// RETR text is handed on in parts of about this size, so the base flushes while the store reads.
constexpr std::size_t kPassOnSize = 16384;

} // namespace

CKVBMailboxFilterBase::CKVBMailboxFilterBase(std::string kindName)
    : CKVBBrokerFilterBase(std::move(kindName)) {}

CKVBMailboxFilterBase::~CKVBMailboxFilterBase() {
    CloseMailbox();
}

int CKVBMailboxFilterBase::OpenMailbox(const std::string& path) {
    CloseMailbox();
    if (path.empty())
        return ENOENT;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        int error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return error;
    }
    mailboxFd_ = fd;
    // Locks and the rewrite go to the file itself: a rename() over a symbolic link would replace the
    // link, and delivery agents lock the file they append to.
    char* real = realpath(path.c_str(), nullptr);
    // When the links cannot be resolved, the path is kept as given. realpath allocates its result,
    // hence the free, which accepts null.
    mailboxPath_ = real ? real : path;
    free(real);
    return 0;
}

void CKVBMailboxFilterBase::CloseMailbox() {
    if (mailboxFd_ >= 0)
        close(mailboxFd_);
    mailboxFd_ = -1;
}

HRESULT CKVBMailboxFilterBase::UnlockMaildrop() {
    if (mailboxFd_ < 0)
        return S_OK;
    // The member is cleared before the close, so that CloseMailbox in the destructor cannot close
    // the same number again, even when this close fails.
    int fd = mailboxFd_;
    mailboxFd_ = -1;
    if (close(fd) != 0) {
        ReportFileError(mailboxPath_, "Can't close file: ", errno);
        return E_FAIL;
    }
    return S_OK;
}

void CKVBMailboxFilterBase::ReportFileError(const std::string& path, std::string_view message, int code,
                                            std::string_view reply) {
    Log(kKVBLogError, KVBFileErrorReport(path, message, code));
    if (!reply.empty())
        QueueReply(reply);
}

HRESULT CKVBMailboxFilterBase::LoadMessageList() {
    Messages().RemoveAll();
    // Cleared together with the records, because textLengths is matched to them by index.
    listing_ = {};
    if (mailboxFd_ < 0)
        return E_FAIL;
    // Its destructor gives the locks back on every return below, so they last no longer than the
    // listing.
    KVBMailboxDotLock lock;
    if (LocksWhileListing()) {
        std::string lockedPath;
        if (int error = lock.Take(mailboxPath_, mailboxFd_, KVBMailboxDotLock::Kind::Read, &lockedPath)) {
            ReportFileError(lockedPath, "Can't lock file: ", error);
            return E_FAIL;
        }
        if (lock.RemovedStale())
            Log(kKVBLogPlain, "Removed the stale lock file " + mailboxPath_ + ".lock");
    }
    KVBMailboxChunkReader reader(mailboxFd_, Format().chunkLimit, readBuffer_);
    if (int error = KVBListMailbox(reader, Format(), Messages(), listing_)) {
        ReportFileError(mailboxPath_, "Can't read file: ", error);
        return E_FAIL;
    }
    return S_OK;
}

int CKVBMailboxFilterBase::ForEachLinePart(std::uint64_t offset, std::uint64_t size,
                                           const std::function<bool(std::string_view, bool)>& part) {
    KVBMailboxChunkReader reader(mailboxFd_, Format().chunkLimit, readBuffer_);
    reader.Seek(offset, offset + size);
    std::uint64_t consumed = 0;
    // A CR that ends a chunk that does not end the line: the line end's, when the next chunk is the LF
    // alone, else part of the text.
    bool heldCr = false;
    bool lineOpen = false;
    std::string_view chunk;
    while (consumed < size && reader.Next(chunk)) {
        consumed += chunk.size();
        // The last line may have no LF, so reaching size ends a line too.
        const bool endsLine = chunk.back() == '\n' || consumed >= size;
        std::string_view text = chunk;
        if (endsLine) {
            // The line end is LF or CR LF; any CR before those is text, as stored.
            if (text.back() == '\n')
                text.remove_suffix(1);
            // For "abc\r\n" split into "abc\r" and "\n", the first chunk passes "abc" and holds
            // the CR. The second is empty without its LF, so the held CR is dropped and an empty
            // part ends the line.
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            else if (text.empty())
                heldCr = false;
        }
        // A CR still held here was text and goes out before what follows it. A false from part
        // stops the reading and is no error.
        if (heldCr && !part("\r", false))
            return 0;
        heldCr = !endsLine && text.back() == '\r';
        if (heldCr)
            text.remove_suffix(1);
        lineOpen = !endsLine;
        if ((endsLine || !text.empty()) && !part(text, endsLine))
            return 0;
    }
    if (reader.Error() != 0)
        return reader.Error();
    // A line is still open here only when the file ended before size bytes were read; the caller
    // gets its line end all the same.
    if (lineOpen)
        part({}, true);
    return 0;
}

std::uint64_t CKVBMailboxFilterBase::TextLength(LONG index) const {
    return listing_.textLengths[static_cast<std::size_t>(index)];
}

HRESULT CKVBMailboxFilterBase::ReadHeader(LONG index, std::string& buffer) {
    const KVBBrokerMessageRecord& record = Messages()[index];
    bool lineEmpty = true;
    int error =
        ForEachLinePart(record.TextOffset, TextLength(index), [&](std::string_view text, bool endsLine) {
            buffer.append(text);
            // Gathered over all parts of a line: a long line whose last part is empty does not end
            // the header.
            lineEmpty = lineEmpty && text.empty();
            if (!endsLine)
                return true;
            buffer.append("\r\n");
            bool more = !lineEmpty;
            lineEmpty = true;
            return more;
        });
    if (error != 0) {
        ReportFileError(mailboxPath_, "Can't read file: ", error);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKVBMailboxFilterBase::ReadMessage(LONG index, std::string& buffer) {
    const KVBBrokerMessageRecord& record = Messages()[index];
    // Queued before the text is read, with the size from the listing. A read that fails later
    // gives E_FAIL after part of the message may have been passed on.
    QueueStatusLine(record.Size);
    std::size_t passed = buffer.size();
    int error =
        ForEachLinePart(record.TextOffset, TextLength(index), [&](std::string_view text, bool endsLine) {
            buffer.append(text);
            if (endsLine)
                buffer.append("\r\n");
            if (buffer.size() - passed >= kPassOnSize) {
                // Only the bytes added since the last call are passed. The view points into
                // buffer, whose next append may move it.
                OnSourceData(std::string_view(buffer).substr(passed));
                passed = buffer.size();
            }
            return true;
        });
    if (passed < buffer.size())
        OnSourceData(std::string_view(buffer).substr(passed));
    if (error != 0) {
        ReportFileError(mailboxPath_, "Can't read file: ", error);
        return E_FAIL;
    }
    CompleteHeader(buffer);
    return S_OK;
}

// The number of body lines is not used here: take ends the reading by returning false. A failed
// read is logged and gives S_FALSE, unlike the E_FAIL of the other read methods.
HRESULT CKVBMailboxFilterBase::ReadTopText(LONG index, std::int64_t,
                                           const std::function<bool(std::string_view)>& take) {
    const int error = ForEachLinePart(
        Messages()[index].TextOffset, TextLength(index),
        [&](std::string_view text, bool endsLine) { return take(text) && (!endsLine || take("\r\n")); });
    if (error != 0) {
        ReportFileError(mailboxPath_, "Can't read file: ", error);
        return S_FALSE;
    }
    return S_OK;
}
