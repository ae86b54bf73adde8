/*
 * Takes the next word from the window of source text it is given and writes it to the iterator's
 * variables. Find reads the settings, prepares the start and end conditions and lets WordScanner
 * walk the bytes. The scanner collects a candidate up to a separator and passes it through Cut,
 * which applies the conditions and decides whether the word counts. The number of bytes consumed
 * then moves the position, so the next Find starts behind this word. Settings and scanner live for
 * one call; the position and the item number carry over between calls.
 */
#include "iterators/WordIterator.h"

#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/search/BlockPattern.h"
#include "parsers/LineSearch.h"

#include <array>
#include <optional>

namespace vlm {

// The settings of one search.
struct WordSettings {
    LONG flags = 0;
    LONG advanced = 0;
    std::string delimiterText;
    std::string qualifierText;
    LineConditions conditions;
};

} // namespace vlm

namespace {

constexpr LONG kIgnoreEmptyWords = 0x100;
// IgnoreEmptyWords is the scan's: a word whose defined text is missing still counts, as an empty one.
constexpr vlm::LineFlagBits kBits{.startMatchCase = 0x10,
                                  .startRegexp = 0x20,
                                  .startInclude = 0x40,
                                  .removeLeading = 0x80,
                                  .endMatchCase = 0x100000,
                                  .endRegexp = 0x200000,
                                  .endInclude = 0x400000,
                                  .removeTrailing = 0x800000};

constexpr LONG kUseDelimiters = 0x1;
constexpr LONG kUseQualifiers = 0x2;
constexpr LONG kContainNewLine = 0x4;
constexpr LONG kContainSpaces = 0x8;

// Gives 0 when there is no property array or when the value does not convert to a long.
LONG CustomLong(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant value(int32_t{0});
    if (properties)
        get_CustomProperty(properties, name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value.Get()->lVal : 0;
}

// Gives an empty string when there is no property array or the value has no text form.
std::string CustomText(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant value(u"");
    if (properties)
        get_CustomProperty(properties, name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_BSTR)) ? KVBAnsiText(value.Get()->bstrVal) : std::string();
}

// "RegExp" and the pattern's option names, or the plain comparison's with IncludeText; then the blanks.
std::string SideFlags(bool regexp, bool matchCase, bool include, bool remove,
                      const CKVBSearchPattern& pattern) {
    std::string names;
    if (regexp) {
        names =
            "RegExp" + vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(), pattern.SyntaxOptions());
    } else {
        names = matchCase ? "MatchCase " : "NoCase ";
        if (include)
            names += "IncludeText ";
    }
    if (remove)
        names += "RemoveSpace ";
    return names;
}

// How a scan splits the window into words.
class WordScanner {
public:
    WordScanner(const vlm::WordSettings& settings, vlm::LinePartSearch& cutter)
        : ignoreEmpty_(settings.flags & kIgnoreEmptyWords), qualifiers_(settings.advanced & kUseQualifiers),
          containNewLine_(settings.advanced & kContainNewLine), cutter_(cutter) {
        // One table holds all the ordinary separators, so a blank listed among the delimiters
        // separates words even when kContainSpaces is set.
        if (!(settings.advanced & kContainSpaces))
            separates_[' '] = separates_['\t'] = true;
        if (settings.advanced & kUseDelimiters)
            for (const char c : settings.delimiterText)
                separates_[static_cast<unsigned char>(c)] = true;
        // The character is kept even when qualifiers are switched off; Scan tests qualifiers_ as
        // well before using it.
        if (!settings.qualifierText.empty())
            qualifier_ = settings.qualifierText.front();
    }

    struct Word {
        std::string text;
        // The window's bytes up to and including the one where the scan stopped.
        std::size_t consumed = 0;
    };

    // The first word of window that counts, or nothing.
    std::optional<Word> Scan(std::string_view window) {
        // The loop reads window[stop] before it checks any bound, so an empty window has to be
        // turned away here.
        if (window.empty() || window.front() == '\0')
            return std::nullopt;
        std::string collected;
        bool inside = false;
        std::size_t stop = 0;
        // With ',' as a delimiter, "a,b" collects "a" at 0 and ends at 1, giving "a" with consumed
        // 2; the next window "b" gives "b" with consumed 1.
        for (;; ++stop) {
            const char c = window[stop];
            bool ends = false;
            // The empty branch drops CR, so "a\r\n" gives "a" with consumed 3. CR and LF are
            // tested before the table, so listing either as a delimiter has no effect on them.
            if (c == '\r') {
            } else if (c == '\n') {
                if (containNewLine_ || inside)
                    collected += c;
                else
                    ends = true;
            } else if (qualifiers_ && qualifier_ && c == *qualifier_) {
                // The qualifier is tested before the separators and is not collected: with "'" as
                // qualifier, "'a,b',c" gives "a,b" with consumed 6. Without a closing qualifier
                // the rest of the window belongs to the word.
                inside = !inside;
            } else if (inside || !separates_[static_cast<unsigned char>(c)]) {
                collected += c;
            } else {
                ends = true;
            }
            if (ends) {
                // Cut returns nothing only for an empty result under IgnoreEmptyWords; the scan
                // then starts a new candidate in the same call. The inside flag needs no reset,
                // because a word ends only while it is false.
                if (std::optional<std::string> text = Cut(collected))
                    return Word{std::move(*text), stop + 1};
                collected.clear();
            }
            // Looking one byte ahead leaves stop on the last byte read, so stop + 1 is the right
            // count after the loop too.
            if (stop + 1 == window.size() || window[stop + 1] == '\0')
                break;
        }
        // Nothing is left to deliver, for example when the window held only CR or ended with
        // separators whose empty words were ignored.
        if (collected.empty())
            return std::nullopt;
        if (std::optional<std::string> text = Cut(collected))
            return Word{std::move(*text), stop + 1};
        return std::nullopt;
    }

private:
    // The word's part between its start and its end condition, when it counts.
    std::optional<std::string> Cut(const std::string& word) {
        // The text stays empty for an empty word, for a condition that is not found and for bounds
        // that enclose nothing; all three are treated alike below. For "abc", bounds 1 and 3 give
        // "bc".
        std::string text;
        if (!word.empty())
            if (const std::optional<vlm::LinePartBounds> part = cutter_.Find(word))
                text = word.substr(part->begin, part->end - part->begin);
        if (text.empty() && ignoreEmpty_)
            return std::nullopt;
        return text;
    }

    std::array<bool, 256> separates_{};
    std::optional<char> qualifier_;
    bool ignoreEmpty_;
    bool qualifiers_;
    bool containNewLine_;
    // Held by reference, so the search object must outlive the scanner.
    vlm::LinePartSearch& cutter_;
};

} // namespace

HRESULT CKVBWordIterator::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Word Iterator", "WordIterator", KVBCategoryIterators, 1, 0);
}

// Delivers one word per call. A false return leaves the position and the item number as they were.
bool CKVBWordIterator::Find(const char* begin, const char* end) {
    if (!begin || end < begin)
        return false;
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return false;
    vlm::WordSettings settings;
    descriptor->get_Flags(&settings.flags);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    settings.delimiterText = CustomText(properties.Get(), "Delimiter");
    settings.qualifierText = CustomText(properties.Get(), "Qualifier");
    settings.advanced = CustomLong(properties.Get(), "AdvancedFlags");
    settings.conditions = vlm::LineConditionsOf(
        settings.flags, kBits,
        KVBExpandMapVariables(KVBDescriptorText(descriptor, &IKVBComponent::get_String).c_str(),
                              Placeholders()),
        KVBExpandMapVariables(KVBAnsiText(stringEnd_.Get()).c_str(), Placeholders()));
    CKVBBlockPattern patterns(properties.Get(), settings.conditions.startRegexp,
                              settings.conditions.endRegexp, true);

    // Taken before NextItemNumber, so the trace and the number variable show the same number for
    // this word.
    const std::string number = std::to_string(ItemNumber());
    const std::string_view window(begin, static_cast<std::size_t>(end - begin));
    if (Debugger()) {
        // The head belongs to the first item only, and the window is copied for it only when a
        // debugger is present.
        if (ItemNumber() == 1)
            TraceHead(settings, patterns, std::string(window));
        Trace("Iteration", number);
    }
    // Called for expression errors during this search; each goes to the trace first and is then
    // passed to ReportRegexpLimit.
    const vlm::RegexpErrorSink errors = [this](const vlm::RegexpError& error) {
        Trace(error.title, error.message);
        ReportRegexpLimit(error);
    };
    vlm::LinePartSearch cutter(settings.conditions, patterns, errors);
    const std::optional<WordScanner::Word> word = WordScanner(settings, cutter).Scan(window);
    if (word) {
        PutItem(word->text);
        Trace("Setup variable", KVBAnsiText(name_.Get()));
        Trace("Variable data", word->text);
        if (HasNumberVariable()) {
            PutNumber(number);
            Trace("Setup variable", KVBAnsiText(number_.Get()));
            Trace("Variable data", number);
        }
        // Count and position move together, and only for a word that was found. consumed includes
        // the separator, so the next search does not meet it again as an empty word.
        NextItemNumber();
        Advance(word->consumed);
    }
    Trace("Status", word ? "Succeeded" : "Failed");
    return word.has_value();
}

// Writes the settings as this search uses them: the conditions come with their placeholders
// already expanded.
void CKVBWordIterator::TraceHead(const vlm::WordSettings& settings, CKVBBlockPattern& patterns,
                                 const std::string& window) {
    IKVBComponent* descriptor = Descriptor();
    const vlm::LineConditions& c = settings.conditions;
    Trace("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
    Trace("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
    Trace("Action", "Iterate Words");
    std::string names;
    if (settings.flags & kIgnoreEmptyWords)
        names += "IgnoreEmptyWords ";
    if (settings.advanced & kUseQualifiers)
        names += "UseQialifiers ";
    if (settings.advanced & kUseDelimiters)
        names += "UseDelimiters ";
    if (settings.advanced & kContainNewLine)
        names += "ContainNewLine ";
    Trace("Flags", names);
    if (settings.advanced & kUseQualifiers)
        Trace("Qualifiers text", settings.qualifierText);
    if (settings.advanced & kUseDelimiters)
        Trace("Delimiters text", settings.delimiterText);
    static constexpr const char* kStartModes[] = {"Begin of word", "Defined text",
                                                  "Defined text at begin of word"};
    static constexpr const char* kEndModes[] = {"End of word", "Defined text",
                                                "Defined text before end of word"};
    // A mode comes from four bits and can exceed 2, so the range test guards the three-entry
    // array; such a mode writes no line.
    if (c.startMode >= 0 && c.startMode <= 2)
        Trace("Word start after", kStartModes[c.startMode]);
    // Mode 0 is the word's own edge and has no text to show.
    if (c.startMode == 1 || c.startMode == 2)
        TraceLines("Defined text", c.startText);
    Trace("Start word flags",
          SideFlags(c.startRegexp, c.startMatchCase, c.startInclude, c.removeLeading, patterns.Start()));
    // The end side follows the same pattern as the start side, with its own mode names and
    // expression.
    if (c.endMode >= 0 && c.endMode <= 2)
        Trace("Word continue until", kEndModes[c.endMode]);
    if (c.endMode == 1 || c.endMode == 2)
        TraceLines("Defined text", c.endText);
    Trace("End word flags",
          SideFlags(c.endRegexp, c.endMatchCase, c.endInclude, c.removeTrailing, patterns.End()));
    TraceLines("Source", window);
}
