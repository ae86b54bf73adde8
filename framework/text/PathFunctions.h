// Taking apart and joining the Windows-style paths that settings hold.
//
// Both "\" and "/" separate the parts of a path; a leading drive ("C:") names no root of its own and
// is dropped. Paths built here keep "\" as the separator, as the settings write them.
#pragma once

#include "platform/com/Types.h"

#include <string>

// out = folder, then "\" unless folder already ends in a separator, then file. An empty folder gives
// "\" followed by file.
void KVBPathAppend(const std::string& folder, const std::string& file, std::string& out);

// name = the last part of the full path of path: a relative path is taken from the current
// directory, and "." and ".." parts are resolved first (".." above the root stays at the root). A
// path that ends in a separator, or resolves to the root, has an empty name. TRUE when name is not
// empty; a null or empty path gives an empty name.
BOOL KVBGetFileNamePart(const char* path, std::string& name);
