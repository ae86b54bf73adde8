#include "host/rules/MessageFiles.h"

#include "framework/text/MailboxChunkReader.h"
#include "framework/text/MailboxSeparator.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vlm::host {
namespace {

// A message buffer that grew beyond this for one large message is given back rather than kept.
constexpr std::size_t kKeptCapacity = 1024 * 1024;

// Only a chunk that starts "From " can be a separator, which most lines show by their first bytes.
bool IsSeparator(std::string_view chunk) {
    return chunk.starts_with("From ") && KVBIsMailboxSeparator(KVBMailboxChunkText(chunk), false);
}

struct FileCloser {
    void operator()(const int* fd) const { close(*fd); }
};

} // namespace

void MessageSplitter::Take(std::string_view chunk) {
    if (kind_ == Kind::Undecided) {
        kind_ = IsSeparator(chunk) ? Kind::Mailbox : Kind::Single;
        if (kind_ == Kind::Mailbox)
            return;
    } else if (kind_ == Kind::Mailbox && IsSeparator(chunk)) {
        Deliver();
        return;
    }
    Append(chunk);
}

// A line of CRs only, ended by LF, is empty, as the stores count it; a line is followed chunk by chunk,
// so no byte of the message is looked at twice.
void MessageSplitter::Append(std::string_view chunk) {
    if (atLineStart_) {
        emptyBeforeLast_ = emptyBeforeLast_ || (hasText_ && onlyCrs_);
        lastLineStart_ = message_.size();
        onlyCrs_ = true;
    }
    message_.append(chunk);
    atLineStart_ = chunk.ends_with('\n');
    if (atLineStart_)
        chunk.remove_suffix(1);
    onlyCrs_ = onlyCrs_ && chunk.find_first_not_of('\r') == std::string_view::npos;
    hasText_ = true;
}

void MessageSplitter::Deliver() {
    if (kind_ == Kind::Mailbox) {
        if (!hasText_)
            return;
        // The empty line before the next separator separates; it is not part of the message unless
        // it ends the header.
        const bool endsHeader = !emptyBeforeLast_ && lastLineStart_ > 0;
        if (!endsHeader && atLineStart_ && onlyCrs_)
            message_.resize(lastLineStart_);
    }
    sink_(message_);
    if (message_.capacity() > kKeptCapacity)
        std::string().swap(message_);
    else
        message_.clear();
    hasText_ = false;
    emptyBeforeLast_ = false;
    lastLineStart_ = 0;
    atLineStart_ = true;
}

void MessageSplitter::Finish() {
    Deliver();
}

std::error_code ReadMessageFile(const std::filesystem::path& path, const MessageSink& sink) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::generic_category()};
    const std::unique_ptr<const int, FileCloser> closer(&fd);
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return {errno, std::generic_category()};
    if (S_ISDIR(st.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    MessageSplitter splitter(sink);
    std::vector<char> buffer;
    KVBMailboxChunkReader reader(fd, kKVBUnixMailboxChunkLimit, buffer);
    reader.Seek(0);
    for (std::string_view chunk; reader.Next(chunk);)
        splitter.Take(chunk);
    if (reader.Error() != 0)
        return {reader.Error(), std::generic_category()};
    splitter.Finish();
    return {};
}

} // namespace vlm::host
