/*
 * Rewrites a text by deleting, replacing or adding to the capture groups of a regular expression's
 * matches. ModifyText reads the settings afresh, compiles the expression and lets RunPasses build
 * the new text match by match, then adds the untouched tail. Throughout, out holds the finished
 * result for the input before position, and the input from position on is still to be copied. A
 * result over the limit, an expression error or the lack of a match gives false and an empty out.
 */
#include "iterators/RegexpModifier.h"

#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/search/SearchPattern.h"
#include "framework/text/Utf8.h"
#include "iterators/RegexpAdvancedFlags.h"
#include "platform/win32/FailureTally.h"

#include <algorithm>
#include <vector>

namespace {

// The low four bits of the flags choose one action and bit 0x10 is separate: 0x12 means replace,
// in all matches.
constexpr LONG kActionMask = 0xF;
constexpr LONG kDelete = 0;
constexpr LONG kInsertBefore = 1;
constexpr LONG kReplace = 2;
constexpr LONG kInsertAfter = 3;
constexpr LONG kProcessAll = 0x10;
// The numbering is the reverse of CKVBRegexpIterator's "Method", where 0 is match and 1 is search;
// here every value other than 1 searches.
constexpr LONG kWholeMatchMethod = 1;

// Thrown by AppendWithin and caught in ModifyText, it leaves the nested loops of RunPasses from
// any append.
struct ResultTooLarge {};

// Appends bytes to out unless out would pass limit bytes.
void AppendWithin(std::string& out, std::string_view bytes, std::size_t limit) {
    // Taking the smaller value keeps the unsigned subtraction from wrapping when out is already
    // past the limit. With limit 10 and 8 bytes in out, 2 are left, so 3 more throw and out stays
    // as it was.
    if (bytes.size() > limit - std::min(limit, out.size()))
        throw ResultTooLarge{};
    out.append(bytes);
}

std::string_view Span(const char* first, const char* last) {
    return std::string_view(first, static_cast<std::size_t>(last - first));
}

// Indexed by the action value, so the order must follow kDelete to kInsertAfter.
constexpr const char* kActionNames[] = {"Delete Results", "Insert Text Before Results", "Replace Results",
                                        "Insert Text After Results"};

// A long custom property; created as 0 when missing, 0 when it holds no number.
LONG Number(IKVBPropertyArray* properties, const char* name) {
    if (!properties)
        return 0;
    vlm::Variant value(int32_t{0});
    get_CustomProperty(properties, name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
}

// The lines of text: LF ends a line, and a line keeps as many bytes as it has bytes other than CR,
// so a CR LF ending gives the line without its CR.
std::vector<std::string_view> NewTextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
        const std::string_view line = text.substr(start, stop - start);
        const std::size_t kept =
            line.size() - static_cast<std::size_t>(std::count(line.begin(), line.end(), '\r'));
        // Only an unended last line is dropped when empty. "a\n\nb" gives a, an empty line and b,
        // so b still belongs to group 3, while "a\n" gives a alone.
        if (lf == std::string_view::npos) {
            if (kept > 0)
                lines.push_back(line.substr(0, kept));
            break;
        }
        lines.push_back(line.substr(0, kept));
        start = lf + 1;
    }
    return lines;
}

} // namespace

// One reading of the settings, shared by all passes over a text; newTexts[k - 1] belongs to
// capture group k.
struct CKVBRegexpModifier::Settings {
    LONG flags = 0;
    LONG method = 0;
    LONG advanced = 0;
    std::string expression;
    std::vector<std::string> newTexts;

    LONG Action() const { return flags & kActionMask; }
};

HRESULT CKVBRegexpModifier::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Regular Expression Modifier", "RegexpModifier",
                                    KVBCategoryModifiers, 1, 0);
}

CKVBRegexpModifier::Settings CKVBRegexpModifier::ReadSettings() {
    Settings settings;
    IKVBComponent* descriptor = Descriptor();
    vlm::Bstr expression;
    if (descriptor) {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        settings.advanced = Number(properties.Get(), "AdvancedFlags");
        settings.method = Number(properties.Get(), "Method");
        descriptor->get_Flags(&settings.flags);
        descriptor->get_String(expression.ReleaseAndGetAddressOf());
    }
    settings.expression = Expanded(expression.Get());
    // The lines are views into this string, so it has to outlive the loop.
    const std::string endText = KVBAnsiText(endText_.Get());
    // Splitting comes before expanding, so a line break inside a variable's value cannot start a
    // new line and shift the texts of later groups.
    for (const std::string_view line : NewTextLines(endText)) {
        CKVBTextBuffer<4096> expanded;
        KVBExpandVariablesN(line.data(), static_cast<int>(line.size()), variables_, expanded);
        settings.newTexts.emplace_back(expanded.Data(), static_cast<std::size_t>(expanded.Length()));
    }
    return settings;
}

// Returns true with the whole new text in out, or false with out empty. The passes append to out,
// so it must come in empty for the result to stand alone.
bool CKVBRegexpModifier::ModifyText(std::string_view text, std::string& out) {
    const Settings settings = ReadSettings();
    if (Debugger())
        TraceHead(settings, text);
    const CKVBSearchPattern pattern(vlm::AdvancedSearchWord(settings.advanced), true);

    // A data object's empty window may come without bytes behind it.
    const char* const begin = text.empty() ? "" : text.data();
    const char* const end = begin + text.size();
    const char* position = begin;
    bool changed = false;
    bool tooLarge = false;
    vlm::RegexpError error;
    const bool ran = vlm::CatchRegexpErrors(
        [&] {
            // Compiling happens inside the guarded function too, so a bad pattern and an abandoned
            // match end in the same error branch.
            const vlm::CompiledExpression expression = pattern.CompileExpression(settings.expression);
            if (!expression.Empty()) {
                try {
                    // The ASCII test is made once for the whole text, which is enough because each
                    // pass looks at a tail of that text.
                    changed = RunPasses(settings, expression, pattern.MatchOptions(), position, end,
                                        vlm::IsAsciiText(text), resultLimit_, out);
                    // RunPasses stops with position behind the last edit; without this the rest of
                    // the input would be lost.
                    if (changed)
                        AppendWithin(out, Span(position, end), resultLimit_);
                } catch (const ResultTooLarge&) {
                    // Caught here, inside the guarded function, so that the size limit is reported
                    // separately from expression errors.
                    tooLarge = true;
                }
            }
        },
        error);
    if (tooLarge) {
        // Swapping with an empty string lets go of the large buffer, which clear() may keep.
        std::string().swap(out);
        regexpLimitLog_.ReportResultLimit(Debugger(), Descriptor(), resultLimit_);
        vlm::CountComponentFailure();
        return false;
    }
    if (!ran) {
        WriteDebugLine(error.title ? error.title : vlm::kRegexpPatternError, error.message.c_str(), nullptr);
        error.expression = settings.expression;
        ReportRegexpLimit(error);
        // A later pass may have failed after earlier ones wrote to out; the partial result is
        // thrown away below.
        changed = false;
    }
    if (!changed) {
        out.clear();
        return false;
    }
    return true;
}

// Handles one match per pass and returns whether any match was handled, which can be true even if
// no byte differs. The caller reads position afterwards to add the tail. Inserting "!" before the
// group of ($) in "abc" with all matches on: the first pass writes "abc!" and moves position to 3;
// the second finds the same empty match at the end and returns true.
bool CKVBRegexpModifier::RunPasses(const Settings& settings, const vlm::CompiledExpression& expression,
                                   KVBMatchOptions matchOptions, const char*& position, const char* end,
                                   bool asciiText, std::size_t limit, std::string& out) {
    const auto append = [&](std::string_view bytes) { AppendWithin(out, bytes, limit); };
    const LONG action = settings.Action();
    const std::size_t groups = expression.MarkCount();
    bool changed = false;
    boost::cmatch match;
    // Both modes start at the current position, so in whole-match mode a further pass must match
    // all that is left.
    const auto find = [&](const char* from, KVBMatchOptions options) {
        return settings.method == kWholeMatchMethod
                   ? expression.Match(from, end, match, options, asciiText)
                   : expression.Search(from, end, match, options, from, asciiText);
    };
    // Where the previous pass matched an empty text: the same empty match is not handled again there.
    const char* emptyMatchAt = nullptr;
    for (;;) {
        bool hit = find(position, matchOptions);
        if (hit && match[0].first == emptyMatchAt && match[0].second == emptyMatchAt) {
            // As Perl and Python do: a longer match from there, else the search goes on a character later.
            hit = find(emptyMatchAt, matchOptions | boost::match_not_null | boost::match_continuous);
            if (!hit) {
                if (emptyMatchAt == end)
                    return changed;
                const char* const next = emptyMatchAt + vlm::Utf8CharLength(emptyMatchAt, end);
                append(Span(position, next));
                position = next;
                // The position has moved past that place, so an empty match found from here on is
                // a new one.
                emptyMatchAt = nullptr;
                continue;
            }
        }
        // An expression without capture groups changes nothing, as only groups are edited, and
        // neither do the action values 4 to 15.
        if (!hit || groups == 0 || action > kInsertAfter)
            return changed;
        // Deleting needs no text and takes all groups; the other actions stop at the last new
        // text. With three groups and two lines, group 3 stays as it is.
        const std::size_t worked = action == kDelete ? groups : std::min(groups, settings.newTexts.size());
        const char* const passStart = position;
        for (std::size_t k = 1; k <= worked; ++k) {
            const boost::csub_match& group = match[static_cast<int>(k)];
            // Skips a group that took no part or begins in text already passed. In ((a)b) on "ab",
            // group 1 moves position to 2, so group 2, which begins at 0, is left out.
            if (!group.matched || group.first < position)
                continue;
            const char* const first = group.first;
            const char* const last = group.second;
            switch (action) {
            // Only the text before the group is copied; the group itself is dropped by moving
            // position to its end.
            case kDelete:
                append(Span(position, first));
                break;
            case kInsertBefore:
                append(Span(position, first));
                append(settings.newTexts[k - 1]);
                append(Span(first, last));
                break;
            // Replacing the group of (b) in "abc" by X writes "a" and "X" and moves position to 2;
            // the tail then gives "aXc".
            case kReplace:
                append(Span(position, first));
                append(settings.newTexts[k - 1]);
                break;
            case kInsertAfter:
                append(Span(position, last));
                append(settings.newTexts[k - 1]);
                break;
            }
            // The next search starts behind the last edited group and not behind the whole match:
            // after (a)b it starts at the b.
            position = last;
        }
        changed = true;
        if (!(settings.flags & kProcessAll))
            return changed;
        // Remembered for the next pass, which would otherwise edit the same empty place again when
        // position has just arrived there.
        emptyMatchAt = match[0].first == match[0].second ? match[0].first : nullptr;
        // The same match would be found again: move on by one character, and stop at the end.
        if (position == passStart) {
            if (position == end)
                return changed;
            const char* const next = position + vlm::Utf8CharLength(position, end);
            // The skipped character must be copied, or it would be missing from the result.
            append(Span(position, next));
            position = next;
        }
    }
}

void CKVBRegexpModifier::TraceHead(const Settings& settings, std::string_view text) {
    IKVBComponent* descriptor = Descriptor();
    WriteDebugLine("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle).c_str(),
                   nullptr);
    WriteDebugLine("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName).c_str(),
                   nullptr);
    WriteDebugLine("Regular Expression", settings.expression.c_str(), nullptr);
    const std::string flagNames = vlm::AdvancedFlagNames(settings.advanced);
    if (!flagNames.empty())
        WriteDebugLine("Regular Expression Flags", flagNames.c_str(), nullptr);
    WriteDebugLine("Method", settings.method == kWholeMatchMethod ? "RegMatch" : "RegSearch", nullptr);
    // The test also keeps the index within the four names, since the action can be as high as 15.
    if (settings.Action() <= kInsertAfter)
        WriteDebugLine("Text Action", kActionNames[settings.Action()], nullptr);
    if (settings.flags != 0)
        WriteDebugLine("Flags", (settings.flags & kProcessAll) ? "ProcessAll " : "", nullptr);
    // The text is a view that need not end in a zero byte, so a terminated copy is passed.
    KVBWriteDebugLogLines(Debugger(), "Source", std::string(text).c_str(), nullptr);
}
