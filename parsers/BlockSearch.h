// The Block Parser's search: the first block of lines after a start marker and before an end marker
// (BlockParser.h has the Flags word). A marker is a text of one or more lines, each compared with one
// data line as a regular expression, a wildcard pattern, a whole line, a line start or a part of the
// line; either marker can be left out for the beginning or the end of the data.
//
// Lines: a line starts at offset 0 and after every LF, before the end of the text; its text runs to
// its first CR or LF. A marker text is cut the same way, so an empty marker has no lines and never
// matches.
//
// Cost: every line is cut once; each data line is compared with at most the marker's lines for each
// candidate start, so a search takes the data's length times the marker's line count. A regular
// expression is compiled once per marker line and search, again only when another line of the same
// marker was compiled in between.
#pragma once

#include "framework/search/BlockPattern.h"
#include "platform/com/Types.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The lines of a text, as views into it.
std::vector<std::string_view> BlockLines(std::string_view text);

// Where a compile or match failed: the marker line counts as not matching.
using RegexpErrorSink = std::function<void(const RegexpError&)>;

// The first data line from first on at which all marker lines match consecutive data lines, or -1.
// bits are the marker's comparison bits (the start marker's positions); pattern compiles the
// marker's lines when bits has KVBBlockRegExp.
long FindMarker(const std::vector<std::string_view>& data, const std::vector<std::string_view>& marker,
                long first, LONG bits, CKVBSearchPattern& pattern, const RegexpErrorSink& errors);

// The block flags selects in text, each line followed by CR LF, or nothing when the search fails.
std::optional<std::string> FindBlock(std::string_view text, LONG flags, std::string_view startText,
                                     std::string_view endText, CKVBBlockPattern& patterns,
                                     const RegexpErrorSink& errors);

} // namespace vlm
