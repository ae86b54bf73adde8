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

// The parts decoded apart: the sender's address and name, the recipient's, the Subject. An address is
// read without decoding the display name beside it, which most rules never ask for.
enum DecodedPart : unsigned {
    kDecodedSenderEmail = 0x1,
    kDecodedRecipientEmail = 0x2,
    kDecodedSubject = 0x4,
    kDecodedSenderName = 0x8,
    kDecodedRecipientName = 0x10,
    kDecodedSender = kDecodedSenderName | kDecodedSenderEmail,
    kDecodedRecipient = kDecodedRecipientName | kDecodedRecipientEmail,
    kDecodedAll = kDecodedSender | kDecodedRecipient | kDecodedSubject,
};

struct DecodedFields {
    Bstr senderName;
    Bstr senderEmail;
    Bstr recipientName;
    Bstr recipientEmail;
    Bstr subject;
    // The parts whose fields are decoded; the others' are no value.
    unsigned parts = kDecodedAll;
};

// What the bytes of an entry are: those in front of a message's body, which alone the header list is
// read from, or the whole window of a message without a body followed by the byte the reading looked
// at behind it.
enum class DecodedFrom { HeaderBytes, WholeWindow };

class DecodedFieldsCache {
public:
    // Bytes longer than this are decoded every time, so an entry never costs more than this.
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    // One entry for each session the broker serves at once, with room for the processing's parse of
    // a message to come after other sessions' parses; bounds the memory at this many blocks.
    static constexpr std::size_t kEntries = 16;

    explicit DecodedFieldsCache(std::size_t entries = kEntries) : capacity_(entries) {}

    static bool Keeps(std::string_view bytes) { return bytes.size() <= kMaxHeaderBytes; }

    // The fields kept for these bytes read in codePage, now the latest entry; nothing when none are. A
    // caller that looks up or keeps the same bytes again hands hash back, holding the bytes' hash once
    // taken, so that they are hashed once.
    std::optional<DecodedFields> Find(LONG codePage, DecodedFrom from, std::string_view bytes,
                                      std::optional<std::size_t>* hash = nullptr);
    // Keeps the decoded parts of fields as the latest entry, beside those kept for the same bytes
    // already, letting go of the oldest entry beyond the capacity; bytes the cache does not keep are
    // left out. hash as for Find.
    void Keep(LONG codePage, DecodedFrom from, std::string_view bytes, const DecodedFields& fields,
              std::optional<std::size_t>* hash = nullptr);

private:
    struct Entry {
        LONG codePage = 0;
        DecodedFrom from = DecodedFrom::HeaderBytes;
        std::string bytes;
        std::size_t hash = 0; // of the bytes
        DecodedFields fields;
    };

    // The sizes tell most blocks apart; the mails of one sender often have blocks of one size that differ
    // late, which the hash, taken at the first block of the same size, tells apart.
    std::deque<Entry>::iterator EntryFor(LONG codePage, DecodedFrom from, std::string_view bytes,
                                         std::optional<std::size_t>& hash);

    std::mutex lock_;
    std::size_t capacity_;
    std::deque<Entry> entries_; // the latest first
};

// The process's cache, which every message's parse shares.
DecodedFieldsCache& SharedDecodedFields();

} // namespace vlm
