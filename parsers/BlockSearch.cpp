/*
 * Turns the Block Parser's Flags word into the rules of the shared line-wise search and runs it.
 * RulesOf splits the word into modes, block options and two sets of marker bits, and MarkerRulesOf
 * translates either set, since both use the same positions once the end marker's half is shifted
 * down.
 */
#include "parsers/BlockSearch.h"

namespace {

// bits: the marker's comparison bits, in the start marker's positions.
vlm::MarkerRules MarkerRulesOf(LONG bits) {
    // The tests exclude one another, so one bit decides: 0xC0 gives WholeText and LineStart is
    // ignored. With none of the four set, rules.test keeps its default.
    vlm::MarkerRules rules;
    if (bits & KVBBlockRegExp)
        rules.test = vlm::MarkerTest::RegExp;
    else if (bits & KVBBlockWildcards)
        rules.test = vlm::MarkerTest::Wildcards;
    else if (bits & KVBBlockWholeText)
        rules.test = vlm::MarkerTest::WholeText;
    else if (bits & KVBBlockLineStart)
        rules.test = vlm::MarkerTest::LineStart;
    rules.matchCase = bits & KVBBlockMatchCase;
    rules.includeText = bits & KVBBlockIncludeText;
    return rules;
}

vlm::LineBlockRules RulesOf(LONG flags) {
    vlm::LineBlockRules rules;
    rules.startAfterMarker = KVBBlockStartMode(flags) == KVBBlockStartDefined;
    switch (KVBBlockEndMode(flags)) {
    case KVBBlockEndDefined:
        rules.end = vlm::BlockEnd::Marker;
        break;
    case KVBBlockEndDefinedOrEnd:
        rules.end = vlm::BlockEnd::MarkerOrDataEnd;
        break;
    // Mode 0 and unknown modes alike run to the end of the data.
    default:
        rules.end = vlm::BlockEnd::DataEnd;
        break;
    }
    rules.startMarker = MarkerRulesOf(flags & 0xFFFF);
    rules.endMarker = MarkerRulesOf(flags >> KVBBlockEndShift);
    rules.removeEmptyLines = flags & KVBBlockRemoveEmptyLines;
    rules.ignoreEmptyBlocks = flags & KVBBlockIgnoreEmptyBlocks;
    return rules;
}

} // namespace

std::optional<std::string> vlm::FindBlock(std::string_view text, LONG flags, std::string_view startText,
                                          std::string_view endText, CKVBBlockPattern& patterns,
                                          const RegexpErrorSink& errors) {
    return FindLineBlock(text, startText, endText, RulesOf(flags), patterns, errors).text;
}
