#include "host/rules/MessageFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm::host {
namespace {

// Bytes asked of each read(): few system calls per message, and small next to the memory a
// message takes while the rules run over it.
constexpr std::size_t kReadBlock = 64 * 1024;
// A message buffer that grew beyond this for one large message is given back rather than kept.
constexpr std::size_t kKeptCapacity = 1024 * 1024;

constexpr std::string_view kEnvelope = "From ";

bool IsEmptyLine(std::string_view line) {
    return line == "\n" || line == "\r\n";
}

struct FileCloser {
    void operator()(const int* fd) const { close(*fd); }
};

} // namespace

void MessageSplitter::Feed(std::string_view bytes) {
    if (kind_ == Kind::Single) {
        message_.append(bytes);
        return;
    }
    while (!bytes.empty()) {
        bytes.remove_prefix(TakeTextLines(bytes));
        if (bytes.empty())
            return;
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end == std::string_view::npos ? end : end + 1);
        bytes.remove_prefix(piece.size());
        Take(piece);
        if (kind_ == Kind::Single) {
            message_.append(bytes);
            return;
        }
    }
}

// The whole lines at the start of bytes that can only be message text (they start with neither 'F'
// nor '>') go to the message in one piece; the count of bytes taken. Nothing while a line is half
// read or before the file is known to be a mailbox.
std::size_t MessageSplitter::TakeTextLines(std::string_view bytes) {
    if (kind_ != Kind::Mailbox || line_ != Line::Deciding || !start_.empty())
        return 0;
    std::size_t taken = 0;
    for (;;) {
        const std::size_t end = bytes.find('\n', taken);
        if (end == std::string_view::npos || bytes[taken] == 'F' || bytes[taken] == '>')
            break;
        afterEmptyLine_ = IsEmptyLine(bytes.substr(taken, end + 1 - taken));
        taken = end + 1;
        if (taken == bytes.size())
            break;
    }
    message_.append(bytes.substr(0, taken));
    return taken;
}

// piece is the rest of the current line or a part of it: it holds no LF but maybe at its end.
void MessageSplitter::Take(std::string_view piece) {
    const bool ended = piece.ends_with('\n');
    if (line_ == Line::Deciding) {
        start_.append(piece);
        Decide(ended);
    } else if (line_ != Line::Envelope) {
        message_.append(piece);
    }
    if (ended && kind_ == Kind::Mailbox)
        EndLine(line_ == Line::Text && lineIsEmpty_);
}

// Classifies the line from start_ once its start tells (or it ended) and moves what belongs to the
// message there; the rest of the line then goes straight to the message, or nowhere.
void MessageSplitter::Decide(bool lineEnded) {
    const std::string_view s = start_;
    if (kind_ == Kind::Undecided) {
        if (!lineEnded && s.size() < kEnvelope.size())
            return;
        if (!s.starts_with(kEnvelope)) {
            kind_ = Kind::Single;
            message_ = std::move(start_);
            start_.clear();
            return;
        }
        kind_ = Kind::Mailbox;
    }
    // Scanning on from where the last piece's scan stopped keeps a long run of '>' linear.
    quotes_ = std::min(s.find_first_not_of('>', quotes_), s.size());
    const std::size_t quotes = quotes_;
    if (!lineEnded && s.size() < quotes + kEnvelope.size())
        return;
    const bool from = s.substr(quotes).starts_with(kEnvelope);
    lineIsEmpty_ = false;
    if (from && quotes == 0 && afterEmptyLine_) {
        line_ = Line::Envelope;
        Deliver();
        open_ = true;
    } else if (from && quotes > 0) {
        line_ = Line::Quoted;
        message_.append(s.substr(1));
    } else {
        line_ = Line::Text;
        lineIsEmpty_ = IsEmptyLine(s);
        message_.append(s);
    }
    start_.clear();
    quotes_ = 0;
}

void MessageSplitter::EndLine(bool empty) {
    afterEmptyLine_ = empty;
    line_ = Line::Deciding;
}

void MessageSplitter::Deliver() {
    if (kind_ == Kind::Mailbox) {
        if (!open_)
            return;
        // The empty line before the next "From " line separates; it is not part of the message.
        if (message_.ends_with("\r\n\r\n"))
            message_.resize(message_.size() - 2);
        else if (message_.ends_with("\n\n"))
            message_.pop_back();
    }
    sink_(message_);
    if (message_.capacity() > kKeptCapacity)
        std::string().swap(message_);
    else
        message_.clear();
}

void MessageSplitter::Finish() {
    if (kind_ == Kind::Undecided) {
        kind_ = Kind::Single;
        message_ = std::move(start_);
        start_.clear();
    } else if (kind_ == Kind::Mailbox && line_ == Line::Deciding && !start_.empty()) {
        Decide(true);
    }
    Deliver();
    open_ = false;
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
    const auto block = std::make_unique<char[]>(kReadBlock);
    for (;;) {
        const ssize_t n = read(fd, block.get(), kReadBlock);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {errno, std::generic_category()};
        if (n == 0)
            break;
        splitter.Feed(std::string_view(block.get(), static_cast<std::size_t>(n)));
    }
    splitter.Finish();
    return {};
}

} // namespace vlm::host
