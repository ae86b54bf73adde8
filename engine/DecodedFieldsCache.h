// vlm::DecodedFieldsCache: the address and Subject fields decoded from the latest header blocks, by
// the code page and the bytes they came from. Decoding them is most of a parse, and the same header
// block is parsed again soon after: by the processing's copy of a message, by the next rule, by a
// message whose body a modifier replaced. Several entries keep those hits when other messages (the
// broker's other sessions) are parsed in between. Safe from any thread.
#pragma once

#include "platform/com/Bstr.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

struct DecodedFields {
    Bstr senderName;
    Bstr senderEmail;
    Bstr recipientName;
    Bstr recipientEmail;
    Bstr subject;
};

class DecodedFieldsCache {
public:
    // A header block larger than this is decoded every time, so an entry never costs more than this.
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    // One entry for each session the broker serves at once, with room for the processing's parse of
    // a message to come after other sessions' parses; bounds the memory at this many blocks.
    static constexpr std::size_t kEntries = 16;

    explicit DecodedFieldsCache(std::size_t entries = kEntries) : capacity_(entries) {}

    static bool Keeps(std::string_view headerBytes) { return headerBytes.size() <= kMaxHeaderBytes; }

    // The fields kept for these bytes read in codePage, now the latest entry; nothing when none are.
    std::optional<DecodedFields> Find(LONG codePage, std::string_view headerBytes);
    // Keeps the fields as the latest entry, letting go of the oldest beyond the capacity; bytes the
    // cache does not keep are left out.
    void Keep(LONG codePage, std::string headerBytes, const DecodedFields& fields);

private:
    struct Entry {
        LONG codePage = 0;
        std::string headerBytes;
        DecodedFields fields;
    };

    std::deque<Entry>::iterator EntryFor(LONG codePage, std::string_view headerBytes);

    std::mutex lock_;
    std::size_t capacity_;
    std::deque<Entry> entries_; // the latest first
};

// The process's cache, which every message's parse shares.
DecodedFieldsCache& SharedDecodedFields();

} // namespace vlm
