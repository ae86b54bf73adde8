// Settings of the program processors with their placeholders ("<%" name "%>") filled from the script
// variables, bounded: a name with no variable, or a variable holding no text, gives nothing; each
// name's value is read once per fill, so a long value named many times costs its length once plus
// the output's.
#pragma once

#include "framework/variables/Placeholders.h"

#include <cstddef>
#include <string>
#include <string_view>

// Fills text into out (emptied first). False, with out cut at limit bytes, when the result would be
// longer.
bool KVBFillSettingText(std::string_view text, const KVBVariableTree& variables, std::string& out,
                        std::size_t limit);

// Stores text as a BSTR in the "value" of the variable bound to name; nothing when none is bound.
void KVBStoreSettingResult(const KVBVariableTree& variables, const std::string& name,
                           const std::string& text);
