/*
 * Turns a list text into file paths. FileListPaths has the placeholders filled, LinesOf and LineOf
 * split the result into bytes marked as wildcard or literal, and each line then becomes a path as
 * it stands or a folder search in AddMatches. The mark stays with its byte, so an escaped "*" can
 * still be told from a bare one after its brackets are gone. An error while reading a folder ends
 * that line's search only and is not reported.
 */
#include "iterators/AttachmentFileList.h"

#include "framework/text/TextBuffer.h"
#include "framework/variables/PathFill.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vlm::attachments {

namespace {

// One byte of a filled line and whether it is a wildcard.
struct ListByte {
    char byte;
    bool wildcard;
    bool IsWildcard() const { return wildcard; }
};
using ListLine = std::vector<ListByte>;

bool IsWildcard(char c) {
    return c == '*' || c == '?';
}

// The bytes of one filled line, the bracket escapes of a name's "*", "?" and "[" read as those bytes.
ListLine LineOf(std::string_view text) {
    ListLine line;
    // Brackets are escapes only in a line that has a "*" or "?" somewhere; in any other line "[[]"
    // stays three bytes of a path.
    const bool wildcards = text.find_first_of("*?") != std::string_view::npos;
    for (std::size_t i = 0; i < text.size() && line.size() < kMaxFileListLine; ++i) {
        const char c = text[i];
        if (c == '\r')
            continue;
        // The length test keeps the look-ahead inside the line, so a "[*" at its end is a plain
        // "[" and a wildcard.
        if (wildcards && c == '[' && i + 2 < text.size() && text[i + 2] == ']' &&
            (IsWildcard(text[i + 1]) || text[i + 1] == '[')) {
            line.push_back({text[i + 1], false});
            // With the loop's own step this passes all three bytes of the escape, which count as
            // one towards the line limit.
            i += 2;
        } else {
            line.push_back({c, wildcards && IsWildcard(c)});
        }
    }
    return line;
}

std::vector<ListLine> LinesOf(std::string_view filled) {
    std::vector<ListLine> lines;
    std::size_t start = 0;
    while (start < filled.size()) {
        // The last line may lack an LF, so npos becomes the text's size. "a\n\nb" gives three
        // lines, the middle one empty; "a\n" gives one.
        const std::size_t end = std::min(filled.find('\n', start), filled.size());
        lines.push_back(LineOf(filled.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

std::string TextOf(ListLine::const_iterator from, ListLine::const_iterator to) {
    std::string text;
    for (auto at = from; at != to; ++at)
        text += at->byte;
    return text;
}

// name against mask[0, length): a wildcard "*" any run, a wildcard "?" one byte, every other byte itself
// (ASCII case ignored). Backtracks to the last "*" only: time at most name times mask length.
bool Matches(std::string_view name, const ListLine& mask, std::size_t length) {
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        // Tested before the plain comparison, or a "*" in the name would use up the wildcard as an
        // ordinary byte.
        if (m < length && mask[m].IsWildcard() && mask[m].byte == '*') {
            starMask = m++;
            starName = n;
        } else if (m < length && ((mask[m].IsWildcard() && mask[m].byte == '?') ||
                                  AsciiToLower(mask[m].byte) == AsciiToLower(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            // The last "*" takes one more byte and the rest of the mask starts again: "aab"
            // against "*ab" fails at the second "a", then matches from there.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // A "*" left over matches an empty run, so "a*" takes "a".
    while (m < length && mask[m].IsWildcard() && mask[m].byte == '*')
        ++m;
    return m == length;
}

bool MatchesEntry(std::string_view name, const ListLine& mask) {
    if (Matches(name, mask, mask.size()))
        return true;
    // "name.*" takes names without an extension too.
    const std::size_t n = mask.size();
    // Drops the final ".*" and tries the rest: "*.*" becomes "*" and takes "README".
    return n >= 2 && mask[n - 1].IsWildcard() && mask[n - 1].byte == '*' && mask[n - 2].byte == '.' &&
           name.find('.') == std::string_view::npos && Matches(name, mask, n - 2);
}

void AddMatches(const ListLine& line, std::vector<std::string>& paths) {
    const auto separator = std::find_if(line.rbegin(), line.rend(),
                                        [](const ListByte& b) { return b.byte == '/' || b.byte == '\\'; });
    const auto maskStart = separator.base();
    if (std::any_of(line.begin(), maskStart, [](const ListByte& b) { return b.IsWildcard(); }))
        return;
    const ListLine mask(maskStart, line.end());
    std::string folder = maskStart == line.begin() ? std::string() : TextOf(line.begin(), maskStart - 1);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::string searched = maskStart == line.begin() ? "." : folder.empty() ? "/" : folder;

    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(searched, error), end; !error && entries != end;
         entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (name != "." && name != ".." && MatchesEntry(name, mask))
            names.push_back(std::move(name));
    }
    // The directory iterator promises no order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        paths.push_back(maskStart == line.begin() ? name : folder + "/" + name);
}

} // namespace

bool FileListPaths(std::string_view list, const KVBVariableTree& variables, std::vector<std::string>& paths) {
    paths.clear();
    std::string filled;
    if (!KVBFillPathSetting(list.substr(0, list.find('\0')), variables, filled, kMaxFileList,
                            KVBPathSetting::PatternLines))
        return false;
    for (const ListLine& line : LinesOf(filled)) {
        // Also true for an empty line, and for one whose wildcards are all escaped: "a[?].txt"
        // becomes the path "a?.txt" without a search.
        if (std::none_of(line.begin(), line.end(), [](const ListByte& b) { return b.IsWildcard(); }))
            paths.push_back(TextOf(line.begin(), line.end()));
        else
            AddMatches(line, paths);
    }
    return true;
}

} // namespace vlm::attachments
