/*
 * Writes what a block search was asked to do and what came of it into the attached debugger's log.
 * Head describes the settings, markers and source text; Error, Stored and Status add the outcome.
 * The public methods do nothing without a debugger, and the private Line and Lines count on that
 * and do not check again. An instance keeps the two pointers it was given and remembers nothing
 * about earlier lines.
 */
#include "parsers/BlockParserTrace.h"

#include "framework/host/DebugOutput.h"
#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "parsers/BlockSearch.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

namespace {

// The comparison names of one marker (its bits at the start marker's positions).
std::string MarkerFlags(LONG bits, const std::string& regexpNames) {
    // An expression is described by its option names alone, so the other bits go unmentioned:
    // 0x210 gives "RegExp " and the names, without "MatchCase ".
    if (bits & KVBBlockRegExp)
        return "RegExp " + regexpNames;
    std::string names = bits & KVBBlockMatchCase ? "MatchCase " : "NoCase ";
    if (bits & KVBBlockWildcards)
        names += "Wildcards ";
    if (bits & KVBBlockWholeText)
        names += "WholeText ";
    if (bits & KVBBlockLineStart)
        names += "LineStart ";
    if (bits & KVBBlockIncludeText)
        names += "IncludeText ";
    return names;
}

} // namespace

void KVBBlockParserTrace::Line(std::string_view caption, std::string_view value) {
    std::string line(caption);
    line += ": ";
    line += value;
    debugger_->WriteLog(KVBBstrText(line).Get(), kKVBLogPlain, nullptr);
}

void KVBBlockParserTrace::Lines(const char* caption, const std::string& text) {
    KVBWriteDebugLogLines(debugger_, caption, text.c_str(), nullptr);
}

void KVBBlockParserTrace::Head(LONG flags, const std::string& startText, const std::string& endText,
                               CKVBBlockPattern& patterns, const std::string& source) {
    if (!debugger_)
        return;
    Line("RenderTitle", KVBDescriptorText(descriptor_, &IKVBComponent::get_RenderTitle));
    Line("ScriptName", KVBDescriptorText(descriptor_, &IKVBComponent::get_ScriptName));
    Line("Action", "Search Block");
    std::string options;
    if (flags & KVBBlockRemoveEmptyLines)
        options += "RemoveEmptyLines ";
    if (flags & KVBBlockIgnoreEmptyBlocks)
        options += "IgnoreEmptyBlocks ";
    Line("Flags", options);

    // A start mode other than 0 or 1 writes no line here; the flags line below still follows.
    const LONG startMode = KVBBlockStartMode(flags);
    if (startMode == 0) {
        Line("Block Start after", "Begin of data");
    } else if (startMode == KVBBlockStartDefined) {
        Line("Block Start after", "Defined text");
        Lines("Defined text", startText);
    }
    const CKVBSearchPattern& start = patterns.Start();
    Line("Start block flags",
         MarkerFlags(flags & 0xFFFF,
                     vlm::SearchFlagNames(start.Flags(), start.MatchOptions(), start.SyntaxOptions())));

    const LONG endMode = KVBBlockEndMode(flags);
    if (endMode == 0) {
        Line("Block continue until", "End of data");
    } else if (endMode == KVBBlockEndDefined || endMode == KVBBlockEndDefinedOrEnd) {
        // Modes 1 and 2 share this line and differ in the caption over the marker's text.
        Line("Block continue until", "Defined text");
        Lines(endMode == KVBBlockEndDefined ? "Defined text" : "Defined text or end of source", endText);
    }
    CKVBTextBuffer<256> endNames;
    patterns.DumpEndFlags(endNames);
    // The shift brings the end marker's bits down to the positions MarkerFlags tests: 0x00500000
    // becomes 0x50, which gives "MatchCase WholeText ".
    Line("End block flags",
         MarkerFlags(flags >> KVBBlockEndShift,
                     std::string(endNames.Data(), static_cast<std::size_t>(endNames.Length()))));
    Lines("Source", source);
}

// An error without a title of its own is logged under the general pattern error caption.
void KVBBlockParserTrace::Error(const vlm::RegexpError& error) {
    if (debugger_)
        Line(error.title ? error.title : vlm::kRegexpPatternError, error.message);
}

void KVBBlockParserTrace::Stored(const std::string& name, const std::string& block) {
    if (!debugger_)
        return;
    Line("Setup variable", name);
    Lines("Variable data", block);
}

void KVBBlockParserTrace::Status(bool stored) {
    if (debugger_)
        Line("Status", stored ? "Succeeded" : "Failed");
}
