/*
 * Streams a file into messages and hands each to a sink. ReadMessageFile feeds the reader's runs
 * to a MessageSplitter, whose first run settles for good whether the file is a mailbox or a single
 * message. Text gathers in message_ while text_ keeps track of its lines, so both must take the
 * same runs and be reset together. Finish has to follow the last run, since nothing else delivers
 * the last message.
 */
#include "host/rules/MessageFiles.h"

#include "framework/text/MailboxChunkReader.h"
#include "framework/text/MailboxSeparator.h"
#include "platform/win32/AsciiCase.h"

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

// Closes the descriptor through a pointer to the local variable, which must therefore be declared
// before its owner.
struct FileCloser {
    void operator()(const int* fd) const { close(*fd); }
};

bool IsMailboxName(const std::filesystem::path& path) {
    return EqualsNoCase(path.extension().native(), ".mbox");
}

class MessageFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "message file"; }
    std::string message(int) const override { return "holds no message"; }
};

} // namespace

std::error_code make_error_code(MessageFileError error) {
    // Error codes compare their categories by address, so there must be just one instance.
    static const MessageFileCategory category;
    return {static_cast<int>(error), category};
}

void MessageSplitter::Take(std::string_view run) {
    // Only a run's first chunk can begin "From ", and a run that does is that chunk alone.
    if (kind_ == Kind::Undecided) {
        kind_ = IsSeparator(run) ? Kind::Mailbox : Kind::Single;
        // No message comes before the first separator, so there is nothing to deliver. In a single
        // message, later "From " lines are plain text.
        if (kind_ == Kind::Mailbox)
            return;
    } else if (kind_ == Kind::Mailbox && IsSeparator(run)) {
        Deliver();
        return;
    }
    message_.append(run);
    text_.Add(run);
}

void MessageSplitter::Deliver() {
    if (text_.HasText()) {
        if (kind_ == Kind::Mailbox)
            message_.resize(message_.size() - text_.SeparatingLineBytes());
        sink_(message_);
    }
    // clear() keeps the capacity, so a buffer over 1 MiB is swapped with an empty string to
    // release its memory.
    if (message_.capacity() > kKeptCapacity)
        std::string().swap(message_);
    else
        message_.clear();
    text_ = {};
}

bool MessageSplitter::Finish() {
    // Asked before Deliver, which resets text_. A mailbox of separators alone still returns true.
    const bool message = text_.HasText();
    Deliver();
    return message || kind_ == Kind::Mailbox;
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
    // Only a regular file's size shows that it is empty; a pipe can report 0 and still have data.
    if (S_ISREG(st.st_mode) && st.st_size == 0 && IsMailboxName(path))
        return {};
    MessageSplitter splitter(sink);
    std::vector<char> buffer;
    KVBMailboxChunkReader reader(fd, kKVBUnixMailboxChunkLimit, buffer);
    reader.Seek(0);
    for (std::string_view run; reader.NextRun(run);)
        splitter.Take(run);
    // Returning before Finish keeps a message cut short by a read error from reaching the sink.
    if (reader.Error() != 0)
        return {reader.Error(), std::generic_category()};
    if (!splitter.Finish())
        return MessageFileError::NoMessage;
    return {};
}

} // namespace vlm::host
