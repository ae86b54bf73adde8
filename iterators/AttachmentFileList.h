// The files the Attachments Modifier attaches: its file list, one path or wildcard mask per line, with
// placeholders. Only the "*" and "?" the rule itself wrote are wildcards: a variable's value (mail
// text, often) is taken literally, so a message cannot widen the search to files the rule did not
// name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::attachments {

// A line keeps at most this many bytes (the rest of a longer line is skipped): the line buffer the
// list has always been read with.
inline constexpr std::size_t kMaxFileListLine = 4095;

// Answers the text a placeholder name stands for.
using PlaceholderValue = std::function<std::string(const std::string& name)>;

// The paths of list, in order. Lines end at the rule's LF (its CR bytes are dropped; the text ends at
// its first 0 byte); an LF, CR or 0 byte from a placeholder's value stays in the path. A line without
// wildcards is a path as it stands, an empty one an empty path. A line with wildcards names a folder
// (everything up to its last "/" or "\", which both separate; none for the current folder) and a mask for the
// entries in it: every entry but "." and ".." whose name matches (ASCII case ignored; "*" any run, "?" one
// byte; a mask ending in ".*" also takes names without a dot) comes as the folder, "/" and the name, in byte
// order of the names. Wildcards in the folder part, and a folder that cannot be read, find nothing.
std::vector<std::string> FileListPaths(std::string_view list, const PlaceholderValue& valueOf);

} // namespace vlm::attachments
