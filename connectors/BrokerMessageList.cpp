// The answers of STAT, LIST, UIDL, DELE, RSET and RETR over the message list.
#include "connectors/BrokerFilterBase.h"

#include <string>

namespace {
// LIST and UIDL take a number only when something follows the command word.
constexpr std::size_t kCommandWordLength = 4;
} // namespace

HRESULT CKVBBrokerFilterBase::OnSTAT() {
    QueueReply("+OK " + std::to_string(messages_.LiveCount()) + " " + std::to_string(messages_.LiveOctets()) +
               "\r\n");
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::OnLIST() {
    return ListOrUids(false);
}

HRESULT CKVBBrokerFilterBase::OnUIDL() {
    return ListOrUids(true);
}

HRESULT CKVBBrokerFilterBase::ListOrUids(bool uids) {
    auto shown = [uids](const KVBBrokerMessageRecord& record) {
        return uids ? record.Uid : std::to_string(record.Size);
    };
    std::int64_t n = currentLine_.size() > kCommandWordLength ? KVBBrokerNumberIn(currentLine_) : 0;
    if (n != 0) {
        const KVBBrokerMessageRecord* record = messages_.Live(n);
        QueueReply(record ? "+OK " + std::to_string(n) + " " + shown(*record) + "\r\n"
                          : std::string("-ERR no such message\r\n"));
        return S_OK;
    }
    QueueReply(uids ? std::string("+OK\r\n")
                    : "+OK " + std::to_string(messages_.LiveCount()) + " messages (" +
                          std::to_string(messages_.LiveOctets()) + ") octets\r\n");
    for (LONG i = 0; i < messages_.Count(); ++i) {
        const KVBBrokerMessageRecord& record = messages_[i];
        if (record.Deleted)
            continue;
        QueueReply(std::to_string(i + 1) + " " + shown(record) + "\r\n");
        SendReply(true, kListingFlushSize);
    }
    QueueReply(".\r\n");
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::OnDELE() {
    std::int64_t n = KVBBrokerNumberIn(currentLine_);
    if (n < 1 || n > messages_.Count()) {
        QueueReply("-ERR no such message\r\n");
        return S_OK;
    }
    KVBBrokerMessageRecord& record = messages_[static_cast<LONG>(n - 1)];
    if (record.Deleted) {
        QueueReply("-ERR message " + std::to_string(n) + " already deleted\r\n");
        return S_OK;
    }
    record.Deleted = 1;
    deletionsPending_ = true;
    QueueReply("+OK message " + std::to_string(n) + " deleted\r\n");
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::OnRSET() {
    for (LONG i = 0; i < messages_.Count(); ++i)
        messages_[i].Deleted = 0;
    deletionsPending_ = false;
    QueueReply("+OK maildrop has " + std::to_string(messages_.Count()) + " messages (" +
               std::to_string(messages_.AllOctets()) + " octets)\r\n");
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::OnRETR() {
    std::int64_t n = KVBBrokerNumberIn(currentLine_);
    if (!messages_.Live(n)) {
        QueueReply("-ERR no such message\r\n");
        return S_OK;
    }
    return ProcessMessage(static_cast<LONG>(n - 1));
}

std::optional<CKVBBrokerFilterBase::TopRequest> CKVBBrokerFilterBase::ReadTopRequest() {
    std::size_t next = 0;
    const std::int64_t n = KVBBrokerNumberIn(currentLine_, 0, &next);
    const std::int64_t lines = KVBBrokerNumberIn(currentLine_, next);
    if (!messages_.Live(n)) {
        QueueReply("-ERR no such message\r\n");
        return std::nullopt;
    }
    return TopRequest{static_cast<LONG>(n - 1), lines};
}

HRESULT
CKVBBrokerFilterBase::RemoveMarkedMessages(const std::function<bool(const KVBBrokerMessageRecord&)>& remove) {
    HRESULT result = S_OK;
    for (LONG i = 0; i < messages_.Count(); ++i) {
        KVBBrokerMessageRecord& record = messages_[i];
        if (!record.Deleted)
            continue;
        if (!remove(record)) {
            result = E_FAIL;
            continue;
        }
        record.Deleted = 0;
    }
    return result;
}
