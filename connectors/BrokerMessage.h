// The maildrop a broker filter serves: one record per message of the source, numbered for the client
// from 1 by position. Records keep their positions for the whole session; DELE only marks them.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct KVBBrokerMessageRecord {
    std::string Locator;    // what the store needs to find the message again
    std::string Uid;        // the UIDL answer
    DWORD SourceOffset = 0; // where the message begins in the source
    DWORD SourceLength = 0; // its length in the source, in bytes
    DWORD TextOffset = 0;   // where reading of the text starts
    LONG Size = 0;          // octets reported by STAT, LIST, RSET and the RETR status line
    std::int64_t Time = 0;  // a file time of the message in the source
    DWORD Deleted = 0;      // nonzero once the client deleted it in this session
    DWORD SourceId = 0;     // an identifier of the message in the source
};

class KVBBrokerMessageArray {
public:
    // Appends a copy; returns its zero-based position.
    LONG Add(const KVBBrokerMessageRecord& record);
    LONG Count() const { return static_cast<LONG>(records_.size()); }
    KVBBrokerMessageRecord& operator[](LONG index) { return records_[static_cast<std::size_t>(index)]; }
    const KVBBrokerMessageRecord& operator[](LONG index) const {
        return records_[static_cast<std::size_t>(index)];
    }
    void RemoveAll() { records_.clear(); }

    // The record the client calls n (from 1), or null when there is none or it is deleted.
    const KVBBrokerMessageRecord* Live(std::int64_t n) const;
    LONG LiveCount() const;
    std::int64_t LiveOctets() const;
    std::int64_t AllOctets() const;

private:
    std::vector<KVBBrokerMessageRecord> records_;
};

// A client's number larger than any list can hold; bigger numbers in a command read as this one.
inline constexpr std::int64_t kKVBBrokerNumberCeiling = std::int64_t{1} << 32;
