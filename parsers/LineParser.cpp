/*
 * Searches a text for a part of one line, stores that part in a script variable, and builds the
 * script text of a parse call. Search gathers the settings from the descriptor and the parser's
 * own end text, fills in the placeholders, and turns the flag word into conditions through kBits.
 * FindLinePart does the matching and hands expression errors back through a callback. With a
 * debugger attached, TraceHead logs the settings before the matching starts, and Trace adds the
 * errors and the outcome as they arise.
 */
#include "parsers/LineParser.h"

#include "framework/host/DebugOutput.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/SourceCall.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "parsers/LineSearch.h"
#include "parsers/ParseFragment.h"

#include <string_view>

namespace {

// These two bits have names because TraceHead tests them in the raw flag word; LineConditions has
// no member for the end one.
constexpr LONG kStartWildcards = 0x20;
constexpr LONG kEndWildcards = 0x200000;
// Example: flags 0x10801 give start mode 1 (bits 0-3), end mode 1 (bits 16-19) and startInclude
// (0x800). The settings page uses the same values, so a change here needs the same change there.
constexpr vlm::LineFlagBits kBits{.startMatchCase = 0x10,
                                  .startRegexp = 0x400,
                                  .startWildcards = kStartWildcards,
                                  .startInclude = 0x800,
                                  .removeLeading = 0x40,
                                  .endMatchCase = 0x100000,
                                  .endRegexp = 0x4000000,
                                  .endInclude = 0x8000000,
                                  .removeTrailing = 0x400000,
                                  .ignoreEmpty = 0x1000,
                                  .fullLine = 0x2000};

// Returns null for a mode outside 0 to 2, on which TraceHead leaves out both the mode line and its
// text.
const char* ModeName(LONG mode, const char* begin, const char* defined, const char* atEdge) {
    switch (mode) {
    case 0:
        return begin;
    case 1:
        return defined;
    case 2:
        return atEdge;
    default:
        return nullptr;
    }
}

std::string RegexpNames(const CKVBSearchPattern& pattern) {
    return "RegExp " + vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(), pattern.SyntaxOptions());
}

// The title is tested for null first, since a string_view can't be built from a null pointer.
const char* ErrorTitle(const vlm::RegexpError& error) {
    // By text: each library holds its own copy of the title.
    return error.title && std::string_view(error.title) == vlm::kRegexpExpressionError ? "Error in expression"
                                                                                       : "Error in pattern";
}

std::string ExpandedText(BSTR text, const KVBVariableTree& variables) {
    CKVBTextBuffer<4096> expanded;
    KVBExpandVariablesW(text, variables, expanded);
    return std::string(expanded.Data(), static_cast<std::size_t>(expanded.Length()));
}

} // namespace

HRESULT CKVBLineParser::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Line Parser", "LineParser", KVBCategoryParsers, 1, 0);
}

std::string CKVBLineParser::Fragment(std::string_view scriptName, bool safe, LONG source,
                                     std::string_view sourceName, std::string_view name) {
    std::string sourcePart;
    // The part carries the opening parenthesis itself: a variable Var gives "(Var.value". Where
    // the call can't use the variable, the empty-text part takes its place.
    if (source == vlm::kSourceCustomVariable)
        sourcePart = vlm::SourceCallUsesVariable(source, sourceName)
                         ? "(" + std::string(sourceName) + ".value"
                         : std::string(vlm::kEmptySourcePart);
    else
        sourcePart = vlm::SourceCallPart(source, sourceName);
    return KVBParseFragment(scriptName, safe, sourcePart, name);
}

bool CKVBLineParser::Search(const std::string& text, IDispatch* variable) {
    IKVBComponent* descriptor = Descriptor();
    LONG flags = 0;
    vlm::Bstr start;
    ComPtr<IKVBPropertyArray> properties;
    // Without a descriptor the flags stay 0, so both modes are 0 and the whole first line is the
    // part.
    if (descriptor) {
        descriptor->get_Flags(&flags);
        descriptor->get_String(start.ReleaseAndGetAddressOf());
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    }
    const vlm::LineConditions conditions = vlm::LineConditionsOf(
        flags, kBits, ExpandedText(start.Get(), variables_), ExpandedText(stringEnd_.Get(), variables_));
    CKVBBlockPattern patterns(properties.Get(), conditions.startRegexp, conditions.endRegexp, true);
    // The settings are logged before the search, so that expression errors, which arrive during
    // it, follow them in the log.
    if (Debugger())
        TraceHead(flags, conditions, patterns, text);
    // A start expression that doesn't compile reaches this callback for each line it is tried on,
    // so three non-empty lines log the error three times.
    const std::optional<vlm::FoundLine> found =
        vlm::FindLinePart(text, conditions, patterns, [this](const vlm::RegexpError& error) {
            Trace(ErrorTitle(error), error.message);
            ReportRegexpLimit(error);
        });

    bool stored = false;
    // An empty part still counts as found when IgnoreEmptyString is off, and it then overwrites
    // the variable with an empty string. A null variable ends as "Failed".
    if (found && variable) {
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(found->part)));
        stored = SUCCEEDED(PutVariableValueEx(variable, value.Get()));
        if (stored && Debugger()) {
            Trace("Setup variable", vlm::WideToAnsi(name_.View()));
            Trace("Variable data", found->part);
        }
    }
    Trace("Status", stored ? "Succeeded" : "Failed");
    return stored;
}

void CKVBLineParser::Trace(std::string_view caption, std::string_view value) {
    IKVBDebugger* debugger = Debugger();
    if (!debugger)
        return;
    std::string line(caption);
    line += ": ";
    line += value;
    debugger->WriteLog(KVBBstrText(line).Get(), kKVBLogPlain, nullptr);
}

void CKVBLineParser::TraceHead(LONG flags, const vlm::LineConditions& conditions, CKVBBlockPattern& patterns,
                               const std::string& source) {
    IKVBComponent* descriptor = Descriptor();
    Trace("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
    Trace("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
    Trace("Action", "Search string");

    if (const char* mode = ModeName(conditions.startMode, "Begin of line", "Defined text",
                                    "Defined text at begin of line")) {
        Trace("Start after", mode);
        if (conditions.startMode != 0)
            Trace("Defined text", conditions.startText);
    }
    std::string names;
    // With RegExp the names come from the pattern's options; the MatchCase and Wildcards bits of
    // the flag word are not read.
    if (conditions.startRegexp) {
        names = RegexpNames(patterns.Start());
    } else {
        if (flags & kStartWildcards)
            names += "Wildcards ";
        names += conditions.startMatchCase ? "MatchCase " : "NoCase ";
    }
    if (conditions.startInclude)
        names += "IncludeText ";
    if (conditions.removeLeading)
        names += "RemoveSpaces ";
    Trace("Start flags", names);

    if (const char* mode =
            ModeName(conditions.endMode, "End of line", "Defined text", "Defined text at end of line")) {
        Trace("Continue until", mode);
        if (conditions.endMode != 0)
            Trace("Defined text", conditions.endText);
    }
    names.clear();
    if (conditions.endRegexp) {
        names = RegexpNames(patterns.End());
    } else {
        if (flags & kEndWildcards)
            names += "Wildcards ";
        names += conditions.endMatchCase ? "MatchCase " : "NoCase ";
    }
    if (conditions.removeTrailing)
        names += "RemoveSpaces ";
    if (conditions.endInclude)
        names += "IncludeText ";
    Trace("End flags", names);

    names.clear();
    if (conditions.ignoreEmpty)
        names += "IgnoreEmptyString ";
    if (conditions.fullLine)
        names += "ReturnFullString ";
    Trace("Global flags", names);
    // The text goes out as a C string, so what follows its first NUL is not logged; the search
    // doesn't read it either.
    KVBWriteDebugLogLines(Debugger(), "Source", source.c_str(), nullptr);
}
