#include "iterators/BlockModifier.h"

#include "framework/layers/DescriptorText.h"
#include "framework/search/LineBlockSearch.h"
#include "iterators/BlockMarkerFlags.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using namespace vlm::block_flags;

constexpr LONG kStartAtCurrent = 0;
constexpr LONG kBlockStartAfterMarker = 1;
constexpr LONG kDelete = 0;
constexpr LONG kInsertBefore = 1;
constexpr LONG kReplace = 2;
constexpr LONG kInsertAfter = 3;
constexpr LONG kEndOfText = 0;
constexpr LONG kBlockEndAtMarker = 1;
constexpr LONG kEndAtMarkerOrText = 2;

LONG Action(LONG flags) {
    return (flags >> kActionShift) & kModeMask;
}

std::string BlockMarkerFlagNames(long bits, const CKVBSearchPattern& pattern) {
    std::string names;
    if (bits & kMatchCase)
        names += "MatchCase ";
    if (bits & kLineStart)
        names += "Line Start Only";
    if (bits & kWholeText)
        names += "WholeText ";
    if (bits & kIncludeText)
        names += "IncludeText ";
    if (bits & kRegExp)
        names += "UseRegExp " +
                 vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(), pattern.SyntaxOptions());
    return names;
}

// The modifier places its blocks itself: of the rules only the markers, their comparison and the
// modifier's own treatment of blank lines count.
vlm::LineBlockRules MarkerSearchRulesOf(LONG flags) {
    vlm::LineBlockRules rules;
    rules.startMarker = MarkerRulesOf(StartBits(flags));
    rules.endMarker = MarkerRulesOf(EndBits(flags));
    rules.markerMayRunPastData = true;
    rules.reportEveryFailedCompile = true;
    rules.blankLastLineIsNoLine = true;
    rules.blankContainsLineNeverMatches = true;
    rules.blankExpressionLineTakesRest = true;
    return rules;
}

// Where a block lies: its bytes and the line its end marker was found on (-1 when none ended it).
struct BlockSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    long endIndex = -1;
};

// The block's first line and byte, looked for from line nextIndex on; none when the start marker is
// missing or the start mode is unknown. A block at the current position starts at cur.
std::optional<std::pair<long, std::size_t>> FindBlockStart(vlm::LineMarkerSearch& search, LONG flags,
                                                           long nextIndex, std::size_t cur) {
    if (StartMode(flags) == kStartAtCurrent)
        return std::pair{nextIndex, cur};
    if (StartMode(flags) != kBlockStartAfterMarker)
        return std::nullopt;
    const long a = search.FindStart(static_cast<std::size_t>(nextIndex));
    if (a < 0)
        return std::nullopt;
    const long s = (StartBits(flags) & kIncludeText) ? a : a + static_cast<long>(search.StartMarkerLines());
    return std::pair{s, search.LineOffset(s)};
}

// The end of the block whose first line is s, the end marker looked for from the line after it; none
// when a required end marker is missing or the end mode is unknown.
std::optional<BlockSpan> FindBlockEnd(vlm::LineMarkerSearch& search, LONG flags, long s,
                                      std::size_t textSize) {
    const LONG endMode = EndMode(flags);
    if (endMode == kEndOfText)
        return BlockSpan{0, textSize, -1};
    if (endMode != kBlockEndAtMarker && endMode != kEndAtMarkerOrText)
        return std::nullopt;
    long e = search.FindEnd(static_cast<std::size_t>(s + 1));
    if (e < 0)
        return endMode == kBlockEndAtMarker ? std::nullopt : std::optional(BlockSpan{0, textSize, -1});
    if (EndBits(flags) & kIncludeText)
        e += static_cast<long>(search.EndMarkerLines());
    return BlockSpan{0, search.LineOffset(e), e};
}

// The next block from line nextIndex on. A block never starts before what is written already (cur),
// nor ends before it starts.
std::optional<BlockSpan> NextBlock(vlm::LineMarkerSearch& search, LONG flags, long nextIndex, std::size_t cur,
                                   std::size_t textSize) {
    const auto start = FindBlockStart(search, flags, nextIndex, cur);
    if (!start)
        return std::nullopt;
    std::optional<BlockSpan> block = FindBlockEnd(search, flags, start->first, textSize);
    if (!block)
        return std::nullopt;
    block->start = std::max(start->second, cur);
    block->end = std::max(block->end, block->start);
    return block;
}

// Copies the text from cur up to where the action writes, then the new text unless it deletes; returns
// where copying goes on.
std::size_t WriteAction(std::string_view text, LONG action, const std::string& newText,
                        const BlockSpan& block, std::size_t cur, std::string& out) {
    out.append(text.substr(cur, (action == kInsertAfter ? block.end : block.start) - cur));
    if (action != kDelete)
        out += newText;
    return action == kInsertBefore ? block.start : block.end;
}

// The text with the action done on its first block, or with ProcessAll on every block an end marker
// ended and the one after; false (out empty) when no block was handled.
bool ModifyBlocks(std::string_view text, LONG flags, const std::string& newText,
                  vlm::LineMarkerSearch& search, std::string& out) {
    std::size_t cur = 0;
    bool changed = false;
    long nextIndex = 0;
    for (;;) {
        const std::optional<BlockSpan> block = NextBlock(search, flags, nextIndex, cur, text.size());
        if (!block || Action(flags) > kInsertAfter)
            break;
        cur = WriteAction(text, Action(flags), newText, *block, cur, out);
        changed = true;
        if (!(flags & kProcessAll) || block->endIndex < 0 || cur >= text.size())
            break;
        nextIndex = block->endIndex;
    }
    if (!changed) {
        out.clear();
        return false;
    }
    out.append(text.substr(cur));
    return true;
}

} // namespace

// The settings of one call, placeholders expanded.
struct CKVBBlockModifier::Settings {
    LONG flags = 0;
    std::string startText;
    std::string endText;
    std::string newText;
};

HRESULT CKVBBlockModifier::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Block Modifier", "BlockModifier", KVBCategoryModifiers, 1,
                                    0);
}

bool CKVBBlockModifier::ModifyText(std::string_view text, std::string& out) {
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
    CKVBBlockPattern pattern(properties.Get(), StartBits(flags) & kRegExp, EndBits(flags) & kRegExp, true);
    settings.startText = Expanded(startText_.Get());
    settings.endText = Expanded(endText_.Get());
    settings.newText = Expanded(newText.Get());
    if (Debugger())
        TraceHead(settings, pattern, text);

    // An empty text (a header the message lacks, an empty variable) has no lines: only a block from the
    // beginning to the end of the text, which takes the new text, is found in it.
    vlm::LineMarkerSearch search(text, settings.startText, settings.endText, MarkerSearchRulesOf(flags),
                                 pattern, [this](const vlm::RegexpError& error) {
                                     WriteDebugLine(error.title, error.message.c_str(), nullptr);
                                     ReportRegexpLimit(error);
                                 });
    return ModifyBlocks(text, flags, settings.newText, search, out);
}

void CKVBBlockModifier::TraceHead(const Settings& settings, CKVBBlockPattern& pattern,
                                  std::string_view text) {
    IKVBComponent* descriptor = Descriptor();
    const LONG flags = settings.flags;
    WriteDebugLine("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle).c_str(),
                   nullptr);
    WriteDebugLine("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName).c_str(),
                   nullptr);
    TraceStart(settings, pattern);
    TraceEnd(settings, pattern);
    static constexpr const char* kActions[] = {"Delete Block", "Insert Text Before Block", "Replace Block",
                                               "Insert Text After Block"};
    if (Action(flags) <= kInsertAfter) {
        WriteDebugLine("New Block Action", kActions[Action(flags)], nullptr);
        if (Action(flags) != kDelete)
            KVBWriteDebugLogLines(Debugger(), "New Text", settings.newText.c_str(), nullptr);
    }
    if (flags & kTopBits)
        WriteDebugLine("Flags", (flags & kProcessAll) ? "ProcessAll " : "", nullptr);
    KVBWriteDebugLogLines(Debugger(), "Source", std::string(text).c_str(), nullptr);
}

void CKVBBlockModifier::TraceStart(const Settings& settings, CKVBBlockPattern& pattern) {
    const LONG flags = settings.flags;
    if (StartMode(flags) == kStartAtCurrent) {
        WriteDebugLine("Block Start", "Begin of Source", nullptr);
    } else if (StartMode(flags) == kBlockStartAfterMarker) {
        WriteDebugLine("Block Start", "After Defined Text", nullptr);
        if (StartBits(flags) & kMarkerBits)
            WriteDebugLine("Start Flags", BlockMarkerFlagNames(StartBits(flags), pattern.Start()).c_str(),
                           nullptr);
        KVBWriteDebugLogLines(Debugger(), "Start Text", settings.startText.c_str(), nullptr);
    }
}

void CKVBBlockModifier::TraceEnd(const Settings& settings, CKVBBlockPattern& pattern) {
    const LONG endMode = EndMode(settings.flags);
    if (endMode == kEndOfText) {
        WriteDebugLine("Block Continue Until", "End of Source", nullptr);
    } else if (endMode == kBlockEndAtMarker || endMode == kEndAtMarkerOrText) {
        WriteDebugLine("Block Continue Until",
                       endMode == kBlockEndAtMarker ? "Defined Text" : "Defined Text or End of Source",
                       nullptr);
        if (EndBits(settings.flags) & kMarkerBits)
            WriteDebugLine("End Flags", BlockMarkerFlagNames(EndBits(settings.flags), pattern.End()).c_str(),
                           nullptr);
        KVBWriteDebugLogLines(Debugger(), "End Text", settings.endText.c_str(), nullptr);
    }
}
