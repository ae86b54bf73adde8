/*
 * Edits strings found in the lines of a text. ModifyText reads the flags and texts from the
 * descriptor and the component, cuts the source into lines with ContentLines, and lets
 * StringSearch look for a string in the rest of each line. Offsets come back relative to the
 * searched segment and are turned into offsets of the whole text before anything is written. The
 * output is built in one forward pass, in which untouched stretches are copied between the edits.
 * With a debugger attached, TraceHead writes the settings out before the search starts.
 */
#include "iterators/LineModifier.h"

#include "framework/layers/DescriptorText.h"
#include "framework/search/BlockPattern.h"
#include "framework/text/CaseFold.h"
#include "framework/text/TextBuffer.h"
#include "iterators/LineModifierFlags.h"
#include "parsers/LineSearch.h"

#include <algorithm>
#include <optional>

namespace line_modifier {

namespace {

using namespace vlm::line_modifier_flags;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\0';
}

// Where part is within segment from `from` on, or nothing.
std::optional<vlm::ByteSpan> FindBytes(std::string_view segment, std::size_t from, std::string_view part,
                                       bool matchCase) {
    // substr throws when the offset is past the end; an offset equal to the size is allowed and
    // searches an empty view.
    if (from > segment.size())
        return std::nullopt;
    std::optional<vlm::ByteSpan> found = vlm::TextFind(segment.substr(from), part, matchCase);
    if (found) {
        // The hit is relative to the cut view, so the offset is added back. In "ab=cd=" from 3,
        // "=" is found at 2 to 3 of "cd=", which is 5 to 6 of the segment.
        found->begin += from;
        found->end += from;
    }
    return found;
}

// The masks are those of the start marker. For the end marker the caller passes EndBits, already
// shifted down, so the same tests serve both.
std::string MarkerFlagNames(LONG bits, const CKVBSearchPattern& pattern) {
    std::string names;
    if (bits & kRegExp)
        names += "UseRegExp " +
                 vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(), pattern.SyntaxOptions());
    if (bits & kIncludeText)
        names += "IncludeText ";
    if (bits & kMatchCase)
        names += "MatchCase ";
    if (bits & kRemoveSpaces)
        names += "RemoveSpaces ";
    return names;
}

// A line: where it starts in the text and its content (the bytes up to its line end), cut after each
// LF; a last line without LF whose content is empty is no line.
struct ContentLine {
    std::size_t start;
    std::size_t length;
};

// "ab\r\ncd" gives {0, 2} and {4, 2}. In "a\rb\n" two bytes are counted, so the content is "a\r"
// and the b is out of reach.
std::vector<ContentLine> ContentLines(std::string_view text) {
    std::vector<ContentLine> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = text.find('\n', start);
        // The next line starts one past the LF, so start grows on every round and the loop ends.
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view line = text.substr(start, end - start);
        const std::size_t length = static_cast<std::size_t>(
            std::count_if(line.begin(), line.end(), [](char c) { return c != '\r' && c != '\n'; }));
        // An empty line closed by LF is kept with length 0; ModifyText passes over it because its
        // inner loop has nothing to search.
        if (length > 0 || lf != std::string_view::npos)
            lines.push_back({start, length});
        start = end;
    }
    return lines;
}

// Where a string lies in its segment: [begin, end).
struct StringBounds {
    std::size_t begin;
    std::size_t end;
};

// The modifier's own string search, one segment of a line at a time. It is not the Line Parser's line
// search, whose rules differ: here a start expression may match anywhere in start mode 2 as in mode 1,
// the end is looked for after the start text even when the string includes it, an end expression need
// not close the line in end mode 2, end mode 3 falls back to the line's end, an end before the start
// gives an empty string there, and NUL is an ordinary byte (a blank to RemoveSpaces).
class StringSearch {
public:
    // The texts and the pattern must outlive the search; each expression is compiled once, when it is
    // first run.
    StringSearch(LONG flags, const std::string& startText, const std::string& endText,
                 CKVBBlockPattern& pattern, vlm::RegexpErrorSink startErrors, vlm::RegexpErrorSink endErrors)
        : flags_(flags), startText_(startText), endText_(endText),
          startExpression_(pattern.Start(), startText), endExpression_(pattern.End(), endText),
          startErrors_(std::move(startErrors)), endErrors_(std::move(endErrors)) {}

    // The string of segment, offsets from the segment's beginning, or nothing.
    std::optional<StringBounds> Find(std::string_view segment) {
        const std::optional<Start> start = FindStart(segment);
        if (!start)
            return std::nullopt;
        const std::optional<std::size_t> end = FindEnd(segment, start->endSearchFrom);
        if (!end)
            return std::nullopt;
        // A closing end text is sought in the whole segment and may overlap the start text. In
        // "a==" with start "==" and end "=", the start is 3 and the end 2; the maximum makes this
        // the empty string 3 to 3 instead of a negative length.
        StringBounds part{start->begin, std::max(*end, start->begin)};
        // Trimming cannot cross the other bound. A string of blanks only, say 2 to 5, shrinks to 5
        // to 5 here, but to 2 to 2 if just the end is trimmed, which decides where an insertion
        // lands.
        if (flags_ & kRemoveSpaces)
            while (part.begin < part.end && IsBlank(segment[part.begin]))
                ++part.begin;
        if (EndBits(flags_) & kRemoveSpaces)
            while (part.end > part.begin && IsBlank(segment[part.end - 1]))
                --part.end;
        // Tested after the trimming, so a string of blanks counts as empty once they are removed.
        if (part.begin == part.end && (flags_ & kLineIgnoreEmpty))
            return std::nullopt;
        return part;
    }

private:
    struct Start {
        std::size_t begin;
        // Just after the start text, whether the string includes it or not.
        std::size_t endSearchFrom;
    };

    // Works on the segment, not the line. After a first string under ProcessAll, the beginning of
    // the line and a start text that opens it mean the place where the last output ended.
    std::optional<Start> FindStart(std::string_view segment) {
        const LONG mode = StartMode(flags_);
        const bool include = flags_ & kIncludeText;
        if (mode == kLineStart)
            return Start{0, 0};
        if (mode != kAnywhere && mode != kOpensLine)
            return std::nullopt;
        if (flags_ & kRegExp) {
            const std::optional<vlm::LinePartBounds> match = startExpression_.Run(segment, 0, startErrors_);
            if (!match)
                return std::nullopt;
            // In "key=val;" with start "=", the string begins at 3 with IncludeText and at 4
            // without, while the end is searched from 4 in both cases. Otherwise an end text equal
            // to the start text would match the start itself.
            return Start{include ? match->begin : match->end, match->end};
        }
        std::optional<vlm::ByteSpan> found;
        if (mode == kAnywhere) {
            found = FindBytes(segment, 0, startText_, flags_ & kMatchCase);
        } else if (const std::optional<std::size_t> length =
                       vlm::TextPrefix(segment, startText_, flags_ & kMatchCase)) {
            found = vlm::ByteSpan{0, *length};
        }
        if (!found)
            return std::nullopt;
        return Start{include ? found->begin : found->end, found->end};
    }

    // Returns the offset in the segment where the string ends. The offset from limits the
    // expression and the search anywhere, but not the test for a closing text.
    std::optional<std::size_t> FindEnd(std::string_view segment, std::size_t from) {
        const LONG mode = EndMode(flags_);
        const LONG bits = EndBits(flags_);
        const bool include = bits & kIncludeText;
        const std::size_t size = segment.size();
        if (mode == kLineEnd)
            return size;
        if (mode > kClosesLineOrEnd)
            return std::nullopt;
        std::optional<std::size_t> end;
        if (bits & kRegExp) {
            if (const std::optional<vlm::LinePartBounds> match =
                    endExpression_.Run(segment, from, endErrors_))
                end = include ? match->end : match->begin;
        } else if (mode == kAnywhere) {
            if (const std::optional<vlm::ByteSpan> found =
                    FindBytes(segment, from, endText_, bits & kMatchCase))
                end = include ? found->end : found->begin;
        } else if (mode == kClosesLine || mode == kClosesLineOrEnd) {
            // The end text must leave something before it.
            const std::optional<std::size_t> at = vlm::TextSuffix(segment, endText_, bits & kMatchCase);
            if (at && *at > 0)
                end = include ? size : *at;
        }
        // Reached when the end text is absent, or when the expression finds nothing or fails; the
        // other modes then yield no string.
        if (!end && mode == kClosesLineOrEnd)
            return size;
        return end;
    }

    const LONG flags_;
    const std::string_view startText_;
    const std::string_view endText_;
    vlm::LineExpression startExpression_;
    vlm::LineExpression endExpression_;
    const vlm::RegexpErrorSink startErrors_;
    const vlm::RegexpErrorSink endErrors_;
};

} // namespace

} // namespace line_modifier

// The values of one run, with placeholders already expanded. A text that the chosen modes or
// action do not use stays empty.
struct CKVBLineModifier::Settings {
    LONG flags = 0;
    std::string startText;
    std::string endText;
    std::string newText;
};

HRESULT CKVBLineModifier::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Line Modifier", "LineModifier", KVBCategoryModifiers, 1, 0);
}

// Returns true with the whole new text in out, or false with out empty when no string was handled.
// The code only appends to out while it works, so out must be empty on entry.
bool CKVBLineModifier::ModifyText(std::string_view text, std::string& out) {
    using namespace line_modifier;
    IKVBComponent* descriptor = Descriptor();
    Settings settings;
    ComPtr<IKVBPropertyArray> properties;
    vlm::Bstr newText;
    // Without a descriptor the flags stay 0, which means from the beginning to the end of the line
    // with the delete action: the content of the first line that is not empty is removed.
    if (descriptor) {
        descriptor->get_Flags(&settings.flags);
        descriptor->get_String(newText.ReleaseAndGetAddressOf());
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    }
    const LONG flags = settings.flags;
    const LONG startMode = StartMode(flags);
    const LONG endMode = EndMode(flags);
    const LONG action = Action(flags);
    const LONG endBits = EndBits(flags);
    CKVBBlockPattern pattern(properties.Get(), flags & kRegExp, endBits & kRegExp, true);
    // Texts are expanded only for modes and actions that use them, so placeholders in an idle text
    // are not evaluated.
    if (startMode == kAnywhere || startMode == kOpensLine)
        settings.startText = Expanded(startText_.Get());
    if (endMode >= kAnywhere && endMode <= kClosesLineOrEnd)
        settings.endText = Expanded(endText_.Get());
    if (action >= kInsertBefore && action <= kInsertAfter)
        settings.newText = Expanded(newText.Get());
    if (Debugger())
        TraceHead(settings, pattern, text);

    const auto reporter = [this](const std::string& expression) -> vlm::RegexpErrorSink {
        // The sink keeps a reference to the expression, not a copy, so it must be given a string
        // that outlives the search. Here these are members of settings, declared before search.
        return [this, &expression](const vlm::RegexpError& raised) {
            // The error arrives const, so a copy is made to add the expression before it is
            // reported.
            vlm::RegexpError error = raised;
            WriteDebugLine(error.title ? error.title : vlm::kRegexpPatternError, error.message.c_str(),
                           nullptr);
            error.expression = expression;
            ReportRegexpLimit(error);
        };
    };
    StringSearch search(flags, settings.startText, settings.endText, pattern, reporter(settings.startText),
                        reporter(settings.endText));
    // Input before this offset is finished: out holds its edited form, and the rest is still to be
    // copied.
    std::size_t copied = 0;
    bool changed = false;
    for (const ContentLine& line : ContentLines(text)) {
        const std::size_t lineEnd = line.start + line.length;
        std::size_t seg = line.start;
        while (seg < lineEnd) {
            const std::optional<StringBounds> found = search.Find(text.substr(seg, lineEnd - seg));
            // A miss ends only this line and the next one is tried. An action above kInsertAfter
            // changes nothing, so the function ends with false.
            if (!found || action > kInsertAfter)
                break;
            const std::size_t stringStart = seg + found->begin;
            const std::size_t stringEnd = seg + found->end;
            // Take "x=1;y" with the string "1" at 2 to 3 and new text "2". Replace writes "x=",
            // then "2", and goes on at 3, giving "x=2;y". Insert after writes "x=1" first and
            // gives "x=12;y". Insert before goes on at 2, so the string itself is copied later,
            // giving "x=21;y".
            out.append(text.substr(copied, (action == kInsertAfter ? stringEnd : stringStart) - copied));
            if (action != kDelete)
                out += settings.newText;
            copied = action == kInsertBefore ? stringStart : stringEnd;
            changed = true;
            if (!(flags & kProcessAll))
                break;
            // A pass that wrote nothing past its segment's start would find the same string again.
            if (copied <= seg)
                break;
            seg = copied;
        }
        // The break above leaves only the inner loop; this one stops the remaining lines after the
        // first string.
        if (changed && !(flags & kProcessAll))
            break;
    }
    if (!changed) {
        out.clear();
        return false;
    }
    // Copies what follows the last edit, line ends and untouched lines included.
    out.append(text.substr(copied));
    return true;
}

void CKVBLineModifier::TraceHead(const Settings& settings, CKVBBlockPattern& pattern, std::string_view text) {
    using namespace line_modifier;
    IKVBComponent* descriptor = Descriptor();
    const LONG flags = settings.flags;
    WriteDebugLine("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle).c_str(),
                   nullptr);
    WriteDebugLine("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName).c_str(),
                   nullptr);
    static constexpr const char* kStarts[] = {"Begin of Line", "Defined Text",
                                              "Defined Text at Begin of Line"};
    // The mode is used as an index, so the entries must stay in the order of the mode numbers, and
    // this test keeps a larger mode from reading past the array. The end mode and the action are
    // guarded alike.
    if (StartMode(flags) <= kOpensLine) {
        WriteDebugLine("New String Start After", kStarts[StartMode(flags)], nullptr);
        if (StartMode(flags) != kLineStart) {
            if (flags & kMarkerBits)
                WriteDebugLine("Start Flags", MarkerFlagNames(flags, pattern.Start()).c_str(), nullptr);
            WriteDebugLine("Start Text", settings.startText.c_str(), nullptr);
        }
    }
    static constexpr const char* kEnds[] = {"End of Line", "Defined Text", "Defined Text at End of Line",
                                            "Defined Text or End of Line"};
    if (EndMode(flags) <= kClosesLineOrEnd) {
        WriteDebugLine("New String Continue Until", kEnds[EndMode(flags)], nullptr);
        if (EndMode(flags) != kLineEnd) {
            if (EndBits(flags) & kMarkerBits)
                WriteDebugLine("End Flags", MarkerFlagNames(EndBits(flags), pattern.End()).c_str(), nullptr);
            WriteDebugLine("End Text", settings.endText.c_str(), nullptr);
        }
    }
    static constexpr const char* kActions[] = {"Delete String", "Insert Text Before String", "Replace String",
                                               "Insert Text After String"};
    if (Action(flags) <= kInsertAfter) {
        WriteDebugLine("New String Action", kActions[Action(flags)], nullptr);
        if (Action(flags) != kDelete)
            WriteDebugLine("New Text", settings.newText.c_str(), nullptr);
    }
    if (flags & kTopBits) {
        std::string words;
        if (flags & kLineIgnoreEmpty)
            words += "IgnoreEmpty ";
        if (flags & kProcessAll)
            words += "ProcessAll ";
        WriteDebugLine("Flags", words.c_str(), nullptr);
    }
    // A string_view need not end in NUL, so a string is made for c_str; it lives until the call
    // returns.
    KVBWriteDebugLogLines(Debugger(), "Source", std::string(text).c_str(), nullptr);
}
