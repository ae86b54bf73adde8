#include "iterators/LineModifier.h"

#include "framework/layers/DescriptorText.h"
#include "framework/search/BlockPattern.h"
#include "framework/text/TextBuffer.h"
#include "iterators/LineModifierConfig.h"
#include "iterators/ModifierSheetConfigure.h"
#include "parsers/LineSearch.h"

#include <algorithm>
#include <optional>

namespace {

constexpr LONG kModeMask = 0xF;
constexpr LONG kLineStart = 0;
constexpr LONG kAnywhere = 1;
constexpr LONG kOpensLine = 2;
constexpr LONG kMatchCase = 0x10;
constexpr LONG kRegExp = 0x20;
constexpr LONG kIncludeText = 0x40;
constexpr LONG kRemoveSpaces = 0x80;
constexpr LONG kMarkerBits = 0xFF0;
constexpr int kActionShift = 12;
constexpr LONG kDelete = 0;
constexpr LONG kInsertBefore = 1;
constexpr LONG kReplace = 2;
constexpr LONG kInsertAfter = 3;
constexpr int kEndShift = 16;
constexpr LONG kLineEnd = 0;
constexpr LONG kClosesLine = 2;
constexpr LONG kClosesLineOrEnd = 3;
constexpr LONG kLineIgnoreEmpty = 0x10000000;
constexpr LONG kProcessAll = 0x20000000;
constexpr LONG kTopBits = static_cast<LONG>(0xF0000000);

LONG StartMode(LONG flags) {
    return flags & kModeMask;
}
LONG Action(LONG flags) {
    return (flags >> kActionShift) & kModeMask;
}
LONG EndMode(LONG flags) {
    return (flags >> kEndShift) & kModeMask;
}
LONG EndBits(LONG flags) {
    return static_cast<LONG>((static_cast<ULONG>(flags) >> kEndShift) & 0xFFF);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\0';
}

bool SameBytes(std::string_view a, std::string_view b, bool matchCase) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [matchCase](char x, char y) {
        return matchCase ? x == y : vlm::AsciiToLower(x) == vlm::AsciiToLower(y);
    });
}

// Offset of part within segment from `from` on, or nothing.
std::optional<std::size_t> Find(std::string_view segment, std::size_t from, std::string_view part,
                                bool matchCase) {
    if (from > segment.size() || segment.size() - from < part.size())
        return std::nullopt;
    const std::string_view rest = segment.substr(from);
    const auto at =
        std::search(rest.begin(), rest.end(), part.begin(), part.end(), [matchCase](char x, char y) {
            return matchCase ? x == y : vlm::AsciiToLower(x) == vlm::AsciiToLower(y);
        });
    if (at == rest.end() && !part.empty())
        return std::nullopt;
    return from + static_cast<std::size_t>(at - rest.begin());
}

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

std::vector<ContentLine> ContentLines(std::string_view text) {
    std::vector<ContentLine> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view line = text.substr(start, end - start);
        const std::size_t length = static_cast<std::size_t>(
            std::count_if(line.begin(), line.end(), [](char c) { return c != '\r' && c != '\n'; }));
        if (length > 0 || lf != std::string_view::npos)
            lines.push_back({start, length});
        start = end;
    }
    return lines;
}

} // namespace

struct CKVBLineModifier::Settings {
    LONG flags = 0;
    std::string startText;
    std::string endText;
    std::string newText;
};

HRESULT CKVBLineModifier::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Line Modifier", "LineModifier", KVBCategoryModifiers, 1, 0);
}

bool CKVBLineModifier::ModifyText(std::string_view text, std::string& out) {
    IKVBComponent* descriptor = Descriptor();
    Settings settings;
    ComPtr<IKVBPropertyArray> properties;
    vlm::Bstr newText;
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
    if (startMode == kAnywhere || startMode == kOpensLine)
        settings.startText = Expanded(startText_.Get());
    if (endMode >= kAnywhere && endMode <= kClosesLineOrEnd)
        settings.endText = Expanded(endText_.Get());
    if (action >= kInsertBefore && action <= kInsertAfter)
        settings.newText = Expanded(newText.Get());
    if (Debugger())
        TraceHead(settings, pattern, text);

    const auto reporter = [this](const std::string& expression) -> vlm::RegexpErrorSink {
        return [this, &expression](const vlm::RegexpError& raised) {
            vlm::RegexpError error = raised;
            WriteDebugLine(error.title ? error.title : vlm::kRegexpPatternError, error.message.c_str(),
                           nullptr);
            error.expression = expression;
            ReportRegexpLimit(error);
        };
    };
    // Each expression is compiled once for the whole text, when it is first run.
    vlm::LineExpression startExpression(pattern.Start(), settings.startText);
    vlm::LineExpression endExpression(pattern.End(), settings.endText);
    const vlm::RegexpErrorSink startErrors = reporter(settings.startText);
    const vlm::RegexpErrorSink endErrors = reporter(settings.endText);
    const std::string_view startText = settings.startText;
    const std::string_view endText = settings.endText;
    std::size_t copied = 0;
    bool changed = false;
    for (const ContentLine& line : ContentLines(text)) {
        const std::size_t lineEnd = line.start + line.length;
        std::size_t seg = line.start;
        while (seg < lineEnd) {
            const std::string_view segment = text.substr(seg, lineEnd - seg);
            const std::size_t rem = segment.size();
            std::size_t s = 0;
            std::size_t a = 0;
            if (startMode == kLineStart) {
            } else if ((startMode == kAnywhere || startMode == kOpensLine) && (flags & kRegExp)) {
                const std::optional<vlm::LinePartBounds> match = startExpression.Run(segment, 0, startErrors);
                if (!match)
                    break;
                a = match->end;
                s = (flags & kIncludeText) ? match->begin : a;
            } else if (startMode == kAnywhere) {
                const std::optional<std::size_t> p = Find(segment, 0, startText, flags & kMatchCase);
                if (!p)
                    break;
                a = *p + startText.size();
                s = (flags & kIncludeText) ? *p : a;
            } else if (startMode == kOpensLine) {
                if (rem < startText.size() ||
                    !SameBytes(segment.substr(0, startText.size()), startText, flags & kMatchCase))
                    break;
                a = startText.size();
                s = (flags & kIncludeText) ? 0 : a;
            } else {
                break;
            }

            std::optional<std::size_t> e;
            if (endMode == kLineEnd) {
                e = rem;
            } else if (endMode >= kAnywhere && endMode <= kClosesLineOrEnd && (endBits & kRegExp)) {
                if (const std::optional<vlm::LinePartBounds> match = endExpression.Run(segment, a, endErrors))
                    e = (endBits & kIncludeText) ? match->end : match->begin;
            } else if (endMode == kAnywhere) {
                if (const std::optional<std::size_t> p = Find(segment, a, endText, endBits & kMatchCase))
                    e = *p + ((endBits & kIncludeText) ? endText.size() : 0);
            } else if (endMode == kClosesLine || endMode == kClosesLineOrEnd) {
                if (rem > endText.size() &&
                    SameBytes(segment.substr(rem - endText.size()), endText, endBits & kMatchCase))
                    e = (endBits & kIncludeText) ? rem : rem - endText.size();
            }
            if (!e && endMode == kClosesLineOrEnd)
                e = rem;
            if (!e)
                break;
            std::size_t end = std::max(*e, s);
            if (flags & kRemoveSpaces)
                while (s < end && IsBlank(segment[s]))
                    ++s;
            if (endBits & kRemoveSpaces)
                while (end > s && IsBlank(segment[end - 1]))
                    --end;
            if (s == end && (flags & kLineIgnoreEmpty))
                break;
            if (action > kInsertAfter)
                break;
            const std::size_t stringStart = seg + s;
            const std::size_t stringEnd = seg + end;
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
        if (changed && !(flags & kProcessAll))
            break;
    }
    if (!changed) {
        out.clear();
        return false;
    }
    out.append(text.substr(copied));
    return true;
}

void CKVBLineModifier::TraceHead(const Settings& settings, CKVBBlockPattern& pattern, std::string_view text) {
    IKVBComponent* descriptor = Descriptor();
    const LONG flags = settings.flags;
    WriteDebugLine("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle).c_str(),
                   nullptr);
    WriteDebugLine("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName).c_str(),
                   nullptr);
    static constexpr const char* kStarts[] = {"Begin of Line", "Defined Text",
                                              "Defined Text at Begin of Line"};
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
    KVBWriteDebugLogLines(Debugger(), "Source", std::string(text).c_str(), nullptr);
}

HRESULT CKVBLineModifier::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Modifier", IKVBModifier::iid}, [&] {
        return KVBConfigureModifierSheet<CKVBLineModifierConfig>(
            this, Descriptor(), {"Line Modifier", false, false}, context, flags);
    });
}
