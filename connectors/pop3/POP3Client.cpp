#include "connectors/pop3/POP3Client.h"

#include "connectors/OutArguments.h"
#include "connectors/ServerAnswer.h"
#include "connectors/SocketConnector.h"
#include "connectors/pop3/POP3Unstuffer.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "framework/text/POP3Words.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <limits>
#include <utility>

using vlm::Bstr;

namespace {

constexpr std::string_view kLogSource = "POP3 Checker";
constexpr std::string_view kErrorSource = "Connectors.KVBPOP3Client";
constexpr DISPID kMessageInfoId = 6;
constexpr KVBExtraMember kOutMembers[] = {{u"MessageInfo", kMessageInfoId}};
// A size hint reserves at most this much ahead: the hint comes from the server's LIST, and the buffer
// grows as the data arrives anyway.
constexpr std::size_t kMaxReservedBytes = 1024 * 1024;
// A multi-line answer (UIDL, LIST, CAPA) is logged with its first this many lines; the others are
// counted in a line of their own, so that a maildrop of a million messages does not fill the log.
constexpr std::size_t kLoggedAnswerLines = 20;
// The hints of the one-line reads.
constexpr LONG kLineHint = 0;
constexpr LONG kDeleHint = 128;
constexpr LONG kHeaderHint = 2048;

bool IsPositiveReply(std::string_view answer) {
    if (answer.size() < 3 || answer[0] != '+')
        return false;
    return (answer[1] == 'O' || answer[1] == 'o') && (answer[2] == 'K' || answer[2] == 'k');
}

std::string_view WithoutLastLineEnd(std::string_view lines) {
    if (lines.ends_with('\n'))
        lines.remove_suffix(1);
    if (lines.ends_with('\r'))
        lines.remove_suffix(1);
    return lines;
}

// What the log keeps of a multi-line answer's lines: the first kLoggedAnswerLines, without the last
// line end, and how many lines and bytes follow them.
struct LoggedLines {
    std::string_view shown;
    std::size_t moreLines = 0;
    std::size_t moreBytes = 0;
};

LoggedLines FirstLines(std::string_view lines) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < kLoggedAnswerLines && at < lines.size(); ++n) {
        const std::size_t end = lines.find('\n', at);
        at = end == std::string_view::npos ? lines.size() : end + 1;
    }
    const std::string_view rest = lines.substr(at);
    const auto ends = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
    return {WithoutLastLineEnd(lines.substr(0, at)), ends + (rest.empty() || rest.ends_with('\n') ? 0 : 1),
            rest.size()};
}

// The read of a whole message reserves its listed size and the end line.
LONG RetrieveHint(const KVBPOP3ClientEntry& entry) {
    return std::min(entry.size, std::numeric_limits<LONG>::max() - 5) + 5;
}

// A CR or LF would end the command early and smuggle in another one.
bool HasLineBreak(BSTR text) {
    const std::u16string_view view = text ? std::u16string_view(text, SysStringLen(text)) : u"";
    return view.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// The operation's work, with a raised connector failure logged and answered with E_FAIL, its words in
// the error object: the caller tells a time-out or a closed connection from a refusal.
template <class Work, class LogFn> HRESULT Guarded(Work work, LogFn log) {
    try {
        return work();
    } catch (const vlm::ComError& e) {
        log(e.what());
        return vlm::ReportError(kErrorSource, e.what(), E_FAIL);
    }
}

} // namespace

HRESULT CKVBPOP3Client::FinalConstruct() {
    // A client made outside a host has no logger and works without a log.
    KVBGetHostObject(uuidof<IKVBLogger>(), reinterpret_cast<void**>(logger_.ReleaseAndGetAddressOf()));
    return S_OK;
}

void CKVBPOP3Client::LogAnswer(LONG type, std::string_view status, std::string_view lines) const {
    const LoggedLines logged = FirstLines(lines);
    Log(type,
        "<<< " + std::string(status) + (logged.shown.empty() ? "" : "\r\n" + std::string(logged.shown)));
    if (logged.moreLines)
        Log(kKVBLogPlain, "(" + std::to_string(logged.moreLines) + " more lines of the answer not logged, " +
                              std::to_string(logged.moreBytes) + " bytes)");
}

void CKVBPOP3Client::Log(LONG type, std::string_view text) const {
    if (!logger_)
        return;
    Bstr source = KVBBstrText(kLogSource);
    Bstr description = KVBBstrText(text);
    logger_->Write(type, loggerId_, source.Get(), description.Get(), nullptr);
}

HRESULT CKVBPOP3Client::Send(std::string_view text, std::string_view shown) {
    const std::string logged = ">>> " + std::string(shown);
    HRESULT hr;
    try {
        hr = connector_->WriteString(KVBBstrText(text).Get());
    } catch (const vlm::ComError&) {
        Log(kKVBLogError, logged);
        throw;
    }
    Log(FAILED(hr) ? kKVBLogError : kKVBLogPlain, logged);
    return hr;
}

HRESULT CKVBPOP3Client::ReadLine(LONG sizeHint, std::string& line, bool log) {
    Bstr text;
    Bstr crlf(u"\r\n");
    const HRESULT hr = connector_->ReadString(text.ReleaseAndGetAddressOf(), sizeHint, crlf.Get());
    line = KVBAnsiText(text.Get());
    if (log)
        Log(FAILED(hr) ? kKVBLogError : kKVBLogPlain, "<<< " + line);
    return hr;
}

HRESULT CKVBPOP3Client::ReadRest(LONG sizeHint, std::string& lines) {
    // The end line is looked for here rather than by the connector: the status line's line end is
    // already read, so an answer without lines is ".\r\n" alone, which "\r\n.\r\n" would miss. At
    // most one request is unanswered when an answer is read, so nothing follows the end line.
    CKVBPOP3Unstuffer unstuffer;
    lines.clear();
    lines.reserve(std::min(static_cast<std::size_t>(std::max<LONG>(sizeHint, 0)), kMaxReservedBytes));
    // The library's own connector hands over its bytes as they are, in larger pieces.
    auto* socket = dynamic_cast<CKVBSocketConnector*>(connector_.Get());
    Bstr piece;
    while (!unstuffer.Ended()) {
        if (lines.size() > kMaxAnswerBytes) {
            // The rest of the answer would arrive as the answer to the next command.
            connector_->Close();
            throw vlm::ComError(E_FAIL, "POP3Client - No end line within " + std::to_string(kMaxAnswerBytes) +
                                            " bytes of the answer");
        }
        if (socket) {
            unstuffer.Feed(socket->ReadPiece(), lines);
            continue;
        }
        const HRESULT hr = connector_->ReadString(piece.ReleaseAndGetAddressOf(), 0, nullptr);
        if (FAILED(hr))
            return hr;
        unstuffer.Feed(KVBAnsiText(piece.Get()), lines);
    }
    return S_OK;
}

HRESULT CKVBPOP3Client::ReadMultiLine(LONG sizeHint, std::string& status, std::string& lines,
                                      bool& positive) {
    lines.clear();
    HRESULT hr = ReadLine(kLineHint, status, false);
    positive = SUCCEEDED(hr) && IsPositiveReply(status);
    if (positive)
        hr = ReadRest(sizeHint, lines);
    return hr;
}

HRESULT CKVBPOP3Client::Refuse(std::string_view answer) {
    connector_->Close();
    return vlm::ReportError(kErrorSource, "the server answered " + KVBServerAnswerText(answer), E_FAIL);
}

HRESULT CKVBPOP3Client::Connect(IKVBConnector* pConnector, BSTR bUsername, BSTR bPassword, LONG lPID) {
    if (!pConnector)
        return E_POINTER;
    connector_ = pConnector;
    loggerId_ = lPID;
    pipelining_ = Pipelining::Unknown;
    prefetched_.reset();
    deleAnswered_ = true;
    if (HasLineBreak(bUsername) || HasLineBreak(bPassword)) {
        Log(kKVBLogError, "POP3Client::Connect - A CR or LF in the user name or the password is refused");
        return E_INVALIDARG;
    }
    return Guarded([&] { return LogIn(bUsername, bPassword); },
                   [this](const char* e) { Log(kKVBLogError, e); });
}

HRESULT CKVBPOP3Client::LogIn(BSTR user, BSTR password) {
    std::string line;
    HRESULT hr = ReadLine(kLineHint, line);
    if (FAILED(hr))
        return hr;
    if (!IsPositiveReply(line))
        return Refuse(line);

    const std::string userCommand = "USER " + KVBAnsiText(user) + "\r\n";
    if (FAILED(hr = Send(userCommand, userCommand)) || FAILED(hr = ReadLine(kLineHint, line)))
        return hr;
    if (!IsPositiveReply(line))
        return Refuse(line);

    if (FAILED(hr = Send("PASS " + KVBAnsiText(password) + "\r\n", kKVBMaskedPass)) ||
        FAILED(hr = ReadLine(kLineHint, line)))
        return hr;
    return IsPositiveReply(line) ? S_OK : Refuse(line);
}

HRESULT CKVBPOP3Client::Disconnect() {
    if (!connector_)
        return S_OK;
    // The answer is read whatever became of the command: a server may have signed off already.
    try {
        // After a refused DELE the session ends without QUIT, so that the server removes nothing.
        if (FAILED(AnswerDele())) {
            connector_.Reset();
            return E_FAIL;
        }
        DropPrefetch();
        Send("QUIT\r\n", "QUIT");
    } catch (const vlm::ComError& e) {
        Log(kKVBLogError, e.what());
    }
    std::string line;
    HRESULT hr;
    try {
        hr = ReadLine(kLineHint, line);
    } catch (const vlm::ComError& e) {
        Log(kKVBLogError, e.what());
        connector_.Reset();
        return vlm::ReportError(kErrorSource, e.what(), E_FAIL);
    }
    // The connector's owner closes it.
    if (SUCCEEDED(hr))
        connector_.Reset();
    // Only a positive answer says the messages marked for deletion are gone (RFC 1939, UPDATE).
    if (SUCCEEDED(hr) && !IsPositiveReply(line))
        return E_FAIL;
    return hr;
}

HRESULT CKVBPOP3Client::LoadMessagesInfo() {
    if (!connector_)
        return E_UNEXPECTED;
    return Guarded(
        [this] {
            HRESULT dropped = AnswerDele();
            if (SUCCEEDED(dropped))
                dropped = DropPrefetch();
            entries_.clear();
            return FAILED(dropped) ? dropped : ListMessages();
        },
        [this](const char* e) { Log(kKVBLogError, e); });
}

HRESULT CKVBPOP3Client::AskListing(std::string_view command, LONG sizeHint, std::string& listing) {
    HRESULT hr = Send(std::string(command) + "\r\n", command);
    if (FAILED(hr))
        return hr;
    std::string status;
    bool positive = false;
    hr = ReadMultiLine(sizeHint, status, listing, positive);
    LogAnswer(FAILED(hr) ? kKVBLogError : kKVBLogPlain, status, listing);
    if (FAILED(hr))
        return hr;
    if (!positive)
        return Refuse(status);
    Log(kKVBLogPlain, "<<< .");
    return S_OK;
}

HRESULT CKVBPOP3Client::ListMessages() {
    std::string line;
    HRESULT hr = Send("STAT\r\n", "STAT");
    if (FAILED(hr) || FAILED(hr = ReadLine(kLineHint, line)))
        return hr;
    if (!IsPositiveReply(line))
        return Refuse(line);
    const LONG count = KVBPOP3MessageCount(line);
    if (count == 0)
        return S_OK;
    if (count > kMaxMessages) {
        const std::string why = "listing too large: the maildrop holds " + std::to_string(count) +
                                " messages, over the " + std::to_string(kMaxMessages) + " a listing takes";
        Log(kKVBLogError, "POP3Client::LoadMessagesInfo - " + why);
        // The caller's error line says why, not only the log.
        return vlm::ReportError(kErrorSource, why, E_FAIL);
    }
    entries_.resize(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i)
        entries_[static_cast<std::size_t>(i)].number = i + 1;

    const LONG hint = count * 14 + 128;
    std::string listing;
    if (FAILED(hr = AskListing("UIDL", hint, listing)))
        return hr;
    KVBPOP3FillUids(listing, entries_);
    if (FAILED(hr = AskListing("LIST", hint, listing)))
        return hr;
    KVBPOP3FillSizes(listing, entries_);
    return S_OK;
}

HRESULT CKVBPOP3Client::LoadMessage(LONG lNum, IKVBMessage* pMessage) {
    return Guarded([&] { return Retrieve(lNum, pMessage, false); },
                   [this](const char* e) { Log(kKVBLogError, e); });
}

HRESULT CKVBPOP3Client::LoadHeader(LONG lNum, IKVBMessage* pMessage) {
    return Guarded([&] { return Retrieve(lNum, pMessage, true); },
                   [this](const char* e) { Log(kKVBLogError, e); });
}

HRESULT CKVBPOP3Client::Retrieve(LONG index, IKVBMessage* message, bool headerOnly) {
    if (index < 0)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(index) >= entries_.size())
        return S_OK;
    if (!message)
        return E_POINTER;
    if (!connector_)
        return E_UNEXPECTED;
    const KVBPOP3ClientEntry& entry = entries_[static_cast<std::size_t>(index)];
    std::string status;
    std::string lines;
    bool positive = false;
    HRESULT hr = AnswerDele();
    if (FAILED(hr))
        return hr;
    if (!headerOnly && prefetched_ && prefetched_->index == index) {
        if (FAILED(hr = AnswerPrefetch()))
            return hr;
        LogPrefetchCommand();
        status = std::move(prefetched_->status);
        lines = std::move(prefetched_->lines);
        positive = prefetched_->positive;
        prefetched_.reset();
    } else {
        if (FAILED(hr = DropPrefetch()))
            return hr;
        const std::string command = headerOnly ? "TOP " + std::to_string(entry.number) + " 0\r\n"
                                               : "RETR " + std::to_string(entry.number) + "\r\n";
        if (FAILED(hr = Send(command, command)) ||
            FAILED(
                hr = ReadMultiLine(headerOnly ? kHeaderHint : RetrieveHint(entry), status, lines, positive)))
            return hr;
    }
    if (!positive) {
        Log(kKVBLogPlain, "<<< " + status);
        return Refuse(status);
    }
    Log(kKVBLogPlain, headerOnly ? "Header received ok" : "Message received ok");

    if (lines.empty())
        return S_OK; // the end line came at once: nothing to set
    // The message is the text before the end line; its last line end belongs to that end line.
    ComPtr<IKVBDataObject> text;
    hr = KVBCreateDataObjectFromBytes(WithoutLastLineEnd(lines), VT_UI1, text.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        message->put_Message(text.Get());
    return hr;
}

HRESULT CKVBPOP3Client::DeleteMessage(LONG lNum) {
    return Guarded([&] { return Delete(lNum); }, [this](const char* e) { Log(kKVBLogError, e); });
}

HRESULT CKVBPOP3Client::Delete(LONG index) {
    if (index < 0)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(index) >= entries_.size())
        return S_OK;
    if (!connector_)
        return E_UNEXPECTED;
    const std::string command =
        "DELE " + std::to_string(entries_[static_cast<std::size_t>(index)].number) + "\r\n";
    // The message sent ahead is kept for its LoadMessage.
    HRESULT hr = AnswerDele();
    if (SUCCEEDED(hr))
        hr = AnswerPrefetch();
    if (SUCCEEDED(hr))
        hr = Send(command, command);
    if (FAILED(hr))
        return hr;
    deleAnswered_ = false;
    return pipelining_ == Pipelining::Offered ? S_OK : AnswerDele();
}

HRESULT CKVBPOP3Client::AnswerDele() {
    if (std::exchange(deleAnswered_, true))
        return S_OK;
    std::string line;
    if (HRESULT hr = ReadLine(kDeleHint, line); FAILED(hr))
        return hr;
    return IsPositiveReply(line) ? S_OK : Refuse(line);
}

HRESULT CKVBPOP3Client::PrefetchMessage(LONG lNum) {
    return Guarded([&] { return Prefetch(lNum); }, [this](const char* e) { Log(kKVBLogError, e); });
}

HRESULT CKVBPOP3Client::Prefetch(LONG index) {
    if (index < 0)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(index) >= entries_.size())
        return S_FALSE;
    if (!connector_)
        return E_UNEXPECTED;
    if (prefetched_)
        return prefetched_->index == index ? S_OK : S_FALSE;
    // Once the server took pipelining, the RETR follows a DELE whose answer is still unread.
    HRESULT hr = pipelining_ == Pipelining::Offered ? S_OK : AnswerDele();
    if (FAILED(hr))
        return hr;
    bool offered = false;
    hr = AskPipelining(offered);
    if (FAILED(hr) || !offered)
        return FAILED(hr) ? hr : S_FALSE;
    const std::string command =
        "RETR " + std::to_string(entries_[static_cast<std::size_t>(index)].number) + "\r\n";
    try {
        hr = connector_->WriteString(KVBBstrText(command).Get());
    } catch (const vlm::ComError&) {
        Log(kKVBLogError, ">>> " + command);
        throw;
    }
    if (FAILED(hr)) {
        Log(kKVBLogError, ">>> " + command);
        return hr;
    }
    // Not emplace(): to clang the nested struct, with its member initializers, is not default-constructible
    // there.
    Prefetched asked;
    asked.index = index;
    asked.command = command;
    prefetched_ = std::move(asked);
    return S_OK;
}

HRESULT CKVBPOP3Client::AskPipelining(bool& offered) {
    if (pipelining_ == Pipelining::Unknown) {
        HRESULT hr = Send("CAPA\r\n", "CAPA");
        if (FAILED(hr))
            return hr;
        std::string status;
        std::string capabilities;
        bool positive = false;
        hr = ReadMultiLine(kLineHint, status, capabilities, positive);
        LogAnswer(FAILED(hr) ? kKVBLogError : kKVBLogPlain, status, capabilities);
        if (FAILED(hr))
            return hr;
        if (positive)
            Log(kKVBLogPlain, "<<< .");
        // A server without CAPA answers "-ERR" and goes on: it just takes no pipelining.
        pipelining_ =
            positive && KVBPOP3OffersPipelining(capabilities) ? Pipelining::Offered : Pipelining::Refused;
    }
    offered = pipelining_ == Pipelining::Offered;
    return S_OK;
}

HRESULT CKVBPOP3Client::AnswerPrefetch() {
    if (!prefetched_ || prefetched_->answered)
        return S_OK;
    Prefetched& ahead = *prefetched_;
    HRESULT hr;
    try {
        // A DELE sent before the RETR is answered first.
        hr = AnswerDele();
        if (SUCCEEDED(hr))
            hr = ReadMultiLine(RetrieveHint(entries_[static_cast<std::size_t>(ahead.index)]), ahead.status,
                               ahead.lines, ahead.positive);
    } catch (const vlm::ComError&) {
        LogPrefetchCommand();
        prefetched_.reset();
        throw;
    }
    if (FAILED(hr)) {
        LogPrefetchCommand();
        prefetched_.reset();
        return hr;
    }
    ahead.answered = true;
    return S_OK;
}

HRESULT CKVBPOP3Client::DropPrefetch() {
    if (!prefetched_)
        return S_OK;
    if (HRESULT hr = AnswerPrefetch(); FAILED(hr))
        return hr;
    LogPrefetchCommand();
    Log(kKVBLogPlain, prefetched_->positive ? "Message received ok" : "<<< " + prefetched_->status);
    prefetched_.reset();
    return S_OK;
}

void CKVBPOP3Client::LogPrefetchCommand() {
    if (prefetched_)
        Log(kKVBLogPlain, ">>> " + prefetched_->command);
}

HRESULT CKVBPOP3Client::get_MessageInfo(LONG lNum, LONG* lID, BSTR* bstrUID, LONG* lSize) {
    if (lNum < 0)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(lNum) >= entries_.size())
        return S_OK;
    const KVBPOP3ClientEntry& entry = entries_[static_cast<std::size_t>(lNum)];
    if (lID)
        *lID = entry.number;
    if (bstrUID)
        *bstrUID = KVBBstrText(entry.uid).Detach();
    if (lSize)
        *lSize = entry.size;
    return S_OK;
}

HRESULT CKVBPOP3Client::get_QueueSize(LONG* size) {
    if (!size)
        return E_POINTER;
    *size = static_cast<LONG>(entries_.size());
    return S_OK;
}

HRESULT CKVBPOP3Client::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    return KVBExtraIDsOfNames(vlm::DispatchImpl<IKVBPOP3Client>::GetIDsOfNames(iid, names, count, lcid, ids),
                              kOutMembers, names, count, ids);
}

HRESULT CKVBPOP3Client::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (id != kMessageInfoId)
        return vlm::DispatchImpl<IKVBPOP3Client>::Invoke(id, iid, lcid, flags, params, result, excepInfo,
                                                         argErr);
    VARIANT* args[4] = {};
    LONG index = 0;
    HRESULT hr = KVBMethodArguments(flags, params, 4, args);
    if (SUCCEEDED(hr))
        hr = KVBLongArgument(*args[0], index);
    if (FAILED(hr))
        return hr;
    LONG number = 0;
    LONG size = 0;
    Bstr uid;
    hr = get_MessageInfo(index, &number, uid.ReleaseAndGetAddressOf(), &size);
    if (FAILED(hr) || static_cast<std::size_t>(index) >= entries_.size())
        return hr; // past the table nothing is written
    KVBStoreLong(*args[1], number);
    KVBStoreText(*args[2], uid);
    KVBStoreLong(*args[3], size);
    return hr;
}
