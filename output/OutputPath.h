// Paths that settings and variables give, as the output processors open them: both "\" and "/"
// separate folders, so every "\" becomes "/". Paths are not restricted to any folder: rules chain
// paths through variables (a File Writer's Output into a later component's file name) by design.
#pragma once

#include <cstddef>
#include <string>

// A filled path longer than this is refused before it is opened: the system opens no longer path, and
// the path is repeated in the failure's log line.
inline constexpr std::size_t kKVBMaxPathText = 4096;

std::string KVBOutputPath(std::string path);

// folder, then "/" unless it already ends in "/" or "\"; an empty folder stays empty.
std::string KVBFolderWithSeparator(std::string folder);
