// IMAPConnector: the client side of IMAP4rev1 (RFC 3501) inside the IMAP broker filter and the IMAP
// client. It numbers and sends commands over an IKVBConnector, reads the server's responses
// character by character, parses each line into an IMAPResponseItem tree, files the lines under
// the tag of the command being read, and logs the traffic (">>> " sent, "<<< " received).
//
// Tags are "VLM%04d" from a counter that starts at 0 and is never reset (VLM0000, ..., VLM9999,
// VLM10000). The greeting read takes one tag, so the first command goes out as VLM0001.
//
// A response ends at a continuation line ("+"), at any tagged OK, NO or BAD (whatever its tag: a
// tagged NO of another command still ends the read, and the check then fails), and, while the
// greeting is read, at an untagged OK, NO, BAD, PREAUTH or BYE. Other untagged lines are filed and
// the read goes on.
//
// Pipelining: SendAhead writes one command whose response is read later (ReadAhead), while the
// caller works on something else; the next command sent reads it first. Its command is logged when
// its response is read, so the log reads as that of a command sent then.
//
// Lines live until the next command is sent (or ReleaseFinishedLines): nothing reads a command's
// lines once the operation that sent it has returned. The lines of the selection tag (the latest
// SELECT, set by the users through SetSelection) stay until the selection changes.
//
// Broken input: a line that does not parse ends the read with an empty tag and no lines filed under
// it, so the owner's CheckResponse fails with its own text and closes the connection. So do a literal count
// above kMaxLiteralBytes, lists nested deeper than kMaxListDepth and a line longer than kMaxLineBytes (the
// literals it carries not counted); the bytes a broken line leaves unread are dropped, and the line and its
// problem are logged with type 2. Beyond the strict grammar, a FETCH attribute name may hold any ASTRING-CHAR
// but brackets (extensions such as X-GM-MSGID), a section may follow any name, and a continuation line may be
// a bare "+".
//
// One response is bounded (Limits): past its lines, its bytes (literals included) or its time, or past
// what the responses of every connector sharing a budget hold together in memory, the read ends with an empty
// tag, its lines are dropped and the connection is closed, since what the server sends next cannot be
// framed. Only the first kMaxLoggedLines lines of a response are logged
// whole; the rest are counted in one closing line.
//
// A literal's bytes are gathered as they arrive (an announced count alone costs nothing) and
// copied once into its data object, so a message fetched whole peaks at twice its size.
//
// Failures of the transport are the connector's vlm::ComError, passed on unchanged; CheckResponse
// raises vlm::ComError(E_FAIL) with the owner's text. One thread at a time.
#pragma once

#include "connectors/imap/IMAPResponseItem.h"
#include "framework/host/HostInterfaces.h"
#include "framework/interfaces/ConnectorInterface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Memory that the responses read by any of the connectors sharing it hold, from the read of each until
// its lines are let go: the bytes being parsed, the literals' bytes and what each filed line keeps (its
// items and their strings, several times the bytes of a short line). Many connections read at once are
// bounded together, not only one by one.
class IMAPResponseBudget {
public:
    explicit IMAPResponseBudget(std::size_t limit) : limit_(limit) {}
    // Takes bytes; false, taking nothing, when that would pass the limit.
    bool Take(std::size_t bytes);
    void Give(std::size_t bytes) { held_ -= bytes; }
    std::size_t Limit() const { return limit_; }
    std::size_t Held() const { return held_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
};

class IMAPConnector {
public:
    using LineList = std::vector<std::unique_ptr<IMAPResponseItem>>;

    // The most bytes one literal may announce: what the socket connector takes as one whole
    // message, and so the most a message read may hold in memory.
    static constexpr std::size_t kMaxLiteralBytes = 256u * 1024 * 1024;
    // The longest response line, literals aside: the lines the users ask for (FETCH of UID, FLAGS
    // and size, LIST, capability and status lines) are far shorter; the limit bounds the items
    // one line can make (one per two bytes at most).
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    // The deepest nesting of parenthesised lists: far above any BODYSTRUCTURE of real mail, and
    // the depth to which a line's destruction recurses.
    static constexpr int kMaxListDepth = 256;
    // What one read of the connector asks for.
    static constexpr LONG kReadPieceBytes = 4096;
    // The lines of one response logged whole: a listing of a large folder stays readable, and a
    // server that repeats untagged lines cannot fill the log.
    static constexpr std::size_t kMaxLoggedLines = 1000;

    struct Limits {
        // One line per message of a FETCH listing: as many messages as the POP3 client lists.
        std::size_t responseLines = 1'000'000;
        // A whole message as a literal, and the lines around it.
        std::size_t responseBytes = kMaxLiteralBytes + kMaxLineBytes;
        // A whole message of the largest size at a slow link's pace; a server that keeps sending
        // data is never stopped by the connector's idle time-out.
        std::int64_t commandMilliseconds = 30 * 60 * 1000;
        // Shared with other connectors, and outliving this one; none: each response is bounded alone.
        IMAPResponseBudget* budget = nullptr;
    };

    IMAPConnector() = default;
    virtual ~IMAPConnector();
    IMAPConnector(const IMAPConnector&) = delete;
    IMAPConnector& operator=(const IMAPConnector&) = delete;

    // A non-null connector becomes the writer and the reader (unread bytes of the previous one are
    // dropped); a non-null logger replaces the logger; an empty source name keeps the one held.
    void SetTransport(IKVBConnector* connector, IKVBLogger* logger, std::string_view sourceName, LONG logId);

    // Writes tag + " " + command (complete with its CR LF), logs tag + " " + loggedCommand, and
    // reads the response. Returns the tag, or "" when the response did not parse.
    std::string SendCommand(std::string_view command, std::string_view loggedCommand);
    // printf-formatted command, sent and logged as it is.
    std::string Command(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes tag + " " + command without reading its response; the tag. A command already ahead has
    // its response read first.
    std::string SendAhead(std::string_view command);
    // Logs the command ahead and reads its response; its tag, or "" when the response did not parse
    // or none is ahead.
    std::string ReadAhead();
    const std::string& AheadTag() const { return aheadTag_; }

    // "LOGIN user password": each an atom when it is one, else a quoted string, or a literal when
    // it holds 8-bit bytes; logged as "LOGIN <user> *****". "SELECT folder": the folder as a quoted
    // string or a literal. A text with CR or LF sends nothing and returns "", so that the owner's
    // CheckResponse fails with its own text.
    std::string SendLogin(std::string_view user, std::string_view password);
    std::string SendSelect(std::string_view folder);

    // Reads one response under tag. An empty tag draws a new one into it and reads the greeting.
    // Returns a copy of the tag, or "" when a line did not parse.
    std::string ReadResponse(std::string& tag);

    // Succeeds when the last line filed under tag has the keyword OK (without case); otherwise
    // closes the writer and raises vlm::ComError(E_FAIL, errorText). A tag without lines fails.
    void CheckResponse(const std::string& tag, std::string_view errorText);
    // The greeting's check: false for OK, true for PREAUTH (already authenticated: no LOGIN);
    // anything else (BYE, a broken greeting) fails as CheckResponse does.
    bool CheckGreeting(const std::string& tag, std::string_view errorText);

    // The number of the first line under tag, the completion line excepted, whose keyword equals
    // keyword without case; -1 when none.
    LONG FindNumber(const std::string& tag, std::string_view keyword) const;
    // The lines filed under tag, the completion line last; empty when none. Valid until the next
    // command; the items may be changed (TakeData).
    std::span<const std::unique_ptr<IMAPResponseItem>> Lines(const std::string& tag) const;
    // Drops the lines of every tag but the selection tag's (done before each command).
    void ReleaseFinishedLines();

    // The folder selection belongs to the users; the engine only keeps it (and its lines).
    const std::string& SelectionTag() const { return selectionTag_; }
    const std::string& SelectedFolder() const { return selectedFolder_; }
    void SetSelection(std::string tag, std::string folder);
    void ClearSelection() { SetSelection({}, {}); }

    // The text cut at each LF, CRs dropped, each line written as prefix three times, a blank, the
    // line and CR LF (prefix 0: the line alone), all in one Write of log type 2 when status is
    // negative, else 0. Nothing without a logger.
    void LogTraffic(LONG status, std::string_view text, char prefix);

    std::int64_t TagCounter() const { return tagCounter_; }
    // Before the first read.
    void SetLimits(const Limits& limits) { limits_ = limits; }

protected:
    // The parsing steps; each consumes what it reads and answers false for input that does not
    // parse. A subclass may read literals its own way (the broker streams a message).
    // A parenthesised list into item's children; the opening "(" has been read.
    virtual bool ParseList(IMAPResponseItem& item);
    // A literal after its "{": count, CR LF and bytes into item (number, data).
    virtual bool ParseLiteral(IMAPResponseItem& item);
    // The rest of an atom whose first character is already in item.value.
    virtual bool ParseAtom(IMAPResponseItem& item);
    // A quoted string after its opening double quote.
    virtual bool ParseQuoted(IMAPResponseItem& item);
    // A BODY section after its "[", up to "]", a partial range "<...>" and the blank after them.
    virtual bool ParseSection(IMAPResponseItem& item);
    // A FETCH attribute whose first letter is already in item.keyword, and its value.
    virtual bool ParseAttribute(IMAPResponseItem& item);
    // The next character, logged as part of the line; the next one unlogged (literal bytes); the
    // next one left unread. They wait for the connector when nothing is buffered.
    virtual char NextChar();
    virtual char NextRawChar();
    virtual char PeekChar();

    // For ParseLiteral: reads the count up to "}" and the rest of its line into item.number;
    // false for a character other than a digit, no digit, or a count above kMaxLiteralBytes.
    bool ReadLiteralCount(IMAPResponseItem& item);
    // Up to most unlogged bytes at once (at least one), valid until the next read.
    std::string_view NextRawBytes(std::size_t most);
    // Puts the literal's place into the logged line: name, section and " loaded".
    void NoteLiteralLoaded(const IMAPResponseItem& item);
    // Gives back to the budget bytes of the response being read that are not kept (a literal handed
    // on as it arrives).
    void ReleaseUnkept(std::size_t bytes);

private:
    std::string NextTag();
    void Write(std::string_view text);
    // The line reader of ReadResponse; false when the line did not parse.
    bool ReadLine(const std::string& responseTag, bool& responseEnds);
    bool ParseResponseBody();
    bool ParseFetch();
    bool ParseListData();
    bool ParseTextLine();
    bool ParseValue(IMAPResponseItem& item, char first);
    bool EndOfLine();
    bool EndLine(const std::string& responseTag);
    void ResetLine();
    // Logs the unparsed line and the problem (type 2) and drops the rest of what was received.
    void DropBrokenLine(std::string_view problem);
    // Ends a response read that broke or ran over a limit: its lines go, and the problem is logged.
    void AbandonResponse(const std::string& responseTag, std::string_view problem);
    // Raises past the response's byte and time limits.
    void CheckResponseLimits();
    // The problem of a response that would pass the budget.
    std::string OverBudget() const;
    void Refill();
    // A command with string arguments, each sent in its form; hidden ones logged as "*****".
    struct Argument {
        std::string_view text;
        bool allowAtom;
        bool hidden;
    };
    std::string SendWithArguments(std::string_view verb, std::initializer_list<Argument> arguments);
    const IMAPResponseItem* LastLine(const std::string& tag) const;
    void CloseWriter();

    ComPtr<IKVBConnector> writer_;
    ComPtr<IKVBLogger> logger_;
    std::string sourceName_;
    LONG logId_ = 0;
    std::int64_t tagCounter_ = 0;
    std::string aheadTag_;     // of the command whose response is not read yet
    std::string aheadCommand_; // that command, as it is logged
    bool greetingMode_ = false;
    std::string lineRawText_;
    std::string selectionTag_;
    std::string selectedFolder_;
    std::map<std::string, LineList> store_;
    IMAPResponseItem line_;
    ComPtr<IKVBConnector> reader_;
    std::string buffer_;
    std::size_t position_ = 0;
    Limits limits_;
    // The response being read: its lines and bytes so far, and when its command started.
    std::size_t responseLines_ = 0;
    std::size_t responseBytes_ = 0;
    std::int64_t responseStartMs_ = 0;
    // What the response being read has taken from the budget, and what each tag's kept lines hold.
    std::size_t responseCharge_ = 0;
    std::map<std::string, std::size_t> charges_;
};
