// The Block Parser's search: the first block of lines after a start marker and before an end marker
// (BlockParser.h has the Flags word), found by the shared line-wise block search (LineBlockSearch.h)
// with the parser's rules: a marker line is compared as a regular expression, a wildcard pattern, a
// whole line, a line start or a part of the line, the first of those bits that is set; a marker that
// would run past the last data line does not match there; an expression line that does not compile
// is reported once per search.
#pragma once

#include "framework/search/LineBlockSearch.h"
#include "platform/com/Types.h"

#include <optional>
#include <string>
#include <string_view>

// Flags word bits, the end marker's comparison bits being the start marker's shifted left by 16.
inline constexpr LONG KVBBlockModeMask = 0xF;
inline constexpr LONG KVBBlockStartDefined = 1;
inline constexpr LONG KVBBlockEndDefined = 1;
inline constexpr LONG KVBBlockEndDefinedOrEnd = 2;
inline constexpr LONG KVBBlockMatchCase = 0x10;
inline constexpr LONG KVBBlockWildcards = 0x20;
inline constexpr LONG KVBBlockWholeText = 0x40;
inline constexpr LONG KVBBlockLineStart = 0x80;
inline constexpr LONG KVBBlockRemoveEmptyLines = 0x100;
inline constexpr LONG KVBBlockRegExp = 0x200;
inline constexpr LONG KVBBlockIncludeText = 0x400;
inline constexpr LONG KVBBlockIgnoreEmptyBlocks = 0x800;
inline constexpr int KVBBlockEndShift = 16;

constexpr LONG KVBBlockStartMode(LONG flags) {
    return flags & KVBBlockModeMask;
}
constexpr LONG KVBBlockEndMode(LONG flags) {
    return (flags >> KVBBlockEndShift) & KVBBlockModeMask;
}

namespace vlm {

// The block flags selects in text, each line followed by CR LF, or nothing when the search fails.
std::optional<std::string> FindBlock(std::string_view text, LONG flags, std::string_view startText,
                                     std::string_view endText, CKVBBlockPattern& patterns,
                                     const RegexpErrorSink& errors);

} // namespace vlm
