// Reading messages from files given on the command line, as a stream, split by the mailbox stores'
// rule: a file whose first line is an mbox separator line (framework/text/MailboxSeparator.h, read in
// the chunks of the Unix mailbox's line buffer) is a mailbox, and each separator line opens a message;
// any other file is one message (an .eml file). A mailbox message is its text without the separator
// line and, as the stores read it (framework/text/MailboxMessageText.h), without the empty line that
// ends it before the next separator (or the end of the file), unless that is its only empty line and
// not its first: it then ends the header of a message without a body. ">From " lines stay as they are.
// A separator directly followed by another, or by the end of the file, makes no message. Line ends are
// LF or CR LF, kept as they are, a CR before them being text; a last line without one is kept too.
//
// Text of nothing but line ends (CR, LF) is no message: in a mailbox it is left out as a separator with
// nothing after it is, and a file of it (an empty file too) holds no message, which the reader reports.
// An empty file whose name ends in ".mbox" is an empty mailbox.
//
// Memory: the message being read and the read block, however large the file or its lines are.
#pragma once

#include "framework/text/MailboxMessageText.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace vlm::host {

// Gets each message as soon as it is whole; the text is the splitter's, and changes after the call.
using MessageSink = std::function<void(std::string& message)>;

// Splits a file, given in order as KVBMailboxChunkReader runs (or chunks, each a run of its own), into
// messages.
class MessageSplitter {
public:
    explicit MessageSplitter(MessageSink sink) : sink_(std::move(sink)) {}

    void Take(std::string_view run);
    // Hands over the last message. False when the file is no mailbox and holds no message.
    bool Finish();

private:
    enum class Kind { Undecided, Mailbox, Single };

    void Deliver();

    MessageSink sink_;
    Kind kind_ = Kind::Undecided;
    std::string message_;
    KVBMailboxMessageText text_;
};

// Why a file that could be read gives no message.
enum class MessageFileError { NoMessage = 1 };
std::error_code make_error_code(MessageFileError error);

// Hands each message of the file at path to sink, in order. When the file cannot be opened or read,
// or is a directory, the system's reason, after the messages read before the failure;
// MessageFileError::NoMessage for a file that holds no message.
std::error_code ReadMessageFile(const std::filesystem::path& path, const MessageSink& sink);

} // namespace vlm::host

template <> struct std::is_error_code_enum<vlm::host::MessageFileError> : std::true_type {};
