#include "engine/DecodedFieldsCache.h"

#include <algorithm>

namespace vlm {

std::deque<DecodedFieldsCache::Entry>::iterator DecodedFieldsCache::EntryFor(LONG codePage,
                                                                             std::string_view headerBytes) {
    // The sizes tell most blocks apart before a byte is compared.
    return std::ranges::find_if(entries_, [&](const Entry& entry) {
        return entry.headerBytes.size() == headerBytes.size() && entry.codePage == codePage &&
               entry.headerBytes == headerBytes;
    });
}

std::optional<DecodedFields> DecodedFieldsCache::Find(LONG codePage, std::string_view headerBytes) {
    std::lock_guard guard(lock_);
    const auto found = EntryFor(codePage, headerBytes);
    if (found == entries_.end())
        return std::nullopt;
    if (found != entries_.begin())
        std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().fields;
}

void DecodedFieldsCache::Keep(LONG codePage, std::string headerBytes, const DecodedFields& fields) {
    if (!Keeps(headerBytes) || capacity_ == 0)
        return;
    Entry entry{codePage, std::move(headerBytes), fields};
    std::lock_guard guard(lock_);
    // Parses of one block at once on several threads each keep what they decoded.
    if (const auto same = EntryFor(codePage, entry.headerBytes); same != entries_.end())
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
