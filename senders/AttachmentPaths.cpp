/*
 * Turns a text with one attachment path per line into a list of files, expanding wildcards on the
 * way. Patterns that yield no regular file are collected separately, so the caller can report
 * them.
 */
#include "senders/AttachmentPaths.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>

namespace attachment_paths {
bool IsRegularFile(const char* path) {
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat status {};
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

void AddMatches(const std::string& pattern, KVBAttachmentPaths& paths) {
    glob_t found{};
    bool any = false;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            if (!IsRegularFile(found.gl_pathv[i]))
                continue;
            paths.files.emplace_back(found.gl_pathv[i]);
            any = true;
        }
    }
    // Also runs after a failed glob, which may have left partial results.
    globfree(&found);
    if (!any)
        paths.unmatched.push_back(pattern);
}
} // namespace attachment_paths

KVBAttachmentPaths KVBListAttachmentPaths(std::string_view attaches) {
    KVBAttachmentPaths paths;
    std::size_t start = 0;
    while (start < attaches.size()) {
        std::size_t end = attaches.find('\n', start);
        if (end == std::string_view::npos)
            end = attaches.size();
        std::string line(attaches.substr(start, end - start));
        start = end + 1;
        std::erase(line, '\r');
        if (line.empty())
            continue;
        // Done before the wildcard test, so a backslash never reaches glob as an escape character.
        std::replace(line.begin(), line.end(), '\\', '/');
        // A path without wildcards is listed without checking that it exists.
        if (line.find_first_of("*?") == std::string::npos)
            paths.files.push_back(std::move(line));
        else
            attachment_paths::AddMatches(line, paths);
    }
    return paths;
}
