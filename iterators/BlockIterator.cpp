#include "iterators/BlockIterator.h"

#include "framework/layers/DescriptorText.h"
#include "framework/search/BlockPattern.h"
#include "iterators/BlockLines.h"

namespace {

constexpr LONG kStartAfterMarker = 1;
constexpr LONG kEndAtMarker = 1;
constexpr LONG kEndAtMarkerOrData = 2;
constexpr LONG kRemoveEmptyLines = 0x200;
constexpr LONG kIgnoreEmptyBlocks = 0x800;
constexpr LONG kEndShift = 16;

LONG StartMode(LONG flags) {
    return flags & 0xF;
}
LONG EndMode(LONG flags) {
    return (flags >> kEndShift) & 0xF;
}
long StartBits(LONG flags) {
    return flags & 0xFFFF;
}
long EndBits(LONG flags) {
    return static_cast<long>(static_cast<unsigned long>(static_cast<ULONG>(flags)) >> kEndShift);
}

// The names of a marker's comparison bits as the trace gives them.
std::string MarkerFlagNames(long bits, const CKVBSearchPattern& pattern) {
    if (bits & KVBMarkerRegExp)
        return "RegExp" +
               vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(), pattern.SyntaxOptions());
    std::string names = (bits & KVBMarkerMatchCase) ? "MatchCase " : "NoCase ";
    if (bits & KVBMarkerWholeText)
        names += "WholeText ";
    if (bits & KVBMarkerLineStart)
        names += "LineStart ";
    if (bits & KVBMarkerIncludeText)
        names += "IncludeText ";
    return names;
}

} // namespace

struct CKVBBlockIterator::Markers {
    std::string startText;
    std::string endText;
};

HRESULT CKVBBlockIterator::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Block Iterator", "BlockIterator", KVBCategoryIterators, 1,
                                    0);
}

bool CKVBBlockIterator::Find(const char* begin, const char* end) {
    if (end < begin)
        return false;
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return false;
    LONG flags = 0;
    descriptor->get_Flags(&flags);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    Markers markers;
    markers.startText = KVBExpandMapVariables(
        KVBDescriptorText(descriptor, &IKVBComponent::get_String).c_str(), Placeholders());
    markers.endText = KVBExpandMapVariables(KVBAnsiText(stringEnd_.Get()).c_str(), Placeholders());
    CKVBBlockPattern pattern(properties.Get(), flags & KVBMarkerRegExp, EndBits(flags) & KVBMarkerRegExp,
                             true);
    const std::string number = std::to_string(ItemNumber());
    if (Debugger()) {
        if (ItemNumber() == 1)
            TraceHead(flags, markers, pattern, std::string(begin, end));
        Trace("Iteration", number);
    }
    const bool found = FindBlock(begin, end, flags, markers, pattern, number);
    Trace("Status", found ? "Succeeded" : "Failed");
    return found;
}

bool CKVBBlockIterator::FindBlock(const char* begin, const char* end, LONG flags, const Markers& markers,
                                  CKVBBlockPattern& pattern, const std::string& number) {
    const auto report = [this](const vlm::RegexpError& error) { Trace(error.title, error.message); };
    KVBBlockLines lines(std::string_view(begin, end - begin));
    KVBBlockLines startMarker(markers.startText);
    KVBBlockLines endMarker(markers.endText);
    const long startLines = static_cast<long>(startMarker.Count());
    const long endLines = static_cast<long>(endMarker.Count());
    const auto lastData = [&lines] { return static_cast<long>(lines.Count()) - 1; };
    // The searches over ignored empty blocks go on from the line after each one's end line.
    for (std::size_t base = 0; lines.Has(base);) {
        long first = static_cast<long>(base);
        long startLine = -1;
        if (StartMode(flags) == kStartAfterMarker) {
            startLine =
                KVBFindBlockMarker(lines, startMarker, base, StartBits(flags), pattern.Start(), report);
            if (startLine < 0)
                return false;
            first = startLine + startLines;
        }
        long last = -1;
        long endLine = -1;
        if (EndMode(flags) == kEndAtMarker || EndMode(flags) == kEndAtMarkerOrData) {
            const long n = KVBFindBlockMarker(lines, endMarker, static_cast<std::size_t>(first),
                                              EndBits(flags), pattern.End(), report);
            if (n >= 0) {
                last = n - 1;
                endLine = n + endLines - 1;
                if (!lines.Has(static_cast<std::size_t>(endLine)))
                    endLine = lastData();
            } else if (EndMode(flags) == kEndAtMarker) {
                return false;
            }
        }
        if (endLine < 0)
            last = endLine = lastData();
        if ((flags & KVBMarkerIncludeText) && startLine >= 0)
            first = startLine;
        if (EndBits(flags) & KVBMarkerIncludeText)
            last = endLine;

        std::string block;
        for (long i = first; i <= last; ++i) {
            const std::string& text = lines[static_cast<std::size_t>(i)].text;
            if (text.empty() && (flags & kRemoveEmptyLines))
                continue;
            block += text;
            block += "\r\n";
        }
        const KVBBlockLine& endOfBlock = lines[static_cast<std::size_t>(endLine)];
        Advance(endOfBlock.offset + endOfBlock.length - lines[base].offset);
        base = static_cast<std::size_t>(endLine) + 1;
        if (block.empty() && (flags & kIgnoreEmptyBlocks))
            continue;

        NextItemNumber();
        PutItem(block);
        Trace("Setup variable", KVBAnsiText(name_.Get()));
        TraceLines("Variable data", block);
        if (HasNumberVariable()) {
            PutNumber(number);
            Trace("Setup variable", KVBAnsiText(number_.Get()));
            Trace("Variable data", number);
        }
        return true;
    }
    return false;
}

void CKVBBlockIterator::TraceHead(LONG flags, const Markers& markers, CKVBBlockPattern& pattern,
                                  const std::string& range) {
    IKVBComponent* descriptor = Descriptor();
    Trace("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
    Trace("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
    Trace("Action", "Iterate Blocks");
    std::string names;
    if (flags & kRemoveEmptyLines)
        names += "RemoveEmptyLines ";
    if (flags & kIgnoreEmptyBlocks)
        names += "IgnoreEmptyBlocks ";
    Trace("Flags", names);
    if (StartMode(flags) == 0) {
        Trace("Block Start after", "Begin of data");
    } else if (StartMode(flags) == kStartAfterMarker) {
        Trace("Block Start after", "Defined text");
        TraceLines("Defined text", markers.startText);
    }
    Trace("Start block flags", MarkerFlagNames(StartBits(flags), pattern.Start()));
    if (EndMode(flags) == 0) {
        Trace("Block continue until", "End of data");
    } else if (EndMode(flags) == kEndAtMarker || EndMode(flags) == kEndAtMarkerOrData) {
        Trace("Block continue until", "Defined text");
        TraceLines(EndMode(flags) == kEndAtMarker ? "Defined text" : "Defined text or end of source",
                   markers.endText);
    }
    Trace("End block flags", MarkerFlagNames(EndBits(flags), pattern.End()));
    TraceLines("Source", range);
}
