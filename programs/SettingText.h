// Settings of the program processors with their placeholders ("<%" name "%>") filled from the script
// variables, bounded (framework/variables/BoundedExpansion.h).
#pragma once

#include "framework/variables/BoundedExpansion.h"

#include <cstddef>
#include <string>
#include <string_view>

// Fills text into out (emptied first). False, with out cut at limit bytes, when the result would be
// longer.
inline bool KVBFillSettingText(std::string_view text, const KVBVariableTree& variables, std::string& out,
                               std::size_t limit) {
    return KVBFillPlaceholders(text, variables, out, limit);
}

// Stores text as a BSTR in the "value" of the variable bound to name; nothing when none is bound.
inline void KVBStoreSettingResult(const KVBVariableTree& variables, const std::string& name,
                                  const std::string& text) {
    KVBStoreVariableText(variables, name, text);
}
