#include "iterators/AttachmentFileList.h"

#include "framework/text/TextBuffer.h"
#include "framework/variables/PlaceholderScanner.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vlm::attachments {

namespace {

// One byte of the expanded list and whether the rule wrote it (only then is it a wildcard).
struct ListByte {
    char byte;
    bool fromRule;
    bool IsWildcard() const { return fromRule && (byte == '*' || byte == '?'); }
};
using ListLine = std::vector<ListByte>;

class Expander final : public KVBPlaceholderSink {
public:
    explicit Expander(const PlaceholderValue& valueOf) : valueOf_(valueOf) {}
    void Text(std::string_view bytes) override { Add(bytes, true); }
    void Placeholder(const std::string& name) override { Add(valueOf_(name), false); }

    std::vector<ListByte> bytes;

private:
    void Add(std::string_view text, bool fromRule) {
        for (char c : text)
            bytes.push_back({c, fromRule});
    }
    const PlaceholderValue& valueOf_;
};

std::vector<ListLine> LinesOf(const std::vector<ListByte>& bytes) {
    std::vector<ListLine> lines;
    ListLine line;
    bool any = false;
    for (const ListByte& b : bytes) {
        // Only the rule's own text is split: a value's line break or 0 byte stays in the name, so mail
        // text cannot add a path of its own.
        if (b.fromRule && b.byte == '\0')
            break;
        any = true;
        if (b.fromRule && b.byte == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            any = false;
        } else if (!(b.fromRule && b.byte == '\r') && line.size() < kMaxFileListLine) {
            line.push_back(b);
        }
    }
    if (any)
        lines.push_back(std::move(line));
    return lines;
}

std::string TextOf(ListLine::const_iterator from, ListLine::const_iterator to) {
    std::string text;
    for (auto at = from; at != to; ++at)
        text += at->byte;
    return text;
}

// name against mask[0, length): a rule's "*" any run, its "?" one byte, every other byte itself
// (ASCII case ignored). Backtracks to the last "*" only: time at most name times mask length.
bool Matches(std::string_view name, const ListLine& mask, std::size_t length) {
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (m < length && mask[m].IsWildcard() && mask[m].byte == '*') {
            starMask = m++;
            starName = n;
        } else if (m < length && ((mask[m].IsWildcard() && mask[m].byte == '?') ||
                                  AsciiToLower(mask[m].byte) == AsciiToLower(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < length && mask[m].IsWildcard() && mask[m].byte == '*')
        ++m;
    return m == length;
}

bool MatchesEntry(std::string_view name, const ListLine& mask) {
    if (Matches(name, mask, mask.size()))
        return true;
    // "name.*" takes names without an extension too.
    const std::size_t n = mask.size();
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
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        paths.push_back(maskStart == line.begin() ? name : folder + "/" + name);
}

} // namespace

std::vector<std::string> FileListPaths(std::string_view list, const PlaceholderValue& valueOf) {
    Expander expander(valueOf);
    KVBScanPlaceholders(list, expander);
    std::vector<std::string> paths;
    for (const ListLine& line : LinesOf(expander.bytes)) {
        if (std::none_of(line.begin(), line.end(), [](const ListByte& b) { return b.IsWildcard(); }))
            paths.push_back(TextOf(line.begin(), line.end()));
        else
            AddMatches(line, paths);
    }
    return paths;
}

} // namespace vlm::attachments
