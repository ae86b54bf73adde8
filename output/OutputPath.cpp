/*
 * Rewrites path text only, without touching the disk.
 */
#include "output/OutputPath.h"

#include <algorithm>

std::string KVBOutputPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string KVBFolderWithSeparator(std::string folder) {
    // The empty test comes first because back() on an empty string is undefined.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}
