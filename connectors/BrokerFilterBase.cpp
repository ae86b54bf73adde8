/*
 * Carries a POP3 session from login to sign-off. ConstructFilter gathers the host's services and
 * the filter's own objects, Attach checks the password and locks and lists the maildrop, and
 * Execute reads command lines and hands each to its handler until QUIT or a failure; ReleaseFilter
 * takes everything down. Login answers and the sign-off go straight to the connector through
 * SendLogged, while command answers gather in reply_ and leave through SendReply. Each step relies
 * on the previous one: the handlers work on the message list and the connector that Attach left
 * behind.
 */
#include "connectors/BrokerFilterBase.h"

#include "framework/holders/CacheSupportInterface.h"
#include "framework/interfaces/DataObjectInterface.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/SimpleError.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/POP3Words.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <utility>

using vlm::Bstr;

namespace {
// Converted straight into the string, without a wide copy between: every log line passes here.
Bstr BstrFromText(std::string_view text) {
    Bstr converted;
    // The target is the slot inside converted, so the new string has an owner from the moment it
    // is allocated.
    BSTR& target = *converted.ReleaseAndGetAddressOf();
    // A null source allocates the room without filling it. Length and conversion must follow the
    // same rule, or the text would not fit the room exactly; change the two calls together.
    target = SysAllocStringLen(nullptr, static_cast<UINT>(vlm::Utf16LengthPreserving(text)));
    if (target)
        vlm::Utf8ToUtf16Preserving(text, target);
    return converted;
}
} // namespace

// logSourceText_ is declared before logSource_ and so is initialized first. The second initializer
// must read the member, because kindName has been moved from by then.
CKVBBrokerFilterBase::CKVBBrokerFilterBase(std::string kindName)
    : logSourceText_(std::move(kindName)), logSource_(BstrFromText(logSourceText_)) {}

CKVBBrokerFilterBase::~CKVBBrokerFilterBase() = default;

HRESULT CKVBBrokerFilterBase::ConstructFilter() {
    // The host's services may be missing (a filter made outside a host); the filter then works
    // without a log and without catching. Without its own message, rules or session it cannot work.
    KVBGetHostObject(uuidof<IKVBLogger>(), reinterpret_cast<void**>(logger_.ReleaseAndGetAddressOf()));
    if (logger_) {
        // The results of both queries go unchecked: a null pointer is the answer, and Log and
        // FlushLog test for it on each call.
        logger_->QueryInterface(uuidof<IVLMLogFlush>(),
                                reinterpret_cast<void**>(logFlush_.ReleaseAndGetAddressOf()));
        logger_->QueryInterface(uuidof<IVLMLogText>(),
                                reinterpret_cast<void**>(logText_.ReleaseAndGetAddressOf()));
    }
    KVBGetHostObject(uuidof<IKVBSystemObject>(), reinterpret_cast<void**>(system_.ReleaseAndGetAddressOf()));
    // Each creation runs only if the one before succeeded, so hr keeps the first failure.
    HRESULT hr = KVBCreateSystemInstance(CLSID_KVBMessage, uuidof<IKVBMessage>(),
                                         reinterpret_cast<void**>(message_.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr))
        hr = KVBCreateSystemInstance(CLSID_KVBRuleArray, uuidof<IKVBRuleArray>(),
                                     reinterpret_cast<void**>(ruleArray_.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr))
        hr = KVBCreateSystemInstance(CLSID_KVBSession, uuidof<IKVBSession>(),
                                     reinterpret_cast<void**>(session_.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    CoGetClassObject(CLSID_KVBDataObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                     reinterpret_cast<void**>(dataObjectClass_.ReleaseAndGetAddressOf()));
    message_->put_Session(session_.Get());
    return S_OK;
}

void CKVBBrokerFilterBase::ReleaseFilter() {
    // The keep-alive thread calls into the source and sends through the reply buffer, so it has to
    // end before the source is unlocked.
    StopKeepAlive();
    UnadviseMessage();
    try {
        UnlockMaildrop();
    } catch (const vlm::ComError& e) {
        // Logged and not passed on, so that the caches below are still emptied.
        Log(kKVBLogError, e.what());
    }
    // The message and the session may be missing when ConstructFilter stopped early. Clearing the
    // message's session undoes the link ConstructFilter made.
    if (message_) {
        ComPtr<IKVBCacheSupport> cache;
        if (SUCCEEDED(message_.As(cache)))
            cache->RemoveAll();
        message_->put_Session(nullptr);
    }
    // The session ends with the client's: a script component's language engine may hold the last message,
    // and with it the session, long after.
    if (session_) {
        ComPtr<IKVBCacheSupport> cache;
        if (SUCCEEDED(session_.As(cache)) && cache)
            cache->RemoveAll();
    }
}

void CKVBBrokerFilterBase::Log(LONG type, std::string_view text) const {
    // The direct route takes the text as it is; the one below has to convert it for every line.
    // Without any logger the line is dropped.
    if (logText_) {
        logText_->WriteText(type, loggerId_, logSourceText_, text);
        return;
    }
    if (!logger_)
        return;
    Bstr description = BstrFromText(text);
    logger_->Write(type, loggerId_, logSource_.Get(), description.Get(), nullptr);
}

void CKVBBrokerFilterBase::FlushLog() const {
    if (logFlush_)
        logFlush_->Flush();
}

HRESULT CKVBBrokerFilterBase::SendLogged(std::string_view text) {
    // Earlier log lines are written out before the client can see the answer; the answer's own
    // line follows the send, because its type depends on the result.
    FlushLog();
    HRESULT hr = E_FAIL;
    std::string failure;
    try {
        hr = connector_ ? connector_->WriteString(BstrFromText(text).Get()) : E_FAIL;
    } catch (const vlm::ComError& e) {
        // A raised ComError becomes an ordinary result, so callers have one kind of failure to
        // test. Its text is logged after the answer it belongs to.
        hr = e.Error();
        failure = e.what();
    }
    Log(FAILED(hr) ? kKVBLogError : kKVBLogPlain, "<<< " + std::string(text));
    if (!failure.empty())
        Log(kKVBLogError, failure);
    return hr;
}

HRESULT CKVBBrokerFilterBase::Attach(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules,
                                     BSTR bstrPassCommand, LONG lLoggeriD) {
    // Nothing raised leaves Attach: a failure is logged and refuses the session.
    try {
        return AttachClient(pConnector, pUser, pRules, bstrPassCommand, lLoggeriD);
    } catch (const vlm::ComError& e) {
        Log(kKVBLogError, e.what());
    } catch (const std::exception& e) {
        Log(kKVBLogError, e.what());
    }
    // Reached only after an exception, since a normal return leaves from the try above. The unlock
    // may raise too and has its own handler, so the list is emptied in either case.
    try {
        UnlockMaildrop();
    } catch (const vlm::ComError& e) {
        Log(kKVBLogError, e.what());
    }
    messages_.RemoveAll();
    return E_FAIL;
}

HRESULT CKVBBrokerFilterBase::AttachClient(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules,
                                           BSTR bstrPassCommand, LONG lLoggeriD) {
    // Gives back what an earlier Attach on this filter may have left locked, before its state is
    // replaced.
    UnlockMaildrop();
    // Comes before the connector is tested, so that even a refused call leaves no list or counters
    // of the previous session.
    AdoptSession(pConnector, pUser, pRules, lLoggeriD);
    if (!pConnector)
        return E_INVALIDARG;

    // The fixed mask is logged in place of the received line, which holds the password.
    Log(kKVBLogPlain, ">>> " + std::string(kKVBMaskedPass));
    std::string passLine = KVBAnsiText(bstrPassCommand);
    // The argument is a view into passLine, which must stay unchanged until the comparison is
    // done.
    std::string_view given = KVBPOP3PassArgument(passLine);
    Bstr password;
    // Without a user the password stays empty, and the login is refused just below.
    if (pUser)
        pUser->get_Password(password.ReleaseAndGetAddressOf());
    std::string expected = KVBAnsiText(password.Get());
    // An account without a password would let anyone in with a blank PASS line.
    if (expected.empty()) {
        Log(kKVBLogError, "Login refused: the account has no password");
        return RefuseLogin("-ERR invalid password\r\n");
    }
    if (given != expected)
        return RefuseLogin("-ERR invalid password\r\n");
    if (FAILED(LockMaildrop()))
        return RefuseLogin("-ERR unable to lock maildrop\r\n");

    // Starting as a failure lets a raised ComError take the same clean-up path as a failure
    // returned by the store.
    HRESULT hr = E_FAIL;
    try {
        hr = LoadMessageList();
    } catch (const vlm::ComError& e) {
        Log(kKVBLogError, e.what());
    }
    if (FAILED(hr)) {
        // The client learns why it cannot go on, and the source is not left locked.
        Log(kKVBLogError, "Message list loading failed");
        RefuseLogin("-ERR unable to lock maildrop\r\n");
        UnlockMaildrop();
        messages_.RemoveAll();
        return hr;
    }
    // The login counts only once the client has its answer; if that cannot be sent, the maildrop
    // is given back at once.
    hr = SendLogged(GetLoginReply());
    if (FAILED(hr)) {
        UnlockMaildrop();
        messages_.RemoveAll();
        return E_FAIL;
    }
    return hr;
}

void CKVBBrokerFilterBase::AdoptSession(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules,
                                        LONG lLoggeriD) {
    messages_.RemoveAll();
    ruleSet_ = pRules;
    loggerId_ = lLoggeriD;
    account_ = pUser;
    connector_ = pConnector;
    // Reset first, so that without a new connector the previous client's interface does not stay
    // in use.
    clientSpin_.Reset();
    if (connector_)
        connector_.As(clientSpin_);
    filteredCount_ = 0;
    processedCount_ = 0;
    deletionsPending_ = false;
}

HRESULT CKVBBrokerFilterBase::RefuseLogin(std::string_view answer) {
    SendLogged(answer);
    // The result is a failure whether or not the answer could be sent, so a caller can return it
    // directly.
    return E_FAIL;
}

namespace {
// Shared by all filters in the process and kept by Execute. Relaxed order is enough, as the count
// guides only waiting and reading ahead and no other data depends on it.
std::atomic<int> runningSessions{0};

int CoresOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the cores in the affinity mask, which may be fewer than the machine has; 1 when the
    // mask cannot be read.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}
} // namespace

bool CKVBBrokerFilterBase::CoresToSpare() {
    // Measured once, at the first call. With one core, cores becomes 2, so a single running
    // session gets true and two get false. With four cores, three sessions get true and the fourth
    // turns it to false.
    static const int cores = std::max(CoresOfThisProcess(), kCoresForOneSession);
    return runningSessions.load(std::memory_order_relaxed) < cores;
}

bool CKVBBrokerFilterBase::CoreToSpinOn() {
    static const int cores = CoresOfThisProcess();
    // No lower bound here: on one core a single session compares 1 < 1 and gets false, so it
    // sleeps and does not poll.
    return runningSessions.load(std::memory_order_relaxed) < cores;
}

HRESULT CKVBBrokerFilterBase::Execute() {
    // The destructor lowers the count on every way out, exceptions included.
    struct Running {
        Running() { runningSessions.fetch_add(1, std::memory_order_relaxed); }
        ~Running() { runningSessions.fetch_sub(1, std::memory_order_relaxed); }
    } running;
    try {
        return RunSession();
    } catch (const std::exception& e) {
        // RunSession turns the ComErrors of its loop into a result itself; this takes the other
        // exceptions and those an override lets through.
        FailureReport(e.what());
    }
    return E_FAIL;
}

HRESULT CKVBBrokerFilterBase::RunSession() {
    reply_.Clear();
    reply_.Reserve(kReplyReserve);
    if (!connector_)
        return S_OK;
    try {
        Bstr terminator(u"\r\n");
        for (bool quit = false; !quit;) {
            Bstr line;
            // Asked again before each read, because the number of running sessions changes during
            // a session.
            if (clientSpin_)
                clientSpin_->SpinBeforeWaiting(CoreToSpinOn());
            vlm::ThrowIfFailed(
                connector_->ReadString(line.ReleaseAndGetAddressOf(), kCommandReadHint, terminator.Get()));
            // Kept in a member because the command handlers take no arguments and read their line
            // from there.
            currentLine_ = KVBAnsiText(line.Get());
            HRESULT result = S_OK;
            RunCommand(currentLine_, quit, result);
            // Returning here skips SendReply, so a handler that fails must itself send whatever
            // the client should still receive.
            if (FAILED(result))
                return result;
            // With a minimum of 0 whatever is queued goes out; when the handler already sent its
            // whole answer, the buffer is empty and nothing happens.
            SendReply(true, 0);
        }
    } catch (const vlm::ComError& e) {
        FailureReport(e.what());
        return E_FAIL;
    }
    return S_OK;
}

void CKVBBrokerFilterBase::RunCommand(std::string_view line, bool& quit, HRESULT& result) {
    const KVBPOP3Word word = KVBPOP3WordOf(line);
    Log(kKVBLogPlain, ">>> " + std::string(KVBPOP3LoggedLine(line)));
    // A line is one command: a server that ends lines at a lone CR or LF, or at a NUL, would read a
    // relayed line holding one as two, and its answers would no longer match the client's commands.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        Log(kKVBLogPlain, "<<< -ERR line break in the command");
        reply_.Queue("-ERR line break in the command\r\n");
        return;
    }
    switch (word) {
    case KVBPOP3Word::None:
        Log(kKVBLogPlain, "<<< " + std::string(KVBPOP3LoggedLine(line)));
        reply_.Queue("-ERR\r\n");
        break;
    case KVBPOP3Word::User:
    case KVBPOP3Word::Pass:
        // The host logged the client in before Attach.
        reply_.Queue("-ERR\r\n");
        break;
    case KVBPOP3Word::Quit:
        result = OnQUIT();
        quit = true;
        break;
    case KVBPOP3Word::Stat:
        result = OnSTAT();
        break;
    case KVBPOP3Word::List:
        result = OnLIST();
        break;
    case KVBPOP3Word::Retr:
        result = OnRETR();
        break;
    case KVBPOP3Word::Dele:
        result = OnDELE();
        break;
    case KVBPOP3Word::Noop:
        result = OnNOOP();
        break;
    case KVBPOP3Word::Rset:
        result = OnRSET();
        break;
    case KVBPOP3Word::Uidl:
        result = OnUIDL();
        break;
    case KVBPOP3Word::Top:
        result = OnTOP();
        break;
    }
}

void CKVBBrokerFilterBase::FailureReport(std::string_view description) {
    Log(kKVBLogError, description);
    Log(kKVBLogError, GetFailureText());
}

HRESULT CKVBBrokerFilterBase::SendReply(bool log, std::size_t minimum) {
    // Held from the size test to the end of the send, so the keep-alive thread cannot slip text in
    // between.
    auto lock = reply_.Lock();
    // The limit itself does not send: with a minimum of 8192, 8192 queued bytes stay and 8193 go.
    if (reply_.Size() <= minimum)
        return S_OK;
    FlushLog();
    // Copied before the send, because the queued text is marked as sent by the time the log line
    // is written.
    const std::string logged = log ? "<<< " + reply_.Queued() : std::string();
    HRESULT hr = E_FAIL;
    try {
        // The reply's own bytes go out; it keeps its room for the next answer.
        struct Sent {
            // Runs after a failed or raised send as well, so the same bytes are not offered a
            // second time.
            CKVBBrokerReply& reply;
            ~Sent() { reply.MarkSent(); }
        } sent{reply_};
        // Declared after sent and therefore destroyed before it: the loan of the queued bytes ends
        // before the buffer is marked as sent.
        const CKVBBrokerSendArray::Lease lease =
            replyArray_.Lend(reply_.Queued(), "Out of memory for the reply");
        hr = connector_ ? connector_->WriteData(lease.Data()) : E_FAIL;
    } catch (const vlm::ComError&) {
        if (log)
            Log(kKVBLogError, logged);
        // Raised failures are logged here because the line below is not reached. Returned ones are
        // raised at the end, so callers meet both as a ComError.
        throw;
    }
    if (log)
        Log(FAILED(hr) ? kKVBLogError : kKVBLogPlain, logged);
    vlm::ThrowIfFailed(hr);
    return hr;
}

HRESULT CKVBBrokerFilterBase::OnNOOP() {
    reply_.Queue("+OK\r\n");
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::OnQUIT() {
    // Deletions are committed while the maildrop is still locked, and the client gets the sign-off
    // only after both steps succeeded.
    HRESULT hr = CommitDeletions();
    if (FAILED(hr))
        return hr;
    hr = UnlockMaildrop();
    if (FAILED(hr))
        return hr;
    // Taken before the list is emptied, since the summary needs it.
    const LONG listed = messages_.Count();
    messages_.RemoveAll();
    SendLogged(GetSignOff());
    LogSessionSummary(listed);
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::ReportError(CKVBSimpleError& error) {
    UnlockMaildrop();
    Log(kKVBLogError, FormatError(error));
    return E_FAIL;
}

HRESULT CKVBBrokerFilterBase::QuitReportingUndeleted() {
    // OnQUIT commits a second time, which relies on committed messages being unmarked. The
    // qualified call bypasses a store's own OnQUIT, which would come back here without end if it
    // uses this method.
    if (SUCCEEDED(CommitDeletions()))
        return CKVBBrokerFilterBase::OnQUIT();
    UnlockMaildrop();
    messages_.RemoveAll();
    SendLogged("-ERR some deleted messages not removed\r\n");
    // The client has been told of the failure, so the session ends as an ordinary QUIT.
    return S_OK;
}

void CKVBBrokerFilterBase::LogSessionSummary(LONG listed) const {
    // With nothing processed, 0 listed gives "Mailbox empty" and 3 listed gives "3 messages
    // listed, none processed"; otherwise the listed count is left out.
    if (processedCount_ == 0 && listed == 0)
        Log(kKVBLogPlain, "Mailbox empty");
    else if (processedCount_ == 0)
        Log(kKVBLogPlain, std::to_string(listed) + " messages listed, none processed");
    else
        Log(kKVBLogPlain, std::to_string(processedCount_) + " messages processed, " +
                              std::to_string(filteredCount_) + " filtered");
}

HRESULT CKVBBrokerFilterBase::OnMessageVerb(LONG, IKVBMessage*, VARIANT, VARIANT, LONG*) {
    return S_OK;
}

void CKVBBrokerFilterBase::QueueStatusLine(LONG size) {
    pendingStatus_ = PendingStatus{"+OK ", size, " octets\r\n"};
}

void CKVBBrokerFilterBase::QueueStatusLine(std::string_view line) {
    constexpr std::string_view kPositive = "+OK ";
    const std::string_view after = line.starts_with(kPositive) ? line.substr(kPositive.size()) : "";
    std::int64_t size = 0;
    // For "+OK 120 octets\r\n" this reads 120 and end stops at the space, leaving " octets\r\n" as
    // the tail. "+OK\r\n" lacks the space after OK, so after is empty and the conversion reports
    // an error.
    const auto [end, error] = std::from_chars(after.data(), after.data() + after.size(), size);
    // A line without a size (or with a sign or more digits than a size has) is queued as it is.
    if (error != std::errc() || after.starts_with('-')) {
        pendingStatus_ = PendingStatus{std::string(line), std::nullopt, {}};
        return;
    }
    pendingStatus_ =
        PendingStatus{std::string(kPositive), size, std::string(end, after.data() + after.size())};
}

void CKVBBrokerFilterBase::QueuePendingStatus(std::int64_t change) {
    if (!pendingStatus_)
        return;
    std::string status = std::move(pendingStatus_->head);
    // A size of 120 with a change of -20 is announced as 100; a change larger than the size gives
    // 0, not a negative number.
    if (pendingStatus_->size)
        status += std::to_string(std::max<std::int64_t>(*pendingStatus_->size + change, 0));
    status += pendingStatus_->tail;
    // Cleared once used, so later calls for the same answer find nothing and the status line is
    // queued once.
    pendingStatus_.reset();
    QueueReply(status);
    Log(kKVBLogPlain, "<<< " + status);
}

void CKVBBrokerFilterBase::EndCutAnswer(std::uint64_t sentBefore) {
    auto lock = reply_.Lock();
    // An unchanged count means the client has seen none of this answer, so the queued part can be
    // dropped and replaced. Once bytes are out, the positive status cannot be taken back and only
    // the end line can close the answer.
    if (reply_.SentBytes() == sentBefore) {
        reply_.Clear();
        QueueReply("-ERR message cannot be read\r\n");
        return;
    }
    Log(kKVBLogError, "Answer cut short after a read failure");
    QueueEndLine();
}
