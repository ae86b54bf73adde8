/*
 * Rewrites single fields of a header block where they stand and copies the rest through.
 * EditHeaderBlock keys the changes by lower-case name, cuts the block into logical lines and notes
 * the last occurrence of each changed field. A second pass over the lines then copies, replaces,
 * drops or adds occurrences, and fields the block lacks follow at the end in the order of the
 * changes. Lines and values are views into the caller's block and changes until the result is
 * built.
 */
#include "engine/HeaderBlockEdit.h"

#include "framework/text/HeaderLines.h"
#include "framework/text/TextBuffer.h"

#include <unordered_map>

namespace vlm {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One logical line of a block: a field with its continuation lines, or a line that is no field.
struct Entry {
    // Offsets into the block. The bytes from valueEnd to end are the last line break, an empty
    // range when the line has none.
    std::size_t start;
    std::size_t end;
    std::size_t valueStart = kNone; // kNone: no field
    std::size_t valueEnd;           // where the last line break starts
    std::string_view name;
};

std::vector<Entry> EntriesOf(std::string_view block) {
    std::vector<Entry> entries;
    KVBHeaderLines lines(block);
    while (const std::optional<KVBHeaderLine> line = lines.Next()) {
        // A continuation extends the entry before it, so a folded field is kept or replaced as one
        // piece, inner line breaks included. The length test keeps the break of an empty line from
        // being taken for its first character.
        if (!entries.empty() && line->contentEnd > line->start && IsBlank(block[line->start])) {
            entries.back().end = line->end;
            entries.back().valueEnd = line->contentEnd;
            continue;
        }
        Entry entry{line->start, line->end, kNone, line->contentEnd, {}};
        const std::string_view content = block.substr(line->start, line->contentEnd - line->start);
        const std::size_t colon = content.find(':');
        // A blank before the colon rules a field out: "From me: x" keeps kNone as its valueStart
        // and is later copied unchanged.
        if (colon != kNone && content.substr(0, colon).find_first_of(" \t") == kNone) {
            entry.name = content.substr(0, colon);
            entry.valueStart = line->start + colon + 1;
            // Only one blank after the colon is left out of the value: "A:  b" has the value " b".
            if (colon + 1 < content.size() && IsBlank(content[colon + 1]))
                ++entry.valueStart;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = AsciiToLower(c);
    return folded;
}

// The occurrences of a joined value, as the header list writes them: split at each LF LF (a CR
// before it goes with the separator), a last empty occurrence after a separator left out.
std::vector<std::string_view> OccurrencesOf(std::string_view value) {
    std::vector<std::string_view> occurrences;
    std::size_t start = 0;
    // In "a\r\n\nb" the separator is found at 2, the CR before it is cut off, and the occurrences
    // are "a" and "b".
    for (std::size_t separator; (separator = value.find("\n\n", start)) != kNone; start = separator + 2) {
        std::size_t end = separator;
        if (end > start && value[end - 1] == '\r')
            --end;
        occurrences.push_back(value.substr(start, end - start));
    }
    // A start of 0 means no separator was met, so an empty value still gives one empty occurrence,
    // while "a\r\n\n" gives just "a".
    if (start == 0 || start < value.size())
        occurrences.push_back(value.substr(start));
    return occurrences;
}

void AppendField(std::string& text, std::string_view name, std::string_view value,
                 std::string_view lineBreak) {
    text.append(name).append(value.empty() ? ":" : ": ").append(value).append(lineBreak);
}

struct FieldState {
    const HeaderFieldChange* change;
    std::vector<std::string_view> occurrences;
    std::size_t lastEntry = kNone; // the field's last occurrence in the block
    std::size_t written = 0;       // occurrences met so far
};

} // namespace

std::string HeaderBlockAsRead(std::string_view message) {
    return KVBHeaderBlock(message);
}

std::string EditHeaderBlock(std::string_view block, const std::vector<HeaderFieldChange>& changes) {
    std::unordered_map<std::string, FieldState> fields;
    for (const HeaderFieldChange& change : changes) {
        FieldState state{&change, {}};
        if (change.value)
            state.occurrences = OccurrencesOf(*change.value);
        // try_emplace keeps the first change of a name; a later one that differs at most in letter
        // case has no effect.
        fields.try_emplace(Folded(change.name), std::move(state));
    }
    const std::vector<Entry> entries = EntriesOf(block);
    // The map gets no more entries from here on, and its values do not move, so pointers to them
    // stay valid.
    std::vector<FieldState*> fieldOf(entries.size(), nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].valueStart == kNone)
            continue;
        const auto found = fields.find(Folded(entries[i].name));
        if (found != fields.end()) {
            fieldOf[i] = &found->second;
            found->second.lastEntry = i;
        }
    }

    std::string text;
    text.reserve(block.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const std::string_view raw = block.substr(entry.start, entry.end - entry.start);
        FieldState* field = fieldOf[i];
        if (!field) {
            text.append(raw);
            continue;
        }
        // A last line without a break gets CR LF, so that whatever is written after it starts a
        // new line.
        const std::string_view lineBreak =
            entry.end > entry.valueEnd ? block.substr(entry.valueEnd, entry.end - entry.valueEnd) : "\r\n";
        // The k-th occurrence in the block takes the k-th new value. With three lines of a field
        // and two new values, the third line is dropped.
        const std::size_t k = field->written++;
        if (k < field->occurrences.size()) {
            const std::string_view value = block.substr(entry.valueStart, entry.valueEnd - entry.valueStart);
            // An unchanged value copies the raw bytes, which keeps a field written as "A:b"
            // without its blank.
            if (field->occurrences[k] == value)
                text.append(raw);
            else
                AppendField(text, entry.name, field->occurrences[k], lineBreak);
        }
        // New values left over go right after the field's last line: one line and three values add
        // the second and third here.
        if (i == field->lastEntry)
            for (std::size_t more = field->written; more < field->occurrences.size(); ++more)
                AppendField(text, entry.name, field->occurrences[more], lineBreak);
    }
    for (const HeaderFieldChange& change : changes) {
        const FieldState& field = fields.at(Folded(change.name));
        // The pointer test lets only the change that was kept for this name write. A change
        // without a value has no occurrences and adds nothing.
        if (field.change == &change && field.lastEntry == kNone)
            for (std::string_view occurrence : field.occurrences)
                AppendField(text, change.name, occurrence, "\r\n");
    }
    return text;
}

} // namespace vlm
