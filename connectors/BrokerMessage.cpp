/*
 * Keeps the session's message records and answers counts and sizes over them, skipping marked
 * records where only live ones matter.
 */
#include "connectors/BrokerMessage.h"

LONG KVBBrokerMessageArray::Add(const KVBBrokerMessageRecord& record) {
    records_.push_back(record);
    return Count() - 1;
}

const KVBBrokerMessageRecord* KVBBrokerMessageArray::Live(std::int64_t n) const {
    // Checked in 64 bits before narrowing: 0 and the parser's ceiling both end here as null.
    if (n < 1 || n > static_cast<std::int64_t>(records_.size()))
        return nullptr;
    const KVBBrokerMessageRecord& record = records_[static_cast<std::size_t>(n - 1)];
    return record.Deleted ? nullptr : &record;
}

LONG KVBBrokerMessageArray::LiveCount() const {
    LONG count = 0;
    for (const KVBBrokerMessageRecord& record : records_)
        count += record.Deleted ? 0 : 1;
    return count;
}

std::int64_t KVBBrokerMessageArray::LiveOctets() const {
    std::int64_t octets = 0;
    for (const KVBBrokerMessageRecord& record : records_)
        octets += record.Deleted ? 0 : record.Size;
    return octets;
}

// Counts marked records too, so it equals LiveOctets only while nothing is marked.
std::int64_t KVBBrokerMessageArray::AllOctets() const {
    std::int64_t octets = 0;
    for (const KVBBrokerMessageRecord& record : records_)
        octets += record.Size;
    return octets;
}
