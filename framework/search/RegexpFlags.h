// The regular-expression flag word: a 32-bit option word a component keeps as a custom property
// ("RegexpFlags"; "StartRegexpFlags" and "EndRegexpFlags" for the two markers of a block), its
// translation into Boost.Regex match and syntax options, and the option names for debug output.
//
// Options are always named through boost::regex_constants: stored words come from an older
// Boost whose numeric layout differs, so no option value is ever passed as a number.
#pragma once

#include "framework/text/TextBuffer.h"
#include "platform/com/Types.h"

#include <boost/regex.hpp>

#include <string>

// The custom property of a component's single flag word.
inline constexpr const char* kKVBRegexpFlagsName = "RegexpFlags";

// Bits of the flag word.
inline constexpr LONG KVBRegexpNotBOL = 0x1;
inline constexpr LONG KVBRegexpNotEOL = 0x2;
inline constexpr LONG KVBRegexpNotBOW = 0x4;
inline constexpr LONG KVBRegexpNotEOW = 0x8;
// A dot also matches a newline: clears match_not_dot_newline, which is on by default.
inline constexpr LONG KVBRegexpDotMatchesNewline = 0x10;
inline constexpr LONG KVBRegexpNotDotNull = 0x20;
inline constexpr LONG KVBRegexpMatchAny = 0x40;
inline constexpr LONG KVBRegexpMatchPartial = 0x80;
inline constexpr LONG KVBRegexpIgnoreCase = 0x1000000;
inline constexpr LONG KVBRegexpLocaleCollate = 0x2000000;
// Mode bits: the whole text must match, or a match anywhere in it counts. RegMatch wins when both
// are set; with neither, the pattern searches.
inline constexpr LONG KVBRegexpRegMatch = 0x10000000;
inline constexpr LONG KVBRegexpRegSearch = 0x20000000;

using KVBMatchOptions = boost::regex_constants::match_flag_type;
using KVBSyntaxOptions = boost::regex_constants::syntax_option_type;

// Match options start as match_not_dot_newline alone and syntax options as Perl syntax without
// collation; each option bit of word then adds (or for the dot, removes) its option. Mode bits
// and unknown bits have no effect here. The syntax options never include no_except, so compiling
// throws on an invalid expression.
void KVBTranslateSearchFlags(LONG word, KVBMatchOptions& match, KVBSyntaxOptions& syntax);

namespace vlm {
// The debug names of the options, each with a leading blank, in this order: " NotBOL", " NotEOL",
// " NotBOW", " NotEOW", " NotDotNewline", " NotDotNull", " MatchAny", " MatchPartial" for the match
// options set, " IgnoreCase" (icase), " LocaleCollate" (collate), then " RegMatch" and
// " RegSearch" for the mode bits of word.
std::string SearchFlagNames(LONG word, KVBMatchOptions match, KVBSyntaxOptions syntax);
} // namespace vlm

// Appends the debug names to a trace line.
template <int N>
void KVBDumpSearchFlags(LONG word, KVBMatchOptions match, KVBSyntaxOptions syntax, CKVBTextBuffer<N>& out) {
    const std::string names = vlm::SearchFlagNames(word, match, syntax);
    out.AppendBytes(names.data(), static_cast<int>(names.size()));
}

// Appends the debug names to the terminated text in a 256-byte buffer, cutting them so that the
// text and its terminator stay within the 256 bytes.
void KVBDumpSearchFlags2(LONG word, KVBMatchOptions match, KVBSyntaxOptions syntax, char* out);
