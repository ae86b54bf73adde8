/*
 * Joins paths and finds a path's last name by plain text work, asking the system only for the
 * current directory. KVBGetFileNamePart puts the parts of that directory and of the path on one
 * stack, where AddParts lets ".." take off the top part. The part left on top is the name.
 */
#include "framework/text/PathFunctions.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace {
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDrive(std::string_view path) {
    const char d = path.size() >= 2 ? path[0] : 0;
    return ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && path[1] == ':';
}

// Appends the parts of path to parts, resolving "." and "..".
void AddParts(std::string_view path, std::vector<std::string_view>& parts) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
}

std::string CurrentDirectory() {
    std::vector<char> buffer(512);
    while (!getcwd(buffer.data(), buffer.size())) {
        // ERANGE means the buffer was too small, so it is doubled; any other failure gives an
        // empty string.
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}
} // namespace

void KVBPathAppend(const std::string& folder, const std::string& file, std::string& out) {
    // The result is built aside, so out may be the same string as folder or file.
    std::string joined = folder;
    if (joined.empty() || !IsSeparator(joined.back()))
        joined += '\\';
    joined += file;
    out = std::move(joined);
}

BOOL KVBGetFileNamePart(const char* path, std::string& name) {
    name.clear();
    std::string_view rest = path ? path : "";
    if (rest.empty())
        return FALSE;
    if (HasDrive(rest))
        rest.remove_prefix(2);
    // A bare "C:" leaves nothing here and counts as relative, so it gives the current directory's
    // own name.
    const bool absolute = !rest.empty() && IsSeparator(rest.front());
    // The full path keeps a trailing separator, so its name part is empty; a trailing "." or ".." is
    // resolved away instead and leaves the folder's own name.
    if (!rest.empty() && IsSeparator(rest.back()))
        return FALSE;
    // The parts are views into current, so it must outlive them.
    const std::string current = absolute ? std::string() : CurrentDirectory();
    std::vector<std::string_view> parts;
    AddParts(current, parts);
    // From /home/a, "..\b" gives "b" and ".." gives "home".
    AddParts(rest, parts);
    if (!parts.empty())
        name.assign(parts.back());
    return name.empty() ? FALSE : TRUE;
}
