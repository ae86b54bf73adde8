// The files the Attachments Modifier attaches: its file list, one path or wildcard mask per line, with
// placeholders filled by KVBFillPathSetting (PatternLines). A value at a line's very start is a path (lines
// and wildcards of its own too: one component's output chained into the list); a value anywhere after is one
// name whose "*" and "?" match only themselves, so a message cannot widen the search or leave the folder the
// rule named.
#pragma once

#include "framework/variables/Placeholders.h"

#include <string>
#include <string_view>
#include <vector>

namespace vlm::attachments {

// A line keeps at most this many bytes (the rest of a longer line is skipped): the line buffer the
// list has always been read with.
inline constexpr std::size_t kMaxFileListLine = 4095;
// The filled list is refused past this size: a value as large as a message still fits, a list that only
// grows with the mail it is filled from does not.
inline constexpr std::size_t kMaxFileList = 8u << 20;

// The paths of list (the rule's text ends at its first 0 byte) with its placeholders filled from variables,
// in order; false, with no paths, when the filled list would be longer than kMaxFileList. Lines end at LF and
// CR bytes are dropped. A line without wildcards is a path as it stands, an empty one an empty path. A line
// with wildcards names a folder (everything up to its last "/" or "\", which both separate; none for the
// current folder) and a mask for the entries in it: every entry but "." and ".." whose name matches (ASCII
// case ignored; "*" any run, "?" one byte; "[*]", "[?]" and "[[]" the byte between the brackets, which is how
// a name's own wildcards are kept literal; a mask ending in ".*" also takes names without a dot) comes as the
// folder, "/" and the name, in byte order of the names. Wildcards in the folder part, and a folder that
// cannot be read, find nothing.
bool FileListPaths(std::string_view list, const KVBVariableTree& variables, std::vector<std::string>& paths);

} // namespace vlm::attachments
