// The answers of STAT, LIST, UIDL, DELE, RSET and RETR over the message list.
#include "connectors/BrokerFilterBase.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The length of the command words LIST, UIDL, DELE and RETR; TOP's is one less.
constexpr std::size_t kCommandWordLength = 4;
constexpr std::size_t kTopWordLength = 3;

constexpr std::string_view kInvalidNumber = "-ERR invalid message number\r\n";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The arguments after the command word (the line's first wordLength characters) when each is a
// plain decimal number after at least one blank and there are at most max of them; nothing when
// any is something else (a sign, letters, an exponent), so no command acts on a message the client
// did not name. Values past kKVBBrokerNumberCeiling read as the ceiling.
std::optional<std::vector<std::int64_t>> NumbersAfter(std::string_view line, std::size_t wordLength,
                                                      std::size_t max) {
    std::vector<std::int64_t> numbers;
    // A line shorter than its command word has no arguments; the bound keeps i inside it.
    std::size_t i = std::min(wordLength, line.size());
    for (;;) {
        const std::size_t argumentStart = i;
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            return numbers;
        // No blank before the argument is an error as well: "LIST1" fails at once, and "LIST 1x"
        // fails on the second pass, where x follows the 1 directly.
        if (i == argumentStart || numbers.size() == max || line[i] < '0' || line[i] > '9')
            return std::nullopt;
        // Capping after each digit keeps the next product small, so no run of digits can overflow:
        // "99999999999" reads as 4294967296.
        std::int64_t value = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            value = std::min(value * 10 + (line[i] - '0'), kKVBBrokerNumberCeiling);
        numbers.push_back(value);
    }
}

// The one message number a command needs; nothing when it is missing or malformed.
std::optional<std::int64_t> MessageNumberIn(std::string_view line) {
    // A second number is refused, not ignored: "DELE 1 2" deletes nothing.
    const auto numbers = NumbersAfter(line, kCommandWordLength, 1);
    if (!numbers || numbers->empty())
        return std::nullopt;
    return numbers->front();
}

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

// Without an argument it lists all live messages, with one it answers for that message in a single
// line. The two forms differ only in the value shown and the opening line.
HRESULT CKVBBrokerFilterBase::ListOrUids(bool uids) {
    auto shown = [uids](const KVBBrokerMessageRecord& record) {
        return uids ? record.Uid : std::to_string(record.Size);
    };
    const auto numbers = NumbersAfter(currentLine_, kCommandWordLength, 1);
    if (!numbers) {
        QueueReply(kInvalidNumber);
        return S_OK;
    }
    if (!numbers->empty()) {
        const std::int64_t n = numbers->front();
        // Zero is a valid number to the parser, so "LIST 0" gets this answer and not the one for a
        // malformed number.
        const KVBBrokerMessageRecord* record = messages_.Live(n);
        QueueReply(record ? "+OK " + std::to_string(n) + " " + shown(*record) + "\r\n"
                          : std::string("-ERR no such message\r\n"));
        return S_OK;
    }
    QueueReply(uids ? std::string("+OK\r\n")
                    : "+OK " + std::to_string(messages_.LiveCount()) + " messages (" +
                          std::to_string(messages_.LiveOctets()) + ") octets\r\n");
    // Numbers come from the position, not from a running count: with message 2 of 3 deleted, the
    // lines are numbered 1 and 3.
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
    const std::optional<std::int64_t> number = MessageNumberIn(currentLine_);
    if (!number) {
        QueueReply(kInvalidNumber);
        return S_OK;
    }
    const std::int64_t n = *number;
    // The range is checked here without Live, which returns null for deleted messages too, so that
    // a repeated DELE gets its own answer below. The check also makes the narrowing to LONG
    // lossless.
    if (n < 1 || n > messages_.Count()) {
        QueueReply("-ERR no such message\r\n");
        return S_OK;
    }
    KVBBrokerMessageRecord& record = messages_[static_cast<LONG>(n - 1)];
    if (record.Deleted) {
        QueueReply("-ERR message " + std::to_string(n) + " already deleted\r\n");
        return S_OK;
    }
    // Only a mark: the record stays in place, so the numbers of later messages do not shift.
    record.Deleted = 1;
    deletionsPending_ = true;
    QueueReply("+OK message " + std::to_string(n) + " deleted\r\n");
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::OnRSET() {
    // The marks go first, so the totals over all records in the answer are also the live totals.
    for (LONG i = 0; i < messages_.Count(); ++i)
        messages_[i].Deleted = 0;
    deletionsPending_ = false;
    QueueReply("+OK maildrop has " + std::to_string(messages_.Count()) + " messages (" +
               std::to_string(messages_.AllOctets()) + " octets)\r\n");
    return S_OK;
}

HRESULT CKVBBrokerFilterBase::OnRETR() {
    const std::optional<std::int64_t> number = MessageNumberIn(currentLine_);
    if (!number) {
        QueueReply(kInvalidNumber);
        return S_OK;
    }
    const std::int64_t n = *number;
    if (!messages_.Live(n)) {
        QueueReply("-ERR no such message\r\n");
        return S_OK;
    }
    // Clients count from 1, the list from 0: "RETR 3" processes index 2.
    return ProcessMessage(static_cast<LONG>(n - 1));
}

// TOP needs both numbers. On failure the error answer is already queued, so the caller must not
// queue another. "TOP 3 0" gives index 2 and no body lines.
std::optional<CKVBBrokerFilterBase::TopRequest> CKVBBrokerFilterBase::ReadTopRequest() {
    const auto numbers = NumbersAfter(currentLine_, kTopWordLength, 2);
    if (!numbers || numbers->size() != 2) {
        QueueReply(kInvalidNumber);
        return std::nullopt;
    }
    const std::int64_t n = (*numbers)[0];
    const std::int64_t lines = (*numbers)[1];
    if (!messages_.Live(n)) {
        QueueReply("-ERR no such message\r\n");
        return std::nullopt;
    }
    return TopRequest{static_cast<LONG>(n - 1), lines};
}

// One failure does not stop the rest. Each removed message loses its mark, so a repeated call
// tries only those that failed: if the second of three marked messages fails, it alone stays
// marked and the result is E_FAIL.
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
