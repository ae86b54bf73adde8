#include "connectors/pop3/POP3Broker.h"

#include "connectors/SocketConnector.h"
#include "connectors/pop3/POP3ClientListing.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/text/POP3Words.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <utility>

using vlm::Bstr;

namespace {
constexpr std::string_view kLineEnd = "\r\n";
// The line that ends a multi-line answer, with the line end before it.
constexpr std::string_view kEndLine = "\r\n.\r\n";
// A status line longer than this is no POP3 status line (RFC 1939 allows 512 octets); the read fails
// rather than holding whatever the server sends.
constexpr std::size_t kMaxStatusLine = CKVBSocketConnector::kMaxLineBytes;

bool IsPositive(std::string_view answer) {
    return answer.size() >= 3 && answer[0] == '+' && (answer[1] == 'O' || answer[1] == 'o') &&
           (answer[2] == 'K' || answer[2] == 'k');
}

// Where the status line ends in piece (past its line end), when held came before piece; npos while
// it goes on.
std::size_t StatusLineEndIn(std::string_view held, std::string_view piece) {
    if (!held.empty() && held.back() == '\r' && piece.starts_with('\n'))
        return 1;
    const std::size_t at = piece.find(kLineEnd);
    return at == std::string_view::npos ? at : at + kLineEnd.size();
}

// The number that starts at the line's first digit; 0 when there is none.
LONG MessageNumberOf(std::string_view line) {
    LONG number = 0;
    std::size_t i = line.find_first_of("0123456789");
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && number < 100000000; ++i)
        number = number * 10 + (line[i] - '0');
    return number;
}
} // namespace

void CKVBPOP3Filter::FinalRelease() {
    server_.Reset();
    CKVBBrokerFilterImpl::FinalRelease();
}

HRESULT CKVBPOP3Filter::Attach(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules,
                               BSTR bstrPassCommand, LONG lLoggeriD) {
    AdoptSession(pConnector, pUser, pRules, lLoggeriD);
    command_.clear();
    command_.reserve(kCommandReserve);
    signOff_.clear();
    target_ = nullptr;
    if (!pConnector || !pUser)
        return E_INVALIDARG;

    Bstr server;
    Bstr account;
    LONG port = 0;
    LONG timeout = 0;
    pUser->get_Server(server.ReleaseAndGetAddressOf());
    pUser->get_Account(account.ReleaseAndGetAddressOf());
    pUser->get_Port(&port);
    pUser->get_Timeout(&timeout);
    const std::string serverName = KVBAnsiText(server.Get());
    try {
        const std::string passLine = KVBAnsiText(bstrPassCommand);
        // The line goes upstream as it is: a line break inside would smuggle a second command.
        if (passLine.find_first_of(kLineEnd) != std::string::npos) {
            Log(kKVBLogError, "Login refused: a line break in the PASS line");
            QueueReply("-ERR line break in the password\r\n");
            SendReply(false, 0);
            return E_FAIL;
        }
        vlm::ThrowIfFailed(vlm::CreateObject(server_),
                           std::string_view("Cannot create the server connector"));
        server_->put_Timeout(timeout);
        std::lock_guard lock(serverMutex_);
        vlm::ThrowIfFailed(server_->Open(nullptr, server.Get(), port, 0));

        const std::string greeting = ReadServerLine();
        Log(kKVBLogPlain, "<<< " + greeting);
        if (!IsPositive(greeting)) {
            Log(kKVBLogError, "<<< " + greeting);
            return E_FAIL;
        }
        SendToServer("USER " + KVBAnsiText(account.Get()) + "\r\n", false);
        const std::string userAnswer = ReadServerLine();
        if (!IsPositive(userAnswer)) {
            Log(kKVBLogError, "<<< " + userAnswer);
            return E_FAIL;
        }
        SendToServer(passLine + "\r\n", false);
        Log(kKVBLogPlain, ">>> " + std::string(kKVBMaskedPass));
        const std::string passAnswer = ReadServerLine();
        Log(kKVBLogPlain, "<<< " + passAnswer);
        // The client gets the server's own answer to its password.
        QueueReply(passAnswer + "\r\n");
        SendReply(false, 0);
        if (!IsPositive(passAnswer)) {
            Log(kKVBLogError, "<<< " + passAnswer);
            return E_FAIL;
        }
        return S_OK;
    } catch (const vlm::ComError& e) {
        Log(kKVBLogError, e.what());
        Log(kKVBLogError, "POP3 connection to " + serverName + ":" + std::to_string(port) + " failed");
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    }
}

std::string CKVBPOP3Filter::GetSignOff() {
    if (signOff_.empty())
        signOff_ = "+OK Velmora POP3 Broker signing off\r\n";
    return signOff_;
}

void CKVBPOP3Filter::SendToServer(const std::string& line, bool log) {
    // The answer to a header asked for ahead comes first: read and dropped, unless it is taken first.
    TakeHeaderAhead(0);
    WriteCommand(line, log);
}

void CKVBPOP3Filter::WriteCommand(const std::string& line, bool log) {
    command_ = line;
    HRESULT hr = E_FAIL;
    try {
        const CKVBBrokerSendArray::Lease lease =
            commandArray_.Lend(command_, "Out of memory for a server command");
        hr = server_->WriteData(lease.Data());
    } catch (...) {
        command_.clear();
        throw;
    }
    if (log)
        Log(FAILED(hr) ? kKVBLogError : kKVBLogPlain, ">>> " + command_);
    command_.clear();
    vlm::ThrowIfFailed(hr);
}

std::string CKVBPOP3Filter::ReadServerLine(LONG hint) {
    Bstr line;
    Bstr terminator(u"\r\n");
    vlm::ThrowIfFailed(server_->ReadString(line.ReleaseAndGetAddressOf(), hint, terminator.Get()));
    return KVBAnsiText(line.Get());
}

HRESULT CKVBPOP3Filter::RelaySingleLine() {
    std::lock_guard lock(serverMutex_);
    SendToServer(CurrentLine() + "\r\n", false);
    QueueReply(ReadServerLine() + "\r\n");
    SendReply(true, 0);
    return S_OK;
}

HRESULT CKVBPOP3Filter::RelayListing() {
    // A listing of one message ("LIST 3") is one line; "LIST " with only blanks behind the word draws
    // the whole listing from a server that ignores them.
    if (CurrentLine().find_first_not_of(" \t", 4) != std::string::npos)
        return RelaySingleLine();
    RelayAnswer();
    return S_OK;
}

HRESULT CKVBPOP3Filter::OnTOP() {
    // TOP without its arguments draws the server's one-line "-ERR".
    if (CurrentLine().size() == 3)
        return RelaySingleLine();
    RelayAnswer();
    return S_OK;
}

void CKVBPOP3Filter::RelayAnswer() {
    WatchedRead(CurrentLine() + "\r\n", Watch::Relay, nullptr);
    SendReply(true, 0);
}

HRESULT CKVBPOP3Filter::OnRETR() {
    const HRESULT hr = ProcessMessage(MessageNumberOf(CurrentLine()));
    // The hand-off logged the cause; the server connection is in an unknown state and the session ends.
    if (FAILED(hr))
        Log(kKVBLogError, GetFailureText());
    return hr;
}

HRESULT CKVBPOP3Filter::ReadHeader(LONG index, std::string& buffer) {
    if (!WatchedRead("TOP " + std::to_string(index) + " 0\r\n", Watch::Header, &buffer)) {
        Log(kKVBLogError, "<<< " + statusLine_);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKVBPOP3Filter::ReadMessage(LONG, std::string& buffer) {
    const LONG number = MessageNumberOf(CurrentLine());
    nextAhead_.reset();
    std::lock_guard lock(serverMutex_);
    std::string commands = CurrentLine() + "\r\n";
    // Stream mode reads no header ahead, a RETR without a number has no next message, and with as many
    // sessions as cores the read ahead would only add to the server's work.
    const bool askNext = pipelining_.value_or(false) && !Streaming() && number > 0 && CoresToSpare();
    server_->SpinBeforeWaiting(CoreToSpinOn());
    const std::string nextHeader = askNext ? "TOP " + std::to_string(number + 1) + " 0\r\n" : "";
    // The header read ahead for this message is read after the RETR went out behind it, so the
    // server readies the text meanwhile. The next header is then asked for once the rules ran over
    // this one: the server takes that TOP while it readies the text and answers it after the text,
    // where in the same send as the RETR its work would hold the text back until both answers were
    // done. Without a header read ahead it goes in the RETR's send (one wake-up of the server).
    const bool aheadForThis = headerAhead_ && *headerAhead_ == number;
    if (!aheadForThis)
        commands += nextHeader;
    std::optional<std::string> header;
    std::string carried;
    if (aheadForThis) {
        WriteCommand(commands, false);
        header = TakeHeaderAhead(number);
        carried = std::move(aheadCarry_);
    } else {
        SendToServer(commands, false);
    }
    aheadCarry_.clear();
    SendReply(true, 0);
    if (header)
        FilterHeaderAhead(*header);
    if (askNext && aheadForThis)
        WriteCommand(nextHeader, false);
    if (askNext)
        headerAhead_ = number + 1;
    const bool read = ReadWatched(Watch::Message, &buffer, carried);
    if (askNext)
        retrievalCarry_.assign(server_->ReceivedAhead());
    if (!read)
        return E_FAIL; // the base answers with the server's status line, queued by the watch
    // The client gets the text as the server sent it, as many octets as the server listed.
    EndHeaderUnserved(buffer);
    if (!askNext)
        nextAhead_ = number + 1;
    return S_OK;
}

void CKVBPOP3Filter::OnMessageAnswered(LONG) {
    if (!nextAhead_)
        return;
    const LONG number = *nextAhead_;
    nextAhead_.reset();
    if (!CoresToSpare())
        return;
    std::lock_guard lock(serverMutex_);
    if (!pipelining_) {
        std::string capabilities;
        pipelining_ =
            WatchedRead("CAPA\r\n", Watch::Header, &capabilities) && KVBPOP3OffersPipelining(capabilities);
    }
    if (!*pipelining_)
        return;
    SendToServer("TOP " + std::to_string(number) + " 0\r\n", false);
    headerAhead_ = number;
}

std::optional<std::string> CKVBPOP3Filter::TakeHeaderAhead(LONG number) {
    if (!headerAhead_)
        return std::nullopt;
    const LONG asked = *headerAhead_;
    headerAhead_.reset();
    std::string text;
    const std::string carried = std::exchange(retrievalCarry_, {});
    if (!ReadWatched(Watch::HeaderAhead, &text, carried) || asked != number || headerAheadDropped_)
        return std::nullopt;
    const std::size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return std::nullopt;
    text.resize(end);
    return text;
}

HRESULT CKVBPOP3Filter::OnQUIT() {
    {
        std::lock_guard lock(serverMutex_);
        SendToServer(CurrentLine() + "\r\n", false);
        signOff_ = ReadServerLine() + "\r\n";
    }
    return CKVBBrokerFilterBase::OnQUIT();
}

HRESULT CKVBPOP3Filter::KeepSourceAlive() {
    // The session thread holds the lock while it talks to the server: the NOOP waits for the next tick
    // rather than for the read, so the keep-alive thread never blocks a Stop that joins it.
    std::unique_lock lock(serverMutex_, std::try_to_lock);
    if (!lock.owns_lock() || reading_ || !server_)
        return S_OK;
    SendToServer("NOOP\r\n", true);
    Log(kKVBLogPlain, "<<< " + ReadServerLine(kNoopReadHint));
    return S_OK;
}

bool CKVBPOP3Filter::WatchedRead(const std::string& command, Watch watch, std::string* target) {
    std::lock_guard lock(serverMutex_);
    SendToServer(command, false);
    return ReadWatched(watch, target);
}

bool CKVBPOP3Filter::ReadWatched(Watch watch, std::string* target, std::string_view carried) {
    watch_ = watch;
    target_ = target;
    statusLine_.clear();
    statusSeen_ = false;
    statusPositive_ = false;
    headerAheadDropped_ = false;
    aheadSeam_.clear();
    if (watch == Watch::HeaderAhead)
        aheadCarry_.clear();
    unstuffer_.Reset();
    sinkError_.reset();

    reading_ = true;
    struct Ending {
        CKVBPOP3Filter& filter;
        ~Ending() {
            filter.reading_ = false;
            filter.target_ = nullptr;
        }
    } ending{*this};
    // The connector searches the carried bytes, which it holds ahead, for the answer's end but does not
    // hand them on again.
    if (!carried.empty())
        OnServerPiece(carried);
    server_->ReadThrough(statusSeen_ && !statusPositive_ ? kLineEnd : kEndLine,
                         [this](std::string_view piece) { OnServerPiece(piece); });
    if (sinkError_) {
        vlm::ComError error = *sinkError_;
        sinkError_.reset();
        throw error;
    }
    return statusPositive_;
}

void CKVBPOP3Filter::OnServerPiece(std::string_view piece) {
    // Raised from here the failure would end the read in the middle of the answer: it is kept and
    // raised after the read.
    try {
        WatchPiece(piece);
    } catch (const vlm::ComError& e) {
        if (!sinkError_)
            sinkError_.emplace(e);
    } catch (const std::exception& e) {
        if (!sinkError_)
            sinkError_.emplace(E_FAIL, std::string_view(e.what()));
    }
}

void CKVBPOP3Filter::WatchPiece(std::string_view piece) {
    if (!statusSeen_) {
        // Only the status line is held; what follows it is taken from the piece itself.
        const std::size_t end = StatusLineEndIn(statusLine_, piece);
        statusLine_.append(piece.substr(0, end));
        if (end == std::string_view::npos) {
            if (statusLine_.size() > kMaxStatusLine)
                throw vlm::ComError(E_FAIL, std::string_view("No POP3 status line from the server"));
            return;
        }
        statusSeen_ = true;
        const std::string_view rest = piece.substr(end);
        statusPositive_ = IsPositive(statusLine_);
        if (!statusPositive_) {
            // Ends the running read at this line: a one-line answer has no end line to wait for.
            server_->SetTerminator(kLineEnd);
            if (watch_ == Watch::Relay || watch_ == Watch::Message)
                QueueReply(statusLine_);
            if (watch_ == Watch::HeaderAhead)
                aheadCarry_.assign(rest);
            return;
        }
        // The status line's end may begin the end line of an empty answer.
        if (watch_ == Watch::HeaderAhead)
            aheadSeam_.assign(kLineEnd);
        if (watch_ == Watch::Relay)
            QueueReply(statusLine_);
        // Held until the header is known: its count changes with the rules' rewrite.
        if (watch_ == Watch::Message)
            QueueStatusLine(statusLine_);
        if (rest.empty())
            return;
        WatchPiece(rest);
        return;
    }
    if (!statusPositive_)
        return;
    if (watch_ == Watch::Relay) {
        QueueReply(piece);
        SendReply(true, kListingBlock);
        return;
    }
    if (watch_ == Watch::HeaderAhead)
        NoteAheadEnd(piece);
    if (watch_ == Watch::HeaderAhead && (headerAheadDropped_ || target_->size() > kMaxHeaderAhead)) {
        headerAheadDropped_ = true;
        target_->clear();
        return;
    }
    // Unstuffed straight into the target; the base takes the new text from there.
    const std::size_t before = target_->size();
    unstuffer_.Feed(piece, *target_);
    if (watch_ != Watch::Message || target_->size() == before)
        return;
    const std::string_view text = std::string_view(*target_).substr(before);
    if (unstuffer_.Ended())
        OnLastSourceData(text);
    else
        OnSourceData(text);
}

void CKVBPOP3Filter::NoteAheadEnd(std::string_view piece) {
    std::string joined = std::move(aheadSeam_);
    joined.append(piece);
    const std::size_t at = joined.find(kEndLine);
    if (at != std::string::npos) {
        aheadCarry_.assign(joined, at + kEndLine.size());
        aheadSeam_.clear();
        return;
    }
    aheadSeam_ = joined.substr(joined.size() - std::min(joined.size(), kEndLine.size() - 1));
}
