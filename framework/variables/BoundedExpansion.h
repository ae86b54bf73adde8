// Placeholders ("<%" name "%>", PlaceholderScanner.h) filled from the script variables with a bound on
// the result, as the processors fill their settings and templates: a name with no variable, or a
// variable holding neither text nor a number, gives nothing, whatever an earlier run left behind. Each name's
// value is read once per fill, so a text naming one long value many times costs the value's length once plus
// the output's; filling stops adding once the output reaches its limit.
#pragma once

#include "framework/variables/Placeholders.h"

#include <cstddef>
#include <string>
#include <string_view>

enum class KVBValueLines {
    Keep,
    // CR and LF of a value become blanks, so a value cannot add lines (header fields) to a text.
    Flatten,
};

// Fills text into out (emptied first). False, with out cut at limit bytes, when the result would be
// longer.
bool KVBFillPlaceholders(std::string_view text, const KVBVariableTree& variables, std::string& out,
                         std::size_t limit, KVBValueLines lines = KVBValueLines::Keep);

// Appends bytes to out as far as limit allows; false, with out cut at limit, when they did not all fit.
bool KVBAppendBounded(std::string& out, std::string_view bytes, std::size_t limit);

// Stores text as a BSTR in the "value" of the variable bound to name; nothing when none is bound.
void KVBStoreVariableText(const KVBVariableTree& variables, const std::string& name, const std::string& text);
