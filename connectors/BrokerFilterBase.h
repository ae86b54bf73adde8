// CKVBBrokerFilterBase: the server side of the POP3 dialogue that every account filter of the library
// holds toward a mail client, and the hand-off of each retrieved message to the host. The host logs the
// client in up to its PASS line, then calls Attach and Execute (IKVBPOP3Filter); everything that depends
// on the kind of mail source is a hook below, which each store overrides. CKVBBrokerFilterImpl
// (BrokerFilterImpl.h) makes a store class a COM object over this base.
//
// Text toward the client and the log is ANSI. Stores pass message text unstuffed: the base doubles a
// leading "." on the way out and writes the end line of every multi-line answer itself, so the rules
// see the message as it is.
//
// Threads: everything runs on the caller of Attach and Execute, except the keep-alive thread of
// stream mode, which sends through the same locked reply buffer and calls KeepSourceAlive.
#pragma once

#include "connectors/BrokerEvents.h"
#include "connectors/BrokerFilterInterface.h"
#include "connectors/BrokerKeepAlive.h"
#include "connectors/BrokerMessage.h"
#include "connectors/BrokerReply.h"
#include "connectors/BrokerSendArray.h"
#include "connectors/SpinBeforeWaiting.h"
#include "framework/host/HostInterfaces.h"
#include "framework/interfaces/AccountInterface.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/com/ConnectionPoint.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CKVBSimpleError;

class CKVBBrokerFilterBase {
public:
    // The reply buffer's reservation at the start of a session.
    static constexpr std::size_t kReplyReserve = 131072;
    // The message buffer's reservation: most messages fit without growing it.
    static constexpr std::size_t kMessageReserve = 262144;
    // The message buffer keeps its room from one message to the next up to this; room a larger
    // message made is let go, so a session that met one does not hold its size.
    static constexpr std::size_t kMessageBufferKept = 1048576;
    // Message text is sent on once this much is queued, so a large message reaches the client while
    // the store still reads it.
    static constexpr std::size_t kMessageFlushSize = 65536;
    // Listings leave in pieces of a little more than this.
    static constexpr std::size_t kListingFlushSize = 8192;
    // TOP's body lines leave once this much is queued.
    static constexpr std::size_t kTopFlushSize = 16384;
    // The size hint of a command read; it does not limit the line.
    static constexpr LONG kCommandReadHint = 1024;
    // The cores CoresToSpare counts at least: one session alone always has a core beside its own for
    // the server it reads from.
    static constexpr int kCoresForOneSession = 2;

    // IKVBPOP3Filter.
    HRESULT Attach(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules, BSTR bstrPassCommand,
                   LONG lLoggeriD);
    HRESULT Execute();

    // The keep-alive interval of stream mode (CKVBBrokerKeepAlive::kDefaultInterval unless set).
    void SetKeepAliveInterval(std::chrono::milliseconds interval) { keepAlive_.SetInterval(interval); }

    // The mode tests over a rule set: a rule with Flags bit 0x2 does not take part.
    static bool NeedsStreaming(IKVBRuleArray* rules);
    static bool NeedsHeaderOnly(IKVBRuleArray* rules);

    // Hooks, in the order of their slots.
    // A piece of data from a connector the store advised on: passed to OnSourceData.
    virtual HRESULT OnData(BSTR piece);
    // The positive answer to PASS, ending "\r\n".
    virtual std::string GetLoginReply() = 0;
    // The answer to QUIT, ending "\r\n".
    virtual std::string GetSignOff() = 0;
    // One line for the log after a transport failure.
    virtual std::string GetFailureText() = 0;
    // Fills Messages() after a successful lock; a failure refuses the login.
    virtual HRESULT LoadMessageList() { return S_OK; }
    // Answers RETR for the message at index: gives the status line ("+OK " size " octets\r\n") to
    // QueueStatusLine (or queues its own with QueueReply), passes the unstuffed message text line by
    // line to OnSourceData and appends the same text to buffer, then calls CompleteHeader(buffer). The
    // base writes the end line. A failure answers "-ERR".
    virtual HRESULT ReadMessage(LONG index, std::string& buffer) = 0;
    // Called once the whole answer to RETR for the message at index has gone to the client, before
    // the host processes the message (not in stream mode, whose answer follows the processing).
    virtual void OnMessageAnswered(LONG) {}
    // Appends the header lines of the message at index to buffer, each ending "\r\n".
    virtual HRESULT ReadHeader(LONG index, std::string& buffer) = 0;
    // For TOP: hands the unstuffed text of the message at index to take, in pieces of any size whose
    // lines end "\r\n", until take answers false or the text ends. bodyLines is how many body lines
    // the client asked for, so a store that can read the header alone may when it is 0. S_OK once the
    // text is handed over; a store that cannot read it logs why and answers S_FALSE, when the session
    // goes on, or a failure, which ends the session.
    virtual HRESULT ReadTopText(LONG index, std::int64_t bodyLines,
                                const std::function<bool(std::string_view)>& take) = 0;
    // Called from the keep-alive thread while the host works on a message.
    virtual HRESULT KeepSourceAlive() { return S_OK; }
    virtual HRESULT ProcessMessage(LONG index);
    virtual HRESULT OnSourceData(std::string_view piece);
    // Opens and locks the source; a failure refuses the login.
    virtual HRESULT LockMaildrop() { return S_OK; }
    // Releases the source; harmless when nothing is locked.
    virtual HRESULT UnlockMaildrop() { return S_OK; }
    // Removes the messages marked deleted from the source; a failure stops QUIT.
    virtual HRESULT CommitDeletions() { return S_OK; }
    virtual HRESULT RunSession();
    // Sends the queued text when it holds more than minimum bytes (logged when log is set). A failed
    // send is logged and raised as a ComError.
    virtual HRESULT SendReply(bool log, std::size_t minimum);
    virtual HRESULT OnNOOP();
    virtual HRESULT OnSTAT();
    virtual HRESULT OnQUIT();
    virtual HRESULT OnUIDL();
    virtual HRESULT OnLIST();
    // "TOP n lines": the header with its empty line and n body lines, read with ReadTopText. A text cut
    // short ends as EndCutAnswer says, and is sent before a failure ends the session.
    virtual HRESULT OnTOP();
    virtual HRESULT OnRSET();
    virtual HRESULT OnDELE();
    virtual HRESULT OnRETR();
    // The message's loader event DoVerb while the host filters or processes a message this filter
    // handed over; nothing by default.
    virtual HRESULT OnMessageVerb(LONG verb, IKVBMessage* message, VARIANT param1, VARIANT param2,
                                  LONG* retval);

protected:
    explicit CKVBBrokerFilterBase(std::string kindName);
    virtual ~CKVBBrokerFilterBase();
    CKVBBrokerFilterBase(const CKVBBrokerFilterBase&) = delete;
    CKVBBrokerFilterBase& operator=(const CKVBBrokerFilterBase&) = delete;

    // The COM object's parts the base needs.
    virtual std::vector<ComPtr<IKVBBrokerEvents>> BrokerSinks() const = 0;
    virtual IUnknown* LoaderSink() = 0;

    // Takes the session's client connection, account, rules and logger id, and starts the counters
    // at 0: the first step of Attach, for a filter whose login is judged by another server.
    void AdoptSession(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules, LONG lLoggeriD);

    // FinalConstruct and FinalRelease of the object.
    HRESULT ConstructFilter();
    void ReleaseFilter();

    // For the stores.
    KVBBrokerMessageArray& Messages() { return messages_; }
    const std::string& CurrentLine() const { return currentLine_; }
    bool HeaderFiltered() const { return headerFiltered_; }
    // Whether the message being answered is answered after its processing (stream mode).
    bool Streaming() const { return streaming_; }
    // Whether fewer sessions run than the cores this process may use (at least kCoresForOneSession):
    // work a session does ahead of its client, such as reading the next header, then hides a wait
    // on an idle core, where with the cores all busy it would only add to the server's work.
    static bool CoresToSpare();
    // Whether fewer sessions run than the cores this process may use, counted as they are: a wait
    // may then poll instead of sleeping without keeping the peer it waits for off its core.
    static bool CoreToSpinOn();
    bool DeletionsPending() const { return deletionsPending_; }
    IKVBUser* Account() const { return account_.Get(); }
    void QueueReply(std::string_view text) { reply_.Queue(text); }
    void QueueMessageText(std::string_view text) { reply_.QueueStuffed(text); }
    void QueueEndLine() { reply_.QueueEndLine(); }
    // RETR's status line, "+OK " size " octets\r\n", for a store whose size is that of the text it
    // serves: held until the message's header is known and queued (and logged) before the answer's
    // first text, its size changed by as many octets as the rules' rewrite of the header added or took
    // away. A store that lists another size (MAPI's) queues its own status line.
    void QueueStatusLine(LONG size);
    // As QueueStatusLine for a status line another server gave ("+OK 120 octets\r\n"): the number after
    // "+OK " is changed as the size is there; a line without one is queued as it is.
    void QueueStatusLine(std::string_view line);
    // How many bytes of replies have left so far; taken when an answer begins, for EndCutAnswer.
    std::uint64_t SentBytes() const { return reply_.SentBytes(); }
    // Ends a multi-line answer the store could not read to its end (the store logged why): "-ERR" in
    // its place while none of it has left since sentBefore, else the end line after what did, so the
    // client stays in step; the cut is logged.
    void EndCutAnswer(std::uint64_t sentBefore);
    // OnSourceData for the piece that ends the message's text: however much is queued, it waits for the
    // end line, so that the answer's last bytes leave in one send (an end line sent alone would cost the
    // client a wake-up of its own).
    HRESULT OnLastSourceData(std::string_view piece);
    // For a message whose header has no empty line after it: appends "\r\n\r\n" to buffer and
    // passes it on, so the header is filtered and the answer completes. Nothing for a message that
    // has one (in stream mode too, where the header is filtered only after reading).
    void CompleteHeader(std::string& buffer);
    // The octets CompleteHeader adds to a message of that text.
    static std::size_t HeaderEndAdded(std::string_view text);
    // As CompleteHeader for a store that serves its text as stored: the header end it adds (one CR LF
    // after a text that ends its last line) has the header filtered and stays in buffer for the rules,
    // but the client receives neither it nor an empty line after a rewritten header.
    void EndHeaderUnserved(std::string& buffer);
    // For a store that read the header of the message being answered ahead of its text (without the
    // empty line after it): runs the rules over it now, while the source readies the text. When the
    // text's own header turns out the same, the answer goes on from this filtering; otherwise the
    // rules run again over the header the text brought. From ReadMessage, before its first piece.
    void FilterHeaderAhead(std::string_view header);
    void ResetCounts() { processedCount_ = filteredCount_ = 0; }
    IKVBLogger* Logger() const { return logger_.Get(); }
    LONG LoggerId() const { return loggerId_; }
    // The closing log line of a session that listed listed messages: its counts, the listed count when
    // none was processed, or "Mailbox empty".
    void LogSessionSummary(LONG listed) const;
    // The description and the store's failure text, both as errors.
    void FailureReport(std::string_view description);
    // One log line: type kKVBLogPlain or kKVBLogError, the kind name as source.
    void Log(LONG type, std::string_view text) const;
    // Writes what the log holds back, so that what the session logged before an answer is in the log
    // before the client has the answer.
    void FlushLog() const;
    // WriteString on the client connector and a "<<< " log line of text; the send's result.
    HRESULT SendLogged(std::string_view text);

    // The "TOP n lines" being answered: the position of message n and the line count.
    struct TopRequest {
        LONG index;
        std::int64_t lines;
    };
    // Gives nothing, and queues "-ERR", when the arguments are not two plain decimal numbers or n names
    // no live message.
    std::optional<TopRequest> ReadTopRequest();
    // Removes every message marked deleted with remove and unmarks it, so a second commit of the list
    // leaves it alone; E_FAIL when remove failed for any of them (the rest are still tried).
    HRESULT RemoveMarkedMessages(const std::function<bool(const KVBBrokerMessageRecord&)>& remove);
    // QUIT for a store whose deletions fail one by one: when a message stays, the source is still given
    // back and the client hears "-ERR some deleted messages not removed", not the sign-off.
    HRESULT QuitReportingUndeleted();
    // For a store whose failures are raised as CKVBSimpleError: unlocks the source and logs the
    // error's text as an error; E_FAIL.
    HRESULT ReportError(CKVBSimpleError& error);

private:
    HRESULT AttachClient(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules,
                         BSTR bstrPassCommand, LONG lLoggeriD);
    HRESULT RefuseLogin(std::string_view answer);
    void RunCommand(std::string_view line, bool& quit, HRESULT& result);
    HRESULT ListOrUids(bool uids);

    void FilterHeader(std::string_view header);
    // Queues the held status line, if any, with change added to its size.
    void QueuePendingStatus(std::int64_t change = 0);
    // Queues the message's current header, the body of text and the end line, and sends them.
    void ComposeAnswer(std::string_view text);
    void AnswerUnreadMessage(std::uint64_t sentBefore);
    void HandOffToHost(bool caught, std::string_view buffer);
    void StartKeepAlive();
    void StopKeepAlive();
    bool KeepAliveTick(LONG waited);
    void AdviseMessage(IKVBMessage* message);
    void UnadviseMessage();
    // Runs work with the filter advised on its message's loader events.
    void WhileAdvised(const std::function<void()>& work);
    std::string HeadersText(IKVBMessage* message, std::string_view fallback) const;
    void RaisePendingError();

    // The source of its log lines, made once.
    std::string logSourceText_;
    vlm::Bstr logSource_;
    KVBBrokerMessageArray messages_;
    ComPtr<IKVBLogger> logger_;
    // The logger's, when it takes texts as they are.
    ComPtr<IVLMLogText> logText_;
    // The logger's, when it holds lines back.
    ComPtr<IVLMLogFlush> logFlush_;
    ComPtr<IKVBConnector> connector_;
    // The client connector's, when it offers it: set before each command read.
    ComPtr<IKVBSpinBeforeWaiting> clientSpin_;
    ComPtr<IKVBMessage> message_;
    ComPtr<IKVBUser> account_;
    ComPtr<IKVBSystemObject> system_;
    ComPtr<IUnknown> filterResult_;
    ComPtr<IKVBRuleArray> ruleArray_;
    ComPtr<IKVBRuleArray> ruleSet_;
    ComPtr<IKVBSession> session_;
    // The data objects' class object, kept so that the message's objects need no look-up each; null
    // when it cannot be had, and they are made by class id.
    ComPtr<IClassFactory> dataObjectClass_;
    CKVBBrokerKeepAlive keepAlive_;
    LONG loggerId_ = 0;
    bool headerFiltered_ = false;
    bool deletionsPending_ = false;
    bool streaming_ = false;
    bool wholeMessage_ = false;
    // The piece OnSourceData takes ends the text: it stays queued for the end line.
    bool lastSourcePiece_ = false;
    // Bytes at the end of the piece being passed on that EndHeaderUnserved added.
    std::size_t unservedHeaderEnd_ = 0;
    // The header FilterHeaderAhead filtered, until the text's own header is complete.
    std::optional<std::string> headerAhead_;
    // The header the client gets in its place, made by FilterHeaderAhead when the rules selected it.
    std::optional<std::string> headersTextAhead_;
    std::string streamBuffer_;
    // The message being answered, as the store read it; kept so that its room serves the next one.
    std::string messageBuffer_;
    // The octets LIST gives for the message being answered; -1 for a source that lists none.
    std::int64_t messageOctets_ = -1;
    // RETR's status line while QueueStatusLine holds it: the text before its size, the size (none for a
    // line without one) and the text after it.
    struct PendingStatus {
        std::string head;
        std::optional<std::int64_t> size;
        std::string tail;
    };
    std::optional<PendingStatus> pendingStatus_;
    CKVBBrokerReply reply_;
    // What SendReply hands the connector; used under the reply's lock.
    CKVBBrokerSendArray replyArray_;
    LONG filteredCount_ = 0;
    LONG processedCount_ = 0;
    std::string currentLine_;
    DWORD loaderCookie_ = 0;
    // The loader events' point of the message advised on, kept so that the unadvise looks nothing up.
    ComPtr<IConnectionPoint> advisedPoint_;
    // An error raised while a connector called OnData: the connector cannot carry it, so the read's
    // caller raises it once the read returns.
    std::optional<vlm::ComError> pendingError_;
};
