// RETR: reading a message from the store, the header filtering and processing by the host
// (IKVBBrokerEvents), and the three ways of answering the client (pass-through, header-only, stream).
#include "connectors/BrokerFilterBase.h"

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/text/HeaderLines.h"
#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <utility>

using vlm::AnsiToWide;
using vlm::Bstr;

namespace {
constexpr LONG kRuleInactive = 0x2;
constexpr LONG kRuleWantsStream = 0x10000;
constexpr LONG kRuleHeaderOnly = 0x20000;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::int64_t kKilobyte = 1024;

// message.Size as the host fills it for its other sources: whole kilobytes, rounded up, as the Size
// filter's page counts them; sizes beyond a LONG read as the largest.
LONG KilobytesOf(std::int64_t octets) {
    return static_cast<LONG>(
        std::min<std::int64_t>((std::max<std::int64_t>(octets, 0) + kKilobyte - 1) / kKilobyte, INT32_MAX));
}

// The flags of each rule that takes part, in order.
template <class Visit> void ForEachActiveRule(IKVBRuleArray* rules, Visit&& visit) {
    LONG size = 0;
    if (!rules || FAILED(rules->get_Size(&size)))
        return;
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        LONG flags = 0;
        if (FAILED(rules->get_Item(i, rule.ReleaseAndGetAddressOf())) || !rule ||
            FAILED(rule->get_Flags(&flags)))
            continue;
        if (!(flags & kRuleInactive) && !visit(flags))
            return;
    }
}

std::string TextOf(IKVBDataObject* object) {
    CKVBDataObjectAccess access;
    if (!object || FAILED(access.Open(object)))
        return {};
    return std::string(access.View());
}

ComPtr<IKVBDataObject> DataObjectOf(IClassFactory* factory, std::string_view text) {
    ComPtr<IKVBDataObject> object;
    vlm::ThrowIfFailed(KVBCreateDataObjectFromBytes(factory, text, VT_UI1, object.ReleaseAndGetAddressOf()),
                       std::string_view("Cannot create a data object for the message"));
    return object;
}
} // namespace

namespace handoff {

std::size_t HeaderEndIn(std::string_view held, std::string_view piece) {
    // A header end that begins in the last bytes held and ends in the piece.
    const std::size_t tail = std::min(held.size(), kHeaderEnd.size() - 1);
    std::string seam(held.substr(held.size() - tail));
    seam.append(piece.substr(0, kHeaderEnd.size() - 1));
    if (const std::size_t at = seam.find(kHeaderEnd); at != std::string::npos)
        return at + kHeaderEnd.size() - tail;
    const std::size_t at = piece.find(kHeaderEnd);
    return at == std::string_view::npos ? at : at + kHeaderEnd.size();
}

} // namespace handoff

bool CKVBBrokerFilterBase::NeedsStreaming(IKVBRuleArray* rules) {
    bool streaming = false;
    ForEachActiveRule(rules, [&](LONG flags) {
        streaming = (flags & kRuleWantsStream) != 0;
        return !streaming;
    });
    return streaming;
}

bool CKVBBrokerFilterBase::NeedsHeaderOnly(IKVBRuleArray* rules) {
    bool headerOnly = false;
    ForEachActiveRule(rules, [&](LONG flags) {
        headerOnly = (flags & kRuleHeaderOnly) != 0;
        return headerOnly;
    });
    return headerOnly;
}

HRESULT CKVBBrokerFilterBase::ProcessMessage(LONG index) {
    try {
        streaming_ = NeedsStreaming(ruleSet_.Get());
        wholeMessage_ = true;
        headerFiltered_ = false;
        headerAhead_.reset();
        headersTextAhead_.reset();
        streamBuffer_.clear();
        pendingError_.reset();
        messageOctets_ = index >= 0 && index < messages_.Count() ? messages_[index].Size : -1;
        pendingStatus_.reset();
        LONG catchMessage = 0;
        if (system_)
            system_->get_CatchMessage(&catchMessage);
        const bool caught = catchMessage != 0;
        std::string& buffer = messageBuffer_;
        if (buffer.capacity() > kMessageBufferKept)
            std::string().swap(buffer);
        buffer.clear();
        buffer.reserve(kMessageReserve);

        if (NeedsHeaderOnly(ruleSet_.Get())) {
            Log(kKVBLogPlain, "Start header reading");
            ReadHeader(index, buffer);
            Log(kKVBLogPlain, "Header reading ok");
            FilterHeader(buffer);
            QueueReply("+OK " + std::to_string(index) + "\r\n");
            if (!filterResult_ && !caught && !streaming_) {
                Log(kKVBLogPlain, "<<< " + reply_.Text());
                QueueMessageText(buffer);
                QueueReply("\r\n.\r\n");
            }
            wholeMessage_ = false;
        } else {
            Log(kKVBLogPlain, "Start message reading");
            const std::uint64_t sentBefore = reply_.SentBytes();
            HRESULT hr = ReadMessage(index, buffer);
            RaisePendingError();
            if (FAILED(hr)) {
                StopKeepAlive();
                AnswerUnreadMessage(sentBefore);
                Log(kKVBLogError, "Message loading failed");
                return S_OK;
            }
            QueuePendingStatus();
            if (!streaming_) {
                // A store that never completed the header still gets its text to the client.
                if (!headerFiltered_ && !streamBuffer_.empty())
                    QueueMessageText(streamBuffer_);
                QueueEndLine();
                SendReply(false, 0);
                OnMessageAnswered(index);
            }
            Log(kKVBLogPlain, "Message reading ok");
            FilterHeader(buffer);
        }
        ++processedCount_;
        HandOffToHost(caught, buffer);
        if (filterResult_ || streaming_)
            ++filteredCount_;
        return S_OK;
    } catch (const vlm::ComError& e) {
        StopKeepAlive();
        Log(kKVBLogError, e.what());
    } catch (const std::exception& e) {
        StopKeepAlive();
        Log(kKVBLogError, e.what());
    }
    return E_FAIL;
}

// A failed read must still end the client's answer: "-ERR" while nothing of it went out, else the
// end line after what did.
void CKVBBrokerFilterBase::AnswerUnreadMessage(std::uint64_t sentBefore) {
    auto lock = reply_.Lock();
    pendingStatus_.reset();
    if (reply_.SentBytes() == sentBefore) {
        std::string queued = reply_.Text();
        if (queued.rfind("-ERR", 0) != 0) {
            reply_.Clear();
            QueueReply("-ERR No such message\r\n");
        }
    } else {
        Log(kKVBLogError, "Message answer cut short after a read failure");
        QueueEndLine();
    }
    SendReply(true, 0);
}

void CKVBBrokerFilterBase::HandOffToHost(bool caught, std::string_view buffer) {
    if (filterResult_ || streaming_ || caught) {
        LONG flags = filterResult_ ? kKVBBrokerResultPresent : 0;
        if (caught) {
            Log(kKVBLogPlain, "Message catched");
            flags |= kKVBBrokerMessageCaught;
        }
        if (wholeMessage_ && !streaming_) {
            vlm::ThrowIfFailed(message_->put_Message(DataObjectOf(dataObjectClass_.Get(), buffer).Get()));
            message_->put_Size(KilobytesOf(messageOctets_ >= 0 ? messageOctets_ : buffer.size()));
        }
        // The rules' processing may ask the source to act on the message (DoVerb).
        WhileAdvised([&] {
            for (const ComPtr<IKVBBrokerEvents>& sink : BrokerSinks()) {
                Log(kKVBLogPlain, "Start message processing");
                sink->ProcessMessage(message_.Get(), ruleArray_.Get(), filterResult_.Get(), flags);
                Log(kKVBLogPlain, "Message processing ok");
            }
        });
        if (streaming_) {
            StopKeepAlive();
            ComPtr<IKVBDataObject> full;
            std::string text = SUCCEEDED(message_->get_FullMessageObject(full.ReleaseAndGetAddressOf()))
                                   ? TextOf(full.Get())
                                   : std::string(buffer);
            ComposeAnswer(text);
        } else if (!wholeMessage_) {
            ComposeAnswer(buffer);
        }
    }
}

std::string CKVBBrokerFilterBase::HeadersText(IKVBMessage* message, std::string_view header) const {
    ComPtr<IKVBDataObject> headers;
    if (message && SUCCEEDED(message->get_AllHeadersObject(headers.ReleaseAndGetAddressOf())) && headers)
        return TextOf(headers.Get());
    return KVBHeaderBlock(header);
}

void CKVBBrokerFilterBase::ComposeAnswer(std::string_view text) {
    auto lock = reply_.Lock();
    // The headers stand for the header block the message read from text: what follows that block (its
    // empty line, which may be a lone CR, and the body) is sent as it is.
    const std::size_t block = KVBHeaderBlockLength(text);
    QueueMessageText(HeadersText(message_.Get(), text));
    QueueMessageText(block < text.size() ? text.substr(block) : "\r\n");
    QueueEndLine();
    SendReply(false, 0);
}

void CKVBBrokerFilterBase::FilterHeaderAhead(std::string_view header) {
    FilterHeader(header);
    headerFiltered_ = false;
    headerAhead_.emplace(header);
    // Made while the source readies the text, not between the text's arrival and the answer.
    if (filterResult_)
        headersTextAhead_ = HeadersText(message_.Get(), header);
}

void CKVBBrokerFilterBase::FilterHeader(std::string_view header) {
    if (headerFiltered_)
        return;
    filterResult_.Reset();
    ruleArray_->Clear();
    vlm::ThrowIfFailed(message_->put_Message(DataObjectOf(dataObjectClass_.Get(), header).Get()));
    // A source that lists no sizes is judged by what it delivered so far.
    message_->put_Size(KilobytesOf(messageOctets_ >= 0 ? messageOctets_ : header.size()));
    if (account_) {
        Bstr name;
        account_->get_Name(name.ReleaseAndGetAddressOf());
        message_->put_Account(name.Get());
    }
    WhileAdvised([&] {
        for (const ComPtr<IKVBBrokerEvents>& sink : BrokerSinks()) {
            if (!streaming_)
                Log(kKVBLogPlain, "Start header filtering");
            IUnknown* result = nullptr;
            IKVBMessage* replacement = nullptr;
            sink->FilterHeader(message_.Get(), ruleArray_.Get(), &result, &replacement);
            filterResult_.Attach(result);
            // A sink that hands back no message leaves the current one in place.
            if (replacement)
                message_.Attach(replacement);
            if (!streaming_)
                Log(kKVBLogPlain, std::string("Header filtering ") + (filterResult_ ? "ok" : "failed"));
        }
    });
    headerFiltered_ = true;
}

HRESULT CKVBBrokerFilterBase::OnData(BSTR piece) {
    // The connector cannot carry an error back through its read: it is kept and raised after the read.
    try {
        return OnSourceData(KVBAnsiText(piece));
    } catch (const vlm::ComError& e) {
        if (!pendingError_)
            pendingError_.emplace(e);
    }
    return E_FAIL;
}

void CKVBBrokerFilterBase::RaisePendingError() {
    if (pendingError_) {
        vlm::ComError error = *pendingError_;
        pendingError_.reset();
        throw error;
    }
}

HRESULT CKVBBrokerFilterBase::OnSourceData(std::string_view piece) {
    if (streaming_) {
        QueuePendingStatus();
        StartKeepAlive();
        return S_OK;
    }
    if (headerFiltered_) {
        QueueMessageText(piece);
    } else {
        // Only the header is held; the body's part of the piece is queued from the piece itself.
        const std::size_t pieceHeaderEnd = handoff::HeaderEndIn(streamBuffer_, piece);
        streamBuffer_.append(piece.substr(0, pieceHeaderEnd));
        if (pieceHeaderEnd != std::string_view::npos) {
            const std::size_t headerEnd = streamBuffer_.size() - kHeaderEnd.size();
            std::string_view header(streamBuffer_.data(), headerEnd);
            const bool filteredAhead = headerAhead_ && *headerAhead_ == header;
            if (filteredAhead)
                headerFiltered_ = true;
            headerAhead_.reset();
            std::optional<std::string> headersTextAhead = std::exchange(headersTextAhead_, std::nullopt);
            FilterHeader(header);
            // A header end the store added is not served.
            const std::size_t stored = streamBuffer_.size() - unservedHeaderEnd_;
            if (filterResult_) {
                const std::string headers = filteredAhead && headersTextAhead
                                                ? std::move(*headersTextAhead)
                                                : HeadersText(message_.Get(), header);
                // The message reads a lone CR as a line end too, so the header block the rules rewrote
                // may end before the first CR LF CR LF: the headers replace the bytes of that block (a
                // start of the text held), and the rest is the message's own text.
                const std::size_t block = std::min(KVBHeaderBlock(header).size(), stored);
                const std::string_view rest = std::string_view(streamBuffer_).substr(block, stored - block);
                QueuePendingStatus(static_cast<std::int64_t>(headers.size() + rest.size()) -
                                   static_cast<std::int64_t>(stored));
                QueueMessageText(headers);
                QueueMessageText(rest);
                if (account_) {
                    LONG count = 0;
                    account_->get_ProcessedCount(&count);
                    account_->put_ProcessedCount(count + 1);
                    account_->put_LastChecked(static_cast<LONG>(std::time(nullptr)));
                }
            } else {
                QueuePendingStatus();
                QueueMessageText(std::string_view(streamBuffer_).substr(0, stored));
            }
            QueueMessageText(piece.substr(pieceHeaderEnd));
            streamBuffer_.clear();
        }
    }
    if (!lastSourcePiece_ && reply_.Size() > kMessageFlushSize)
        SendReply(false, 0);
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::OnLastSourceData(std::string_view piece) {
    lastSourcePiece_ = true;
    struct Reset {
        bool& last;
        ~Reset() { last = false; }
    } reset{lastSourcePiece_};
    return OnSourceData(piece);
}

std::size_t CKVBBrokerFilterBase::HeaderEndAdded(std::string_view text) {
    return text.find(kHeaderEnd) == std::string_view::npos ? kHeaderEnd.size() : 0;
}

void CKVBBrokerFilterBase::CompleteHeader(std::string& buffer) {
    if (HeaderEndAdded(buffer) == 0)
        return;
    buffer.append(kHeaderEnd);
    OnLastSourceData(kHeaderEnd);
}

void CKVBBrokerFilterBase::EndHeaderUnserved(std::string& buffer) {
    if (buffer.find(kHeaderEnd) != std::string::npos)
        return;
    const std::string_view added = buffer.ends_with("\r\n") ? std::string_view("\r\n") : kHeaderEnd;
    buffer.append(added);
    unservedHeaderEnd_ = added.size();
    struct Reset {
        std::size_t& unserved;
        ~Reset() { unserved = 0; }
    } reset{unservedHeaderEnd_};
    OnLastSourceData(added);
}

void CKVBBrokerFilterBase::StartKeepAlive() {
    keepAlive_.Start([this](LONG waited) { return KeepAliveTick(waited); });
}

void CKVBBrokerFilterBase::StopKeepAlive() {
    keepAlive_.Stop();
}

bool CKVBBrokerFilterBase::KeepAliveTick(LONG waited) {
    try {
        {
            auto lock = reply_.Lock();
            if (waited != 0)
                QueueReply("X-VLM-Timeout: " + std::to_string(waited) + "\r\n");
            SendReply(false, 0);
        }
        KeepSourceAlive();
        return true;
    } catch (const vlm::ComError& e) {
        Log(kKVBLogError, e.what());
    } catch (const std::exception& e) {
        Log(kKVBLogError, e.what());
    }
    return false;
}

void CKVBBrokerFilterBase::AdviseMessage(IKVBMessage* message) {
    UnadviseMessage();
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    if (!message || FAILED(message->QueryInterface(IID_PPV_ARGS(container.ReleaseAndGetAddressOf()))) ||
        FAILED(container->FindConnectionPoint(uuidof<IKVBMessageLoaderEvents>(),
                                              point.ReleaseAndGetAddressOf())))
        return;
    if (SUCCEEDED(point->Advise(LoaderSink(), &loaderCookie_)))
        advisedPoint_ = std::move(point);
}

void CKVBBrokerFilterBase::WhileAdvised(const std::function<void()>& work) {
    AdviseMessage(message_.Get());
    // The advise holds the filter from the message; a raised error must not leave it in place.
    struct Unadvise {
        CKVBBrokerFilterBase& filter;
        ~Unadvise() { filter.UnadviseMessage(); }
    } unadvise{*this};
    work();
}

void CKVBBrokerFilterBase::UnadviseMessage() {
    if (!advisedPoint_)
        return;
    advisedPoint_->Unadvise(loaderCookie_);
    advisedPoint_.Reset();
    loaderCookie_ = 0;
}
