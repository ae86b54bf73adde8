/*
 * Finds the next block of lines in a source and writes it, and if wanted its number, into the
 * iterator's variables. Find reads the descriptor's settings afresh on each call, expands the
 * placeholders in both markers and builds the pattern; FindBlock turns the Flags word into search
 * rules, runs the search, moves the position and stores the result. The position and the item
 * number live in the base class and carry the walk from one call to the next, so the outcome of a
 * Find depends on the calls before it.
 */
#include "iterators/BlockIterator.h"

#include "framework/search/BlockPattern.h"
#include "framework/search/LineBlockSearch.h"
#include "iterators/BlockMarkerFlags.h"

namespace {

using namespace vlm::block_flags;

// These are mode numbers as StartMode and EndMode return them, already shifted down, so the end
// modes compare with 1 and 2 and not with 0x10000 and 0x20000.
constexpr LONG kStartAfterMarker = 1;
constexpr LONG kEndAtMarker = 1;
constexpr LONG kEndAtMarkerOrData = 2;

// The names of a marker's comparison bits as the trace gives them.
std::string MarkerFlagNames(long bits, const CKVBSearchPattern& pattern) {
    // RegExp wins over the other tests, as in MarkerRulesOf, so the expression's own options are
    // listed in place of the remaining bits.
    if (bits & kRegExp)
        return "RegExp" +
               vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(), pattern.SyntaxOptions());
    std::string names = (bits & kMatchCase) ? "MatchCase " : "NoCase ";
    if (bits & kWholeText)
        names += "WholeText ";
    if (bits & kLineStart)
        names += "LineStart ";
    if (bits & kIncludeText)
        names += "IncludeText ";
    return names;
}

// Translates the Flags word for the line search. For example 0x20031 gives start mode 1 with
// MatchCase and LineStart (0x31), and end mode 2, so the block runs to the end marker or to the
// end of the data.
vlm::LineBlockRules RulesOf(LONG flags) {
    vlm::LineBlockRules rules;
    rules.startAfterMarker = StartMode(flags) == kStartAfterMarker;
    // An end mode other than 1 or 2 leaves rules.end at its default.
    if (EndMode(flags) == kEndAtMarker)
        rules.end = vlm::BlockEnd::Marker;
    else if (EndMode(flags) == kEndAtMarkerOrData)
        rules.end = vlm::BlockEnd::MarkerOrDataEnd;
    rules.startMarker = MarkerRulesOf(StartBits(flags));
    rules.endMarker = MarkerRulesOf(EndBits(flags));
    rules.removeEmptyLines = flags & kRemoveEmptyLines;
    rules.ignoreEmptyBlocks = flags & kIgnoreEmptyBlocks;
    // This rule and the next are fixed for the iterator and do not depend on Flags.
    rules.markerMayRunPastData = true;
    rules.reportEveryFailedCompile = true;
    return rules;
}

} // namespace

// The marker texts after placeholder expansion, made once per Find so that the search and the
// trace work on the same text.
struct CKVBBlockIterator::Markers {
    std::string startText;
    std::string endText;
};

HRESULT CKVBBlockIterator::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Block Iterator", "BlockIterator", KVBCategoryIterators, 1,
                                    0);
}

bool CKVBBlockIterator::Find(const char* begin, const char* end) {
    // Only a reversed range is refused here; an empty one (begin equal to end) still goes through
    // the search.
    if (end < begin)
        return false;
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return false;
    // Starts at 0 so that, if the call writes nothing, the modes mean the whole range from
    // beginning to end.
    LONG flags = 0;
    descriptor->get_Flags(&flags);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    Markers markers;
    markers.startText = KVBExpandMapVariables(
        KVBDescriptorText(descriptor, &IKVBComponent::get_String).c_str(), Placeholders());
    markers.endText = KVBExpandMapVariables(KVBAnsiText(stringEnd_.Get()).c_str(), Placeholders());
    CKVBBlockPattern pattern(properties.Get(), flags & kRegExp, EndBits(flags) & kRegExp, true);
    // Taken before FindBlock moves the item number on, so the trace and the number variable both
    // carry the number of the block being looked for.
    const std::string number = std::to_string(ItemNumber());
    if (Debugger()) {
        // The source is copied into a string only for this trace, which keeps an untraced search
        // free of that cost.
        if (ItemNumber() == 1)
            TraceHead(flags, markers, pattern, std::string(begin, end));
        Trace("Iteration", number);
    }
    const bool found = FindBlock(begin, end, flags, markers, pattern, number);
    Trace("Status", found ? "Succeeded" : "Failed");
    return found;
}

// Returns false, with the variables and the item number left alone, when no block is found; the
// position may have moved even so.
bool CKVBBlockIterator::FindBlock(const char* begin, const char* end, LONG flags, const Markers& markers,
                                  CKVBBlockPattern& pattern, const std::string& number) {
    const vlm::LineBlock block =
        vlm::FindLineBlock(std::string_view(begin, static_cast<std::size_t>(end - begin)), markers.startText,
                           markers.endText, RulesOf(flags), pattern, [this](const vlm::RegexpError& error) {
                               Trace(error.title, error.message);
                               ReportRegexpLimit(error);
                           });
    // The position keeps what empty blocks passed over used, also when nothing follows them.
    Advance(block.consumed);
    if (!block.text)
        return false;
    NextItemNumber();
    PutItem(*block.text);
    Trace("Setup variable", KVBAnsiText(name_.Get()));
    TraceLines("Variable data", *block.text);
    if (HasNumberVariable()) {
        PutNumber(number);
        Trace("Setup variable", KVBAnsiText(number_.Get()));
        Trace("Variable data", number);
    }
    return true;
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
    // Written whatever the start mode is, so the trace also shows bits that are set while no start
    // marker is in use.
    Trace("Start block flags", MarkerFlagNames(StartBits(flags), pattern.Start()));
    if (EndMode(flags) == 0) {
        Trace("Block continue until", "End of data");
    } else if (EndMode(flags) == kEndAtMarker || EndMode(flags) == kEndAtMarkerOrData) {
        Trace("Block continue until", "Defined text");
        // The title is what tells end mode 1 from end mode 2 here, as the line before it reads the
        // same for both.
        TraceLines(EndMode(flags) == kEndAtMarker ? "Defined text" : "Defined text or end of source",
                   markers.endText);
    }
    Trace("End block flags", MarkerFlagNames(EndBits(flags), pattern.End()));
    TraceLines("Source", range);
}
