// Reading messages from files given on the command line, as a stream: a file that starts with an
// mbox "From " line is a mailbox and holds one message per "From " line that follows an empty line
// (or starts the file); any other file is one message (an .eml file). Mailbox messages lose their
// "From " line, quoted ">From " lines lose one ">" (mboxrd), and the empty line before the next
// "From " line (or the last one of the file) is no part of the message. Line ends are LF or CR LF,
// kept as they are; a last line without a line end is kept too.
//
// Memory: the message being read, the block being read and the start of the line being classified
// (a line's leading ">" run and five bytes more), however large the file or its lines are.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vlm::host {

// Gets each message as soon as it is whole; the text is the splitter's, and changes after the call.
using MessageSink = std::function<void(std::string& message)>;

// Splits bytes fed in pieces of any size into messages.
class MessageSplitter {
public:
    explicit MessageSplitter(MessageSink sink) : sink_(std::move(sink)) {}

    void Feed(std::string_view bytes);
    // Hands over the last message: after bytes were fed, or an empty one when none were.
    void Finish();

private:
    enum class Kind { Undecided, Mailbox, Single };
    // What the line being read is, once its start tells.
    enum class Line { Deciding, Envelope, Quoted, Text };

    std::size_t TakeTextLines(std::string_view bytes);
    void Take(std::string_view piece);
    void Decide(bool lineEnded);
    void EndLine(bool empty);
    void Deliver();

    MessageSink sink_;
    Kind kind_ = Kind::Undecided;
    Line line_ = Line::Deciding;
    std::string start_;      // the line's bytes while Deciding
    std::size_t quotes_ = 0; // leading '>' of start_ counted so far
    std::string message_;
    bool afterEmptyLine_ = true;
    bool lineIsEmpty_ = false;
    bool open_ = false; // a mailbox message has begun
};

// Hands each message of the file at path to sink, in order. When the file cannot be opened or read,
// or is a directory, the system's reason, after the messages read before the failure.
std::error_code ReadMessageFile(const std::filesystem::path& path, const MessageSink& sink);

} // namespace vlm::host
