// KVBRegexpCache: the expressions one component compiled, kept so that a check over the next message
// does not compile the same expression again. An entry is keyed by the expression's text and the
// pattern's syntax options, the only inputs of a compile, so a kept expression is the one a fresh
// compile would give; a pattern that changes (one filled from a variable) simply finds no entry.
// A compile that throws keeps nothing: an invalid expression fails, and is reported, on every check.
// Not synchronised: it belongs to one component object.
#pragma once

#include "framework/search/SearchPattern.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A component tests a few expressions; one filled from a variable may differ per message and must
// not grow the cache, so beyond this many the oldest entry makes room.
inline constexpr std::size_t kKVBRegexpCacheEntries = 8;
// An expression filled from message text can be as long as the message; longer ones than this are
// compiled for each check and not kept, so the cache never holds more than a few of these bytes.
inline constexpr std::size_t kKVBRegexpCacheTextBytes = 64 * 1024;

class KVBRegexpCache {
public:
    // text compiled with pattern's syntax options (CKVBSearchPattern::CompileExpression): the kept
    // expression, or a new compile, kept when it succeeds and text is within kKVBRegexpCacheTextBytes.
    // Throws as the compile does.
    vlm::CompiledExpression Compiled(const CKVBSearchPattern& pattern, std::string_view text);
    void Clear();

private:
    struct Entry {
        std::string text;
        KVBSyntaxOptions syntax;
        vlm::CompiledExpression expression;
    };

    std::vector<Entry> entries_;
    std::size_t oldest_ = 0;
};
