/*
 * Speaks IMAP over a connector: sends tagged commands, parses the answers into a tree of items per
 * line, and files the lines under the command's tag for callers to look up. Bytes pass from Refill
 * through the character readers into the parser; EndLine files the finished line and decides
 * whether the response is complete. One command may be sent ahead, and its response is read before
 * another is sent, so answers pair with commands. An ordinary command first releases the filed
 * lines, except the current selection's. Limits on size, time and memory stop a response that goes
 * too far.
 */
#include "connectors/imap/IMAPConnector.h"

#include "connectors/SocketConnector.h"
#include "framework/text/BstrText.h"

#include "connectors/imap/IMAPText.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/LogTypes.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <utility>

using imap::IsAstringChar;
using imap::IsDigit;
using imap::IsLetter;

namespace {

// Raised by NextChar past kMaxLineBytes and caught by ReadResponse: the line is broken input,
// however deep in the parse it was found.
struct LineTooLong {};
// Raised past a limit of the whole response and caught by ReadResponse.
struct ResponseOverLimit {
    // Goes to the log; the caller sees its own error text.
    std::string problem;
};

std::int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string UnloggedNote(std::size_t lines) {
    return "(" + std::to_string(lines) + " more lines of the response not logged)";
}

// Decimal digits from the start of text, modulo 2^32 (see IMAPResponseItem.h).
LONG NumberOf(std::string_view text) {
    // Unsigned, so overflow wraps as defined: "4294967297" gives 1, "12abc" gives 12, and text
    // without a leading digit gives 0. A value from 2^31 up comes out negative and is restored by
    // a cast to DWORD.
    std::uint32_t number = 0;
    for (char c : text) {
        if (!IsDigit(static_cast<unsigned char>(c)))
            break;
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return static_cast<LONG>(number);
}

// What the heap takes for one allocation beyond the bytes asked for: glibc's chunk header and alignment.
constexpr std::size_t kAllocationOverhead = 16;

// The memory a filed line or item keeps: itself, its pointer in its list (which may have grown to twice
// what it holds), the strings that outgrew their own storage, and its children alike. A literal's bytes
// are charged as they arrive.
std::size_t KeptBytes(const IMAPResponseItem& item) {
    std::size_t bytes = sizeof item + kAllocationOverhead + 2 * sizeof(std::unique_ptr<IMAPResponseItem>);
    // A string within its inline storage is already counted in sizeof item; one that outgrew it
    // adds its heap block with terminator and overhead.
    for (const std::string* text : {&item.text, &item.keyword, &item.tag, &item.value, &item.section})
        if (text->capacity() > std::string().capacity())
            bytes += text->capacity() + 1 + kAllocationOverhead;
    if (item.children.capacity() > 0)
        bytes += kAllocationOverhead;
    for (const auto& child : item.children)
        bytes += KeptBytes(*child);
    return bytes;
}

bool IsStatus(std::string_view keyword) {
    return vlm::EqualsNoCase(keyword, "OK") || vlm::EqualsNoCase(keyword, "NO") ||
           vlm::EqualsNoCase(keyword, "BAD");
}

} // namespace

void IMAPConnector::SetTransport(IKVBConnector* connector, IKVBLogger* logger, std::string_view sourceName,
                                 LONG logId) {
    // What was buffered or pending on the old connector means nothing on a new one, so it goes.
    // Null or empty arguments leave the present connector, logger and name in place, while the log
    // id is replaced on each call.
    if (connector) {
        writer_ = connector;
        reader_ = connector;
        buffer_.clear();
        position_ = 0;
        aheadTag_.clear();
        aheadCommand_.clear();
    }
    if (logger)
        logger_ = logger;
    if (!sourceName.empty())
        sourceName_ = sourceName;
    logId_ = logId;
}

std::string IMAPConnector::NextTag() {
    char tag[32];
    // At least four digits: 7 gives VLM0007 and 12345 gives VLM12345, so tags stay distinct past
    // 9999.
    std::snprintf(tag, sizeof tag, "VLM%04lld", static_cast<long long>(tagCounter_++));
    return tag;
}

void IMAPConnector::Write(std::string_view text) {
    if (!writer_)
        throw vlm::ComError(E_FAIL, "IMAPConnector::SendCommand -> No connection");
    vlm::ThrowIfFailed(writer_->WriteString(KVBBstrText(text).Get()));
}

std::string IMAPConnector::SendCommand(std::string_view command, std::string_view loggedCommand) {
    // The pending response comes first on the wire, so it is read before this command's. Its lines
    // are then released with the others: a caller who wants them must call ReadAhead itself.
    ReadAhead();
    ReleaseFinishedLines();
    std::string tag = NextTag();
    Write(tag + " " + std::string(command));
    LogTraffic(0, tag + " " + std::string(loggedCommand), '>');
    return ReadResponse(tag);
}

std::string IMAPConnector::SendAhead(std::string_view command) {
    // At most one response is pending, so an earlier one is read first. Lines already filed are
    // not released here, and a caller may go on reading them.
    ReadAhead();
    std::string tag = NextTag();
    Write(tag + " " + std::string(command));
    aheadTag_ = tag;
    // Logged when the response is read, which keeps command and answer together in the log.
    aheadCommand_ = tag + " " + std::string(command);
    return tag;
}

std::string IMAPConnector::ReadAhead() {
    if (aheadTag_.empty())
        return {};
    std::string tag = std::exchange(aheadTag_, std::string());
    LogTraffic(0, std::exchange(aheadCommand_, std::string()), '>');
    return ReadResponse(tag);
}

std::string IMAPConnector::Command(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    // The first pass measures and the second writes, from its own copy because the first uses up
    // the argument list. The extra byte in the second size is the string's own terminator.
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string command(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(command.data(), command.size() + 1, format, again);
    va_end(again);
    return SendCommand(command, command);
}

std::string IMAPConnector::SendLogin(std::string_view user, std::string_view password) {
    return SendWithArguments("LOGIN", {{user, true, false}, {password, true, true}});
}

std::string IMAPConnector::SendSelect(std::string_view folder) {
    return SendWithArguments("SELECT", {{folder, false, false}});
}

std::string IMAPConnector::SendWithArguments(std::string_view verb,
                                             std::initializer_list<Argument> arguments) {
    // Tested before the first byte goes out, so an argument that cannot be carried does not leave
    // a command half sent. The empty tag finds no lines, and CheckResponse then raises the
    // caller's error.
    for (const Argument& argument : arguments)
        if (imap::FormOf(argument.text, argument.allowAtom) == imap::ArgumentForm::Refused)
            return {};
    ReadAhead();
    ReleaseFinishedLines();
    std::string tag = NextTag();
    std::string sent = tag + " " + std::string(verb);
    std::string logged = sent;
    // Each literal's count goes out alone; the server's continuation asks for its bytes.
    auto flush = [&] {
        Write(sent);
        if (!logged.empty() && logged != "\r\n")
            LogTraffic(0, logged, '>');
        sent.clear();
        logged.clear();
    };
    for (const Argument& argument : arguments) {
        sent += ' ';
        logged += ' ';
        switch (imap::FormOf(argument.text, argument.allowAtom)) {
        case imap::ArgumentForm::Atom:
            sent += argument.text;
            logged += argument.hidden ? std::string_view("*****") : argument.text;
            break;
        case imap::ArgumentForm::Quoted:
            sent += imap::Quoted(argument.text);
            logged += argument.hidden ? "*****" : imap::Quoted(argument.text);
            break;
        default: {
            // For a 5-byte folder name the command goes out as "VLM0003 SELECT {5}", the engine
            // waits for a "+" line, then sends the 5 bytes and the final CRLF. A hidden argument's
            // count is masked in the log too, as it gives the length away.
            const std::string count = "{" + std::to_string(argument.text.size()) + "}\r\n";
            sent += count;
            logged += argument.hidden ? "*****" : count;
            flush();
            if (ReadResponse(tag).empty())
                return {};
            const IMAPResponseItem* last = LastLine(tag);
            if (!last || last->tag != "+")
                return tag; // the server refused the command before its literal
            sent = argument.text;
            if (!argument.hidden)
                logged = argument.text;
            break;
        }
        }
    }
    sent += "\r\n";
    logged += "\r\n";
    flush();
    return ReadResponse(tag);
}

void IMAPConnector::ResetLine() {
    line_ = IMAPResponseItem();
    lineRawText_.clear();
}

// Subtracting instead of adding keeps a huge request from overflowing, and testing held > limit_
// first keeps the subtraction from wrapping. With a limit of 100 and 90 held, 20 is refused and 10
// is taken. When another thread changes held_ in between, the exchange fails and reloads held, and
// the test runs again.
bool IMAPResponseBudget::Take(std::size_t bytes) {
    std::size_t held = held_.load();
    do {
        if (held > limit_ || bytes > limit_ - held)
            return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

IMAPConnector::~IMAPConnector() {
    // The budget counts outside this engine, so the charges of an unfinished response and of the
    // filed ones both have to be given back.
    ReleaseUnkept(responseCharge_);
    if (limits_.budget)
        for (const auto& [tag, bytes] : charges_)
            limits_.budget->Give(bytes);
}

void IMAPConnector::ReleaseUnkept(std::size_t bytes) {
    bytes = std::min(bytes, responseCharge_);
    responseCharge_ -= bytes;
    if (limits_.budget)
        limits_.budget->Give(bytes);
}

// Reads lines until one ends the response and returns the tag, or an empty string when the
// response was abandoned. A tag passed in empty means the server's greeting and is filled in. A
// ComError from the transport passes through; what had been charged by then is released by the
// next read or the destructor.
std::string IMAPConnector::ReadResponse(std::string& tag) {
    ResetLine();
    greetingMode_ = false;
    if (tag.empty()) {
        ReleaseFinishedLines();
        tag = NextTag();
        greetingMode_ = true;
    }
    responseLines_ = 0;
    // What a read that failed in its transport took.
    ReleaseUnkept(responseCharge_);
    // The bytes already buffered belong to this response too.
    responseBytes_ = buffer_.size() - position_;
    responseStartMs_ = NowMilliseconds();
    try {
        for (bool ends = false; !ends;) {
            if (!ReadLine(tag, ends)) {
                AbandonResponse(tag, "Can't parse the response line");
                return {};
            }
        }
    } catch (const LineTooLong&) {
        AbandonResponse(tag, "Response line too long");
        return {};
    } catch (const ResponseOverLimit& over) {
        AbandonResponse(tag, over.problem);
        // The rest of the response would be read as the answer to the next command.
        CloseWriter();
        return {};
    }
    // Added, not set: a command with literals reads more than one response under the same tag.
    charges_[tag] += std::exchange(responseCharge_, 0);
    return tag;
}

void IMAPConnector::AbandonResponse(const std::string& responseTag, std::string_view problem) {
    // An untagged OK filed before the failure must not pass for the command's completion.
    store_.erase(responseTag);
    ReleaseUnkept(responseCharge_);
    if (responseLines_ > kMaxLoggedLines)
        LogTraffic(0, UnloggedNote(responseLines_ - kMaxLoggedLines), '<');
    DropBrokenLine(problem);
}

void IMAPConnector::DropBrokenLine(std::string_view problem) {
    // Enough of the line to see what broke it; a line at the length limit is not logged whole.
    constexpr std::size_t kLoggedBytes = 256;
    LogTraffic(-1, std::string_view(lineRawText_).substr(0, kLoggedBytes), '<');
    LogTraffic(-1, "IMAPConnector::ReadResponse -> " + std::string(problem), 0);
    ResetLine();
    // What follows a broken line cannot be framed: the next read starts afresh.
    buffer_.clear();
    position_ = 0;
}

std::string IMAPConnector::OverBudget() const {
    return "Responses being read over the budget of " + std::to_string(limits_.budget->Limit()) + " bytes";
}

// Refill calls this as bytes arrive, so the time limit takes effect with the next piece received,
// not while the connector is still waiting.
void IMAPConnector::CheckResponseLimits() {
    if (responseBytes_ > limits_.responseBytes)
        throw ResponseOverLimit{"Response over " + std::to_string(limits_.responseBytes) + " bytes"};
    if (NowMilliseconds() - responseStartMs_ > limits_.commandMilliseconds)
        throw ResponseOverLimit{"Response not complete within " +
                                std::to_string(limits_.commandMilliseconds) + " ms"};
}

bool IMAPConnector::ReadLine(const std::string& responseTag, bool& responseEnds) {
    while (true) {
        const auto c = static_cast<unsigned char>(PeekChar());
        if (c != '*' && !IsAstringChar(c))
            break;
        line_.tag += NextChar();
    }
    if (line_.tag.empty())
        return false;
    const char separator = NextChar();
    bool parsed = false;
    if (line_.tag[0] == '+') {
        // A bare "+" CR LF is a continuation request all the same.
        if (separator == '\r' || separator == '\n') {
            if (separator == '\r' && NextChar() != '\n')
                return false;
            parsed = true;
        } else {
            parsed = separator == ' ' && ParseTextLine();
        }
    } else {
        parsed = separator == ' ' && ParseResponseBody();
    }
    if (!parsed)
        return false;
    responseEnds = EndLine(responseTag);
    return true;
}

// Handles what follows the tag. In "* 23 EXISTS" the first word is digits, so at the space it
// moves to number and the keyword starts over as EXISTS. FETCH and LIST have their own parsers;
// after another keyword the rest of the line is kept as text.
bool IMAPConnector::ParseResponseBody() {
    while (true) {
        const char c = NextChar();
        const auto u = static_cast<unsigned char>(c);
        if (IsLetter(u) || IsDigit(u)) {
            line_.keyword += c;
        } else if (c == '\n') {
            return true;
        } else if (c == ' ') {
            if (line_.keyword.empty())
                return false;
            if (IsDigit(static_cast<unsigned char>(line_.keyword[0]))) {
                line_.number = NumberOf(line_.keyword);
                line_.keyword.clear();
            } else if (vlm::EqualsNoCase(line_.keyword, "FETCH")) {
                return ParseFetch();
            } else if (vlm::EqualsNoCase(line_.keyword, "LIST")) {
                return ParseListData();
            } else {
                return ParseTextLine();
            }
        }
    }
}

bool IMAPConnector::EndOfLine() {
    char c = NextChar();
    while (c == '\r')
        c = NextChar();
    return c == '\n';
}

bool IMAPConnector::ParseFetch() {
    if (NextChar() != '(')
        return false;
    while (true) {
        const char c = NextChar();
        if (IsLetter(static_cast<unsigned char>(c))) {
            IMAPResponseItem& attribute = line_.AddChild();
            attribute.keyword += c;
            if (!ParseAttribute(attribute))
                return false;
        } else if (c == ')') {
            return EndOfLine();
        } else if (c != ' ') {
            return false;
        }
    }
}

// The section is kept apart from the name: "BODY[HEADER]" gives keyword BODY and section [HEADER],
// so a search for BODY finds it whichever section was asked for. ParseSection also takes the space
// before the value.
bool IMAPConnector::ParseAttribute(IMAPResponseItem& item) {
    while (true) {
        const char c = NextChar();
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ')
            break;
        if (c == '[') {
            item.section += c;
            if (!ParseSection(item))
                return false;
            break;
        }
        // Names are letters, digits and "."; extensions add "-" and "_" (X-GM-MSGID).
        if (!IsAstringChar(u) || c == ']')
            return false;
        item.keyword += c;
    }
    return ParseValue(item, NextChar());
}

// The character in first is already consumed. For lists, literals and quoted strings it is a mere
// opener; an atom's first character belongs to its value and is stored before ParseAtom goes on.
bool IMAPConnector::ParseValue(IMAPResponseItem& item, char first) {
    if (first == '(')
        return ParseList(item);
    if (first == '{')
        return ParseLiteral(item);
    if (first == '"')
        return ParseQuoted(item);
    if (IsAstringChar(static_cast<unsigned char>(first))) {
        item.value += first;
        return ParseAtom(item);
    }
    return false;
}

bool IMAPConnector::ParseSection(IMAPResponseItem& item) {
    char c;
    do {
        c = NextChar();
        if (c == '\n')
            return false;
        item.section += c;
    } while (c != ']');
    // A partial fetch names its origin in angle brackets after the section; it is kept as part of
    // the section.
    if (PeekChar() == '<') {
        do {
            c = NextChar();
            if (c == '\n')
                return false;
            item.section += c;
        } while (c != '>');
    }
    return NextChar() == ' ';
}

// On success the line has three children, in the order LoadFoldersInfo relies on: attributes,
// hierarchy delimiter, name. A server without a hierarchy sends NIL for the delimiter, which is
// why an atom is accepted there.
bool IMAPConnector::ParseListData() {
    if (NextChar() != '(')
        return false;
    if (!ParseList(line_.AddChild()) || NextChar() != ' ')
        return false;
    const char delimiter = NextChar();
    IMAPResponseItem& delimiterItem = line_.AddChild();
    if (delimiter == '"') {
        if (!ParseQuoted(delimiterItem))
            return false;
    } else if (delimiter == 'N' || delimiter == 'n') {
        delimiterItem.value += delimiter;
        if (!ParseAtom(delimiterItem))
            return false;
    } else {
        return false;
    }
    if (NextChar() != ' ')
        return false;
    const char first = NextChar();
    IMAPResponseItem& name = line_.AddChild();
    if (first == '{') {
        if (!ParseLiteral(name))
            return false;
        // The users read a folder name from value, whichever form it came in.
        CKVBDataObjectAccess access;
        if (name.data && SUCCEEDED(access.Open(name.data.Get())))
            name.value = access.View();
    } else if (first == '"') {
        if (!ParseQuoted(name))
            return false;
    } else if (IsAstringChar(static_cast<unsigned char>(first))) {
        name.value += first;
        if (!ParseAtom(name))
            return false;
    } else {
        return false;
    }
    return EndOfLine();
}

bool IMAPConnector::ParseTextLine() {
    while (true) {
        const char c = NextChar();
        if (c == '\n')
            return true;
        if (c != '\r')
            line_.text += c;
    }
}

// Works with a cursor instead of recursion: "(" moves it into a new child, ")" back to the parent,
// and ")" at item itself ends the list. "(a (b c) d)" gives a, a child holding b and c, then d.
// The caller has already consumed the opening "(".
bool IMAPConnector::ParseList(IMAPResponseItem& item) {
    IMAPResponseItem* cursor = &item;
    int depth = 0;
    while (true) {
        const char c = NextChar();
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ') {
            continue;
        } else if (c == '"') {
            if (!ParseQuoted(cursor->AddChild()))
                return false;
        } else if (c == '(') {
            // KeptBytes and the destruction of nested items do recurse, so the depth must stay
            // bounded.
            if (++depth > kMaxListDepth)
                return false;
            cursor = &cursor->AddChild();
        } else if (c == ')') {
            if (cursor == &item)
                return true;
            cursor = cursor->parent;
            --depth;
        } else if (c == '{') {
            if (!ParseLiteral(cursor->AddChild()))
                return false;
        } else if (IsAstringChar(u) || c == '\\') {
            IMAPResponseItem& atom = cursor->AddChild();
            atom.value += c;
            if (!ParseAtom(atom))
                return false;
        } else {
            return false;
        }
    }
}

bool IMAPConnector::ParseQuoted(IMAPResponseItem& item) {
    while (true) {
        char c = NextChar();
        if (c == '"')
            return true;
        if (c == '\\')
            c = NextChar();
        // A quoted string never spans lines; without its closing quote the line is broken.
        if (c == '\n')
            return false;
        item.value += c;
    }
}

bool IMAPConnector::ParseAtom(IMAPResponseItem& item) {
    // Peeks, so that the character after the atom, perhaps the list's ")", is left for the caller.
    while (IsAstringChar(static_cast<unsigned char>(PeekChar())))
        item.value += NextChar();
    if (item.value == "NIL")
        item.nil = 1;
    else if (!item.value.empty() && IsDigit(static_cast<unsigned char>(item.value[0])))
        item.number = NumberOf(item.value);
    return true;
}

bool IMAPConnector::ReadLiteralCount(IMAPResponseItem& item) {
    std::size_t count = 0;
    bool digits = false;
    for (char c = NextChar(); c != '}'; c = NextChar()) {
        if (!IsDigit(static_cast<unsigned char>(c)))
            return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
        // Tested after each digit, so a long row of digits is refused before count can overflow.
        if (count > kMaxLiteralBytes)
            return false;
        digits = true;
    }
    if (!digits)
        return false;
    item.number = static_cast<LONG>(count);
    while (NextChar() != '\n') {
    }
    return true;
}

bool IMAPConnector::ParseLiteral(IMAPResponseItem& item) {
    if (!ReadLiteralCount(item))
        return false;
    // Gathered as it arrives, so an announced count costs nothing until its bytes come.
    std::string bytes;
    // NextRawBytes hands over at most what is buffered: a 10,000-byte literal with 3,000 bytes
    // waiting comes as those 3,000, then the rest in later pieces. These bytes bypass
    // lineRawText_, so they neither count toward the line limit nor reach the log. A count of 0
    // skips the loop.
    for (auto left = static_cast<std::size_t>(item.number); left > 0;) {
        const std::string_view piece = NextRawBytes(left);
        bytes += piece;
        left -= piece.size();
    }
    // Without a data object the bytes are dropped: they are consumed, never read as protocol.
    KVBCreateDataObjectFromBytes(bytes, VT_UI1, item.data.ReleaseAndGetAddressOf());
    NoteLiteralLoaded(item);
    return true;
}

// Stands in the log for the bytes left out, as "BODY[HEADER] loaded".
void IMAPConnector::NoteLiteralLoaded(const IMAPResponseItem& item) {
    lineRawText_ += item.keyword;
    lineRawText_ += item.section;
    lineRawText_ += " loaded\r\n";
}

bool IMAPConnector::EndLine(const std::string& responseTag) {
    const bool untagged = line_.tag == "*";
    // Outside a greeting an untagged OK, NO or BAD is information and the response goes on; a
    // tagged one completes it. A "+" ends it too, because the server is now waiting for the
    // client. A greeting is an untagged line, so there a status, PREAUTH or BYE is enough.
    const bool ends =
        line_.tag == "+" || (IsStatus(line_.keyword) && (greetingMode_ || !untagged)) ||
        (greetingMode_ && untagged &&
         (vlm::EqualsNoCase(line_.keyword, "PREAUTH") || vlm::EqualsNoCase(line_.keyword, "BYE")));
    if (++responseLines_ > limits_.responseLines)
        throw ResponseOverLimit{"Response over " + std::to_string(limits_.responseLines) + " lines"};
    // The move gives the children to a new parent item, so their parent pointers are turned from
    // line_ to it; deeper levels point at items that did not move.
    auto filed = std::make_unique<IMAPResponseItem>(std::move(line_));
    for (auto& child : filed->children)
        child->parent = filed.get();
    if (limits_.budget) {
        // The line's bytes as received are gone with the read piece; what is filed stays.
        ReleaseUnkept(lineRawText_.size());
        const std::size_t kept = KeptBytes(*filed);
        if (!limits_.budget->Take(kept))
            throw ResponseOverLimit{OverBudget()};
        responseCharge_ += kept;
    }
    store_[responseTag].push_back(std::move(filed));
    // The first kMaxLoggedLines lines and the closing one are logged. With 5 lines over the cap,
    // the note counts 4 and the closing line follows it.
    if (ends && responseLines_ > kMaxLoggedLines + 1)
        LogTraffic(0, UnloggedNote(responseLines_ - kMaxLoggedLines - 1), '<');
    if (ends || responseLines_ <= kMaxLoggedLines)
        LogTraffic(0, lineRawText_, '<');
    ResetLine();
    return ends;
}

// Replaces the buffer, so it may run just when all of it is consumed; a view from NextRawBytes
// does not survive it. Accepted bytes are charged before the limits are checked, so
// AbandonResponse can give them back.
void IMAPConnector::Refill() {
    if (!reader_)
        throw vlm::ComError(E_FAIL, "IMAPConnector::ReadResponse -> No connection");
    // The library's own connector hands over its bytes as they are, in larger pieces.
    if (auto* socket = dynamic_cast<CKVBSocketConnector*>(reader_.Get())) {
        buffer_ = socket->ReadPiece();
    } else {
        vlm::Bstr piece;
        vlm::ThrowIfFailed(reader_->ReadString(piece.ReleaseAndGetAddressOf(), kReadPieceBytes, nullptr));
        buffer_ = vlm::WideToAnsi(piece.View());
    }
    position_ = 0;
    // The connector waits for at least one byte; nothing at all means it has no connection left.
    if (buffer_.empty())
        throw vlm::ComError(E_FAIL, "IMAPConnector::ReadResponse -> Connection gave no data");
    responseBytes_ += buffer_.size();
    if (limits_.budget) {
        if (!limits_.budget->Take(buffer_.size()))
            throw ResponseOverLimit{OverBudget()};
        responseCharge_ += buffer_.size();
    }
    CheckResponseLimits();
}

char IMAPConnector::PeekChar() {
    if (position_ >= buffer_.size())
        Refill();
    return buffer_[position_];
}

char IMAPConnector::NextRawChar() {
    const char c = PeekChar();
    ++position_;
    return c;
}

char IMAPConnector::NextChar() {
    // Tested before the character is taken. lineRawText_ is both the copy for the log and the
    // measure of the line's length.
    if (lineRawText_.size() >= kMaxLineBytes)
        throw LineTooLong{};
    const char c = NextRawChar();
    lineRawText_ += c;
    return c;
}

std::string_view IMAPConnector::NextRawBytes(std::size_t most) {
    if (position_ >= buffer_.size())
        Refill();
    const std::size_t take = std::min(most, buffer_.size() - position_);
    const std::string_view bytes(buffer_.data() + position_, take);
    position_ += take;
    return bytes;
}

const IMAPResponseItem* IMAPConnector::LastLine(const std::string& tag) const {
    const auto lines = Lines(tag);
    return lines.empty() ? nullptr : lines.back().get();
}

void IMAPConnector::CloseWriter() {
    if (!writer_)
        return;
    // The owner's text is what the caller must see, not a failed close.
    try {
        writer_->Close();
    } catch (const vlm::ComError&) {
    }
}

// A tag without lines, from a refused argument or an abandoned response, fails like a NO or BAD.
// The connection is closed but the lines stay filed, so CheckAnswered can still quote them.
void IMAPConnector::CheckResponse(const std::string& tag, std::string_view errorText) {
    const IMAPResponseItem* last = LastLine(tag);
    if (last && vlm::EqualsNoCase(last->keyword, "OK"))
        return;
    CloseWriter();
    throw vlm::ComError(E_FAIL, errorText);
}

bool IMAPConnector::CheckGreeting(const std::string& tag, std::string_view errorText) {
    const IMAPResponseItem* last = LastLine(tag);
    // True tells the caller to skip the login. A BYE ends the greeting as well but is not OK, so
    // CheckResponse raises the error.
    if (last && last->tag == "*" && vlm::EqualsNoCase(last->keyword, "PREAUTH"))
        return true;
    CheckResponse(tag, errorText);
    return false;
}

LONG IMAPConnector::FindNumber(const std::string& tag, std::string_view keyword) const {
    const auto lines = Lines(tag);
    // The last line is left out because it is the completion, not data. "* 23 EXISTS" gives 23,
    // and -1 means no such line.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (vlm::EqualsNoCase(lines[i]->keyword, keyword))
            return lines[i]->number;
    return -1;
}

// The span points into store_ and goes stale when these lines are released or more are filed under
// the tag.
std::span<const std::unique_ptr<IMAPResponseItem>> IMAPConnector::Lines(const std::string& tag) const {
    const auto found = store_.find(tag);
    if (found == store_.end())
        return {};
    return found->second;
}

void IMAPConnector::ReleaseFinishedLines() {
    // The selection's lines stay because LoadMessagesInfo reads the message count and UIDVALIDITY
    // from them, perhaps after other commands have run. A charge goes back together with its
    // lines.
    std::erase_if(store_, [this](const auto& entry) { return entry.first != selectionTag_; });
    std::erase_if(charges_, [this](const auto& entry) {
        if (entry.first == selectionTag_)
            return false;
        if (limits_.budget)
            limits_.budget->Give(entry.second);
        return true;
    });
}

void IMAPConnector::SetSelection(std::string tag, std::string folder) {
    selectionTag_ = std::move(tag);
    selectedFolder_ = std::move(folder);
}

void IMAPConnector::LogTraffic(LONG status, std::string_view text, char prefix) {
    if (!logger_ || text.empty())
        return;
    std::string group;
    // "* OK" read from the server becomes "<<< * OK", and with prefix 0 a line gets no marker.
    // Text of several lines goes out as one log entry.
    auto addLine = [&](std::string_view line) {
        if (prefix != 0) {
            group.append(3, prefix);
            group += ' ';
        }
        for (char c : line)
            if (c != '\r')
                group += c;
        group += "\r\n";
    };
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
        addLine(text.substr(start, end - start));
    if (start < text.size())
        addLine(text.substr(start));
    vlm::Bstr source = KVBBstrText(sourceName_);
    vlm::Bstr description = KVBBstrText(group);
    logger_->Write(status < 0 ? kKVBLogError : kKVBLogPlain, logId_, source.Get(), description.Get(),
                   nullptr);
}
