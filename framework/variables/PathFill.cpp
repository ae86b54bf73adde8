#include "framework/variables/PathFill.h"

#include "framework/variables/BoundedExpansion.h"
#include "framework/variables/PlaceholderScanner.h"

#include <algorithm>
#include <map>
#include <vector>

namespace path_fill {

// Where a value filled as a name stands in the filled text.
struct NameRange {
    std::size_t begin;
    std::size_t end;
};

bool IsWildcard(char c) {
    return c == '*' || c == '?';
}

// Which bytes of a line of filled patterns are a name's.
class NameCursor {
public:
    explicit NameCursor(const std::vector<NameRange>& names) : names_(names) {}
    bool InName(std::size_t at) {
        while (next_ < names_.size() && names_[next_].end <= at)
            ++next_;
        return next_ < names_.size() && names_[next_].begin <= at;
    }

private:
    const std::vector<NameRange>& names_;
    std::size_t next_ = 0;
};

// The filled lines as glob reads them where the list reader globs a line with "*" or "?": in a line with a
// wildcard of the rule's own, a name's "*", "?" and "[" become bracket expressions that match only
// themselves; a line whose only wildcards are a name's matches itself whole ("[" of the rule's text too); a
// line with none stays as it is, a path taken as written.
std::string EscapedPatternLines(const std::string& filled, const std::vector<NameRange>& names) {
    std::string out;
    out.reserve(filled.size());
    std::size_t lineStart = 0;
    NameCursor scan(names), copy(names);
    while (lineStart < filled.size()) {
        const std::size_t newline = filled.find('\n', lineStart);
        const std::size_t lineEnd = newline == std::string::npos ? filled.size() : newline + 1;
        bool ruleWildcard = false, nameWildcard = false;
        for (std::size_t i = lineStart; i < lineEnd; ++i)
            (scan.InName(i) ? nameWildcard : ruleWildcard) |= IsWildcard(filled[i]);
        for (std::size_t i = lineStart; i < lineEnd; ++i) {
            const char c = filled[i];
            const bool inName = copy.InName(i);
            const bool escaped = inName ? (ruleWildcard || nameWildcard) && (IsWildcard(c) || c == '[')
                                        : nameWildcard && !ruleWildcard && c == '[';
            if (escaped) {
                out += '[';
                out += c;
                out += ']';
            } else {
                out += c;
            }
        }
        lineStart = lineEnd;
    }
    return out;
}

class PathFill final : public KVBPlaceholderSink {
public:
    PathFill(const KVBVariableTree& variables, KVBPathSetting kind, std::string& out, std::size_t limit)
        : variables_(variables), kind_(kind), out_(out), limit_(limit),
          atStart_(kind != KVBPathSetting::Continued) {}

    void Text(std::string_view bytes) override {
        if (bytes.empty())
            return;
        Append(bytes);
        atStart_ = kind_ == KVBPathSetting::PatternLines && bytes.back() == '\n';
    }
    void Placeholder(const std::string& name) override {
        auto found = values_.find(name);
        if (found == values_.end())
            found = values_.emplace(name, KVBVariableTreeText(variables_, name)).first;
        if (atStart_) {
            // A path ends at its NUL, as the system reads it.
            const std::string_view path(found->second);
            Append(path.substr(0, path.find('\0')));
        } else {
            std::string value = KVBPathNameValue(found->second);
            if (kind_ == KVBPathSetting::PatternLines)
                std::replace_if(
                    value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, '_');
            const std::size_t begin = out_.size();
            Append(value);
            names_.push_back({begin, out_.size()});
        }
        atStart_ = false;
    }
    bool TooLarge() const { return tooLarge_; }
    const std::vector<NameRange>& Names() const { return names_; }

private:
    void Append(std::string_view bytes) {
        if (!tooLarge_)
            tooLarge_ = !KVBAppendBounded(out_, bytes, limit_);
    }

    const KVBVariableTree& variables_;
    const KVBPathSetting kind_;
    std::string& out_;
    const std::size_t limit_;
    std::map<std::string, std::string> values_;
    std::vector<NameRange> names_;
    bool atStart_;
    bool tooLarge_ = false;
};

} // namespace path_fill

bool KVBFillPathSetting(std::string_view setting, const KVBVariableTree& variables, std::string& out,
                        std::size_t limit, KVBPathSetting kind, std::size_t* firstName) {
    out.clear();
    path_fill::PathFill fill(variables, kind, out, limit);
    KVBScanPlaceholders(setting, fill);
    if (firstName)
        *firstName = fill.Names().empty() ? std::string::npos : fill.Names().front().begin;
    if (fill.TooLarge())
        return false;
    if (kind != KVBPathSetting::PatternLines || fill.Names().empty())
        return true;
    out = path_fill::EscapedPatternLines(out, fill.Names());
    if (out.size() <= limit)
        return true;
    out.resize(limit);
    return false;
}

bool KVBHasDriveLetter(std::string_view path) {
    return path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':';
}

std::string KVBPathNameValue(std::string value) {
    if (value == "." || value == "..")
        return "_";
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; }, '_');
    return value;
}
