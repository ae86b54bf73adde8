/*
 * Finds the next qualifying line of a source and hands out the wanted part of it. Each search
 * reads the settings afresh, expands placeholders, builds the patterns, and looks through the
 * range from the current position. A hit writes the item and, if one is named, the number
 * variable, then moves number and position on; a miss changes neither and returns false.
 */
#include "iterators/LineIterator.h"

#include "framework/search/BlockPattern.h"
#include "parsers/LineSearch.h"

#include <algorithm>

namespace {

// These two are named because TraceHead tests them directly as well as passing them on in kBits.
constexpr LONG kIgnoreEmpty = 0x100;
constexpr LONG kFullLine = 0x200;
// Each end bit is the matching start bit shifted left by 16, for example 0x40 and 0x400000 for the
// expression. The last two apply to the whole line and have no end counterpart.
constexpr vlm::LineFlagBits kBits{.startMatchCase = 0x10,
                                  .startRegexp = 0x40,
                                  .startInclude = 0x80,
                                  .removeLeading = 0x20,
                                  .endMatchCase = 0x100000,
                                  .endRegexp = 0x400000,
                                  .endInclude = 0x800000,
                                  .removeTrailing = 0x200000,
                                  .ignoreEmpty = kIgnoreEmpty,
                                  .fullLine = kFullLine};

// "RegExp" and the pattern's option names, or the plain comparison's; then the include and blank bits.
std::string ConditionFlags(bool regexp, bool matchCase, bool include, bool remove,
                           const CKVBSearchPattern& pattern) {
    // With an expression, matchCase is not looked at, since the pattern's own options are named
    // instead. A plain comparison without case but with the include bit gives "NoCase IncludeText
    // "; each name brings its own trailing blank.
    std::string names = regexp ? "RegExp" + vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(),
                                                                 pattern.SyntaxOptions())
                               : (matchCase ? "MatchCase " : "NoCase ");
    if (include)
        names += "IncludeText ";
    if (remove)
        names += "RemoveSpaces ";
    return names;
}

} // namespace

HRESULT CKVBLineIterator::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Line Iterator", "LineIterator", KVBCategoryIterators, 1, 0);
}

// Runs one search and returns whether an item was found. The layer's item number and position
// change only on success.
bool CKVBLineIterator::Find(const char* begin, const char* end) {
    // A null or reversed range ends the search here; an empty one, where begin equals end, goes on
    // to the search.
    if (!begin || end < begin)
        return false;
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return false;
    LONG flags = 0;
    descriptor->get_Flags(&flags);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    // Both texts are expanded on every search, so a placeholder value that changed since the last
    // item counts from the next one on.
    const vlm::LineConditions conditions = vlm::LineConditionsOf(
        flags, kBits,
        KVBExpandMapVariables(KVBDescriptorText(descriptor, &IKVBComponent::get_String).c_str(),
                              Placeholders()),
        KVBExpandMapVariables(KVBAnsiText(stringEnd_.Get()).c_str(), Placeholders()));
    CKVBBlockPattern patterns(properties.Get(), conditions.startRegexp, conditions.endRegexp, true);
    // Taken before NextItemNumber, so the trace and the number variable show the number of the
    // item now being looked for.
    const std::string number = std::to_string(ItemNumber());
    if (Debugger()) {
        if (ItemNumber() == 1)
            TraceHead(flags, conditions, patterns, std::string(begin, end));
        Trace("Iteration", number);
    }
    // A line that begins before the end bound is read whole, up to its LF or the data's NUL or end.
    const char* last = end;
    // With "ab\ncd" in the range and "ef\ngh" behind it, last moves behind "ef\n" and the text
    // searched is "ab\ncdef\n". A range that ends in LF is already whole, and the test for an
    // empty range keeps end[-1] from reading before begin.
    if (end > begin && end[-1] != '\n') {
        const char* limit = ReadLimit(end);
        last = std::find_if(end, limit, [](char c) { return c == '\n' || c == '\0'; });
        // The LF belongs to the line and is taken in; a NUL or the limit itself is left out.
        if (last < limit && *last == '\n')
            ++last;
    }
    // The view points into the source without copying it. Expression errors come back through the
    // callback and go to the trace first, then to ReportRegexpLimit.
    const std::optional<vlm::FoundLine> found =
        vlm::FindLinePart(std::string_view(begin, static_cast<std::size_t>(last - begin)), conditions,
                          patterns, [this](const vlm::RegexpError& error) {
                              Trace(error.title, error.message);
                              ReportRegexpLimit(error);
                          });
    if (found) {
        PutItem(found->part);
        Trace("Setup variable", KVBAnsiText(name_.Get()));
        Trace("Variable data", found->part);
        if (HasNumberVariable()) {
            PutNumber(number);
            Trace("Setup variable", KVBAnsiText(number_.Get()));
            Trace("Variable data", number);
        }
        NextItemNumber();
        // Moves the position past the line just used; without this the next search would find the
        // same line again.
        Advance(found->consumed);
    }
    Trace("Status", found ? "Succeeded" : "Failed");
    return found.has_value();
}

// Writes the settings as the search will use them, with placeholders already expanded. A mode
// other than 0, 1 or 2 gets no condition line, but its flags line is still written.
void CKVBLineIterator::TraceHead(LONG flags, const vlm::LineConditions& conditions,
                                 CKVBBlockPattern& patterns, const std::string& range) {
    IKVBComponent* descriptor = Descriptor();
    Trace("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
    Trace("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
    Trace("Action", "Iterate Strings");
    if (conditions.startMode == 0) {
        Trace("Start after", "Begin of line");
    } else if (conditions.startMode == 1 || conditions.startMode == 2) {
        Trace("Start after", conditions.startMode == 1 ? "Defined text" : "Defined text at begin of line");
        Trace("Defined text", conditions.startText);
    }
    Trace("Start flags", ConditionFlags(conditions.startRegexp, conditions.startMatchCase,
                                        conditions.startInclude, conditions.removeLeading, patterns.Start()));
    if (conditions.endMode == 0) {
        Trace("Continue until", "End of line");
    } else if (conditions.endMode == 1 || conditions.endMode == 2) {
        Trace("Continue until", conditions.endMode == 1 ? "Defined text" : "Defined text at end of line");
        Trace("Defined text", conditions.endText);
    }
    Trace("End flags", ConditionFlags(conditions.endRegexp, conditions.endMatchCase, conditions.endInclude,
                                      conditions.removeTrailing, patterns.End()));
    std::string names;
    if (flags & kIgnoreEmpty)
        names += "IgnoreEmptyString ";
    if (flags & kFullLine)
        names += "ReturnFullString ";
    Trace("Global flags", names);
    // This is the range as Find received it, without the rest of the last line that Find may read
    // beyond its end.
    TraceLines("Source", range);
}
