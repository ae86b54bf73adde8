// The Regular Expression Modifier's "AdvancedFlags" word: the shared flag word's option bits
// (RegexpFlags.h) sixteen places up, next to IgnoreCase and LocaleCollate in their usual places.
// It is translated by naming each bit's shared counterpart, so the Boost options come from
// KVBTranslateSearchFlags by name as everywhere else; bits outside the table are ignored.
#pragma once

#include "framework/search/RegexpFlags.h"

#include <string>

inline constexpr LONG KVBAdvancedNotBOL = 0x10000;
inline constexpr LONG KVBAdvancedNotEOL = 0x20000;
inline constexpr LONG KVBAdvancedNotBOW = 0x40000;
inline constexpr LONG KVBAdvancedNotEOW = 0x80000;
inline constexpr LONG KVBAdvancedDotMatchesNewline = 0x100000;
inline constexpr LONG KVBAdvancedNotDotNull = 0x200000;
inline constexpr LONG KVBAdvancedMatchAny = 0x400000;
inline constexpr LONG KVBAdvancedMatchPartial = 0x800000;
inline constexpr LONG KVBAdvancedIgnoreCase = 0x1000000;
inline constexpr LONG KVBAdvancedLocaleCollate = 0x2000000;

namespace vlm {

// The shared flag word (RegexpFlags.h) with the option bits of word, without a mode bit.
LONG AdvancedSearchWord(LONG word);

// The match and syntax options of word: match_not_dot_newline unless the dot may match a newline,
// Perl syntax without collation, and one option per bit set.
void TranslateAdvancedFlags(LONG word, KVBMatchOptions& match, KVBSyntaxOptions& syntax);

// The trace's names for word, each followed by a blank, in bit order: "NotBOL ", "NotEOL ",
// "NotBOW ", "NotEOW ", "DotNotNewLine " (when the dot does NOT match a newline), "DotNotNull ",
// "MatchAny ", "MatchPartial ", "IgnoreCase ", "LocaleCollate ".
std::string AdvancedFlagNames(LONG word);

} // namespace vlm
