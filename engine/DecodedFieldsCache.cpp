#include "engine/DecodedFieldsCache.h"

#include <algorithm>

namespace vlm {

std::deque<DecodedFieldsCache::Entry>::iterator DecodedFieldsCache::EntryFor(LONG codePage, DecodedFrom from,
                                                                             std::string_view bytes) {
    // The sizes tell most blocks apart before a byte is compared.
    return std::ranges::find_if(entries_, [&](const Entry& entry) {
        return entry.bytes.size() == bytes.size() && entry.codePage == codePage && entry.from == from &&
               entry.bytes == bytes;
    });
}

std::optional<DecodedFields> DecodedFieldsCache::Find(LONG codePage, DecodedFrom from,
                                                      std::string_view bytes) {
    std::lock_guard guard(lock_);
    const auto found = EntryFor(codePage, from, bytes);
    if (found == entries_.end())
        return std::nullopt;
    if (found != entries_.begin())
        std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().fields;
}

void DecodedFieldsCache::Keep(LONG codePage, DecodedFrom from, std::string bytes,
                              const DecodedFields& fields) {
    if (!Keeps(bytes) || capacity_ == 0)
        return;
    Entry entry{codePage, from, std::move(bytes), fields};
    std::lock_guard guard(lock_);
    // Parses of one block at once on several threads each keep what they decoded.
    if (const auto same = EntryFor(codePage, from, entry.bytes); same != entries_.end())
        entries_.erase(same);
    entries_.push_front(std::move(entry));
    if (entries_.size() > capacity_)
        entries_.pop_back();
}

DecodedFieldsCache& SharedDecodedFields() {
    static DecodedFieldsCache cache;
    return cache;
}

} // namespace vlm
