/*
 * Looks an expression up by scanning the entries in turn and compiles it on a miss; once the
 * vector is full, new entries overwrite old ones in ring order.
 */
#include "framework/search/RegexpCache.h"

#include <utility>

vlm::CompiledExpression KVBRegexpCache::Compiled(const CKVBSearchPattern& pattern, std::string_view text) {
    const KVBSyntaxOptions syntax = pattern.SyntaxOptions();
    for (const Entry& entry : entries_) {
        if (entry.syntax == syntax && entry.text == text)
            return entry.expression;
    }
    vlm::CompiledExpression expression = pattern.CompileExpression(text);
    if (text.size() > kKVBRegexpCacheTextBytes)
        return expression;
    Entry entry{std::string(text), syntax, expression};
    if (entries_.size() < kKVBRegexpCacheEntries) {
        entries_.push_back(std::move(entry));
    } else {
        entries_[oldest_] = std::move(entry);
        // The ninth kept expression replaces slot 0 and moves the index to 1; after slot 7 it
        // returns to 0. A hit does not renew an entry.
        oldest_ = (oldest_ + 1) % kKVBRegexpCacheEntries;
    }
    return expression;
}

void KVBRegexpCache::Clear() {
    entries_.clear();
    oldest_ = 0;
}
