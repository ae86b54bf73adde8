/*
 * Keeps recently decoded header fields in a list ordered by last use. Find and Keep both look an
 * entry up through EntryFor under one lock and move a hit to the front, so the entry dropped at
 * capacity is the one unused for longest.
 */
#include "engine/DecodedFieldsCache.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace vlm {

// Runs under lock_, which the caller must already hold.
std::deque<DecodedFieldsCache::Entry>::iterator
DecodedFieldsCache::EntryFor(LONG codePage, DecodedFrom from, std::string_view bytes,
                             std::optional<std::size_t>& hash) {
    return std::ranges::find_if(entries_, [&](const Entry& entry) {
        // The cheap comparisons come first, so the bytes are hashed only once an entry agrees in
        // size, code page and origin.
        if (entry.bytes.size() != bytes.size() || entry.codePage != codePage || entry.from != from)
            return false;
        if (!hash)
            hash = std::hash<std::string_view>{}(bytes);
        // Different bytes can share a hash, so equal hashes still need the full comparison.
        return entry.hash == *hash && entry.bytes == bytes;
    });
}

std::optional<DecodedFields> DecodedFieldsCache::Find(LONG codePage, DecodedFrom from, std::string_view bytes,
                                                      std::optional<std::size_t>* hash) {
    std::optional<std::size_t> taken;
    std::lock_guard guard(lock_);
    const auto found = EntryFor(codePage, from, bytes, hash ? *hash : taken);
    if (found == entries_.end())
        return std::nullopt;
    // Looking up C in A, B, C leaves C, A, B.
    if (found != entries_.begin())
        std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().fields;
}

void DecodedFieldsCache::Keep(LONG codePage, DecodedFrom from, std::string_view bytes,
                              const DecodedFields& fields, std::optional<std::size_t>* bytesHash) {
    if (!Keeps(bytes) || capacity_ == 0)
        return;
    std::optional<std::size_t> taken;
    std::optional<std::size_t>& hash = bytesHash ? *bytesHash : taken;
    std::lock_guard guard(lock_);
    // Parses of one block on several threads, and reads of its parts one by one, each add what they
    // decoded: the same bytes in the same code page decode the same.
    if (const auto same = EntryFor(codePage, from, bytes, hash); same != entries_.end()) {
        DecodedFields& kept = same->fields;
        static constexpr std::pair<unsigned, Bstr DecodedFields::*> kParts[] = {
            {kDecodedSenderName, &DecodedFields::senderName},
            {kDecodedSenderEmail, &DecodedFields::senderEmail},
            {kDecodedRecipientName, &DecodedFields::recipientName},
            {kDecodedRecipientEmail, &DecodedFields::recipientEmail},
            {kDecodedSubject, &DecodedFields::subject},
        };
        // Only parts decoded in fields are copied, so a subject kept earlier survives a Keep that
        // brings just the sender.
        for (const auto& [part, field] : kParts)
            if (fields.parts & part)
                kept.*field = fields.*field;
        kept.parts |= fields.parts;
        std::rotate(entries_.begin(), same, same + 1);
        return;
    }
    // Still empty when no entry got as far as the hash comparison.
    if (!hash)
        hash = std::hash<std::string_view>{}(bytes);
    entries_.push_front(Entry{codePage, from, std::string(bytes), *hash, fields});
    if (entries_.size() > capacity_)
        entries_.pop_back();
}

DecodedFieldsCache& SharedDecodedFields() {
    static DecodedFieldsCache cache;
    return cache;
}

} // namespace vlm
