/*
 * Tidies a text by the bits of the descriptor's Flags: blanks, line breaks and letter case.
 * ModifyText reads the flags, writes the trace when a debugger is attached and hands the text to
 * TidyText, which trims the ends, makes one pass over the bytes and cuts the tail last. Even with
 * no flag set, the pass drops CRs and writes each line break it keeps as CR LF.
 */
#include "iterators/SimpleModifier.h"

#include "framework/layers/DescriptorText.h"
namespace {

constexpr LONG kCapitalizeWords = 0x10;
constexpr LONG kRemoveDupeSpaces = 0x20;
constexpr LONG kRemoveEmptyLines = 0x40;
constexpr LONG kRemoveLeftSpaces = 0x80;
constexpr LONG kConvertLower = 0x100;
constexpr LONG kRemoveRightSpaces = 0x200;
constexpr LONG kConvertUpper = 0x400;
constexpr LONG kRemoveLeadingLines = 0x800;
constexpr LONG kRemoveTwoOrMoreEmptyLines = 0x1000;
constexpr LONG kRemoveTrailingLines = 0x2000;
constexpr LONG kRemoveNewLines = 0x4000;

// Trace names in the order the trace writes them; RemoveNewLines has none.
constexpr struct {
    LONG bit;
    const char* name;
} kFlagNames[] = {
    {kRemoveLeftSpaces, "RemoveLeftSpaces "},
    {kRemoveRightSpaces, "RemoveRightSpaces "},
    {kRemoveDupeSpaces, "RemoveDupeSpaces "},
    {kRemoveEmptyLines, "RemoveEmptyLines "},
    {kConvertLower, "ConvertLower "},
    {kConvertUpper, "ConvertUpper "},
    {kCapitalizeWords, "CapitalizeWords "},
    {kRemoveTrailingLines, "Remove Trailing Lines"},
    {kRemoveLeadingLines, "Remove Leading Lines"},
    {kRemoveTwoOrMoreEmptyLines, "Remove Two or More Empty Lines"},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The "C" locale's letters and case mapping, whatever locale the process runs in.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Bytes above 0x7F fall outside both ranges and pass unchanged, so multibyte characters stay
// whole.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char CaseOf(char c, LONG flags) {
    // Lower case is tested first and wins when both conversion bits are set.
    if (flags & kConvertLower)
        return Lower(c);
    if (flags & kConvertUpper)
        return Upper(c);
    return c;
}

// The rewrite of flags over text, appended to out.
void TidyText(std::string_view text, LONG flags, std::string& out) {
    // The trimming is for the ends of the whole text, not for each line: with both bits "  a\n  b
    // " becomes "a\r\n  b".
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (flags & kRemoveLeftSpaces)
        while (begin < end && IsBlank(text[begin]))
            ++begin;
    if (flags & kRemoveRightSpaces)
        while (end > begin && IsBlank(text[end - 1]))
            --end;
    // out may already hold text; the leading and trailing rules measure from here, so they neither
    // count nor cut it.
    const std::size_t start = out.size();
    char previous = '\0';
    int breaksInARow = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (IsBlank(c)) {
            if (!(flags & kRemoveDupeSpaces)) {
                out += c;
                previous = c;
            } else {
                // A run of blanks becomes one space, even if it was a tab, and blanks at the start
                // of a later line vanish: "a \t b\n  c" gives "a b\r\nc".
                if (previous != ' ' && previous != '\n')
                    out += ' ';
                previous = ' ';
            }
            breaksInARow = 0;
        } else if (c == '\n') {
            // CRs leave previous alone, so CR LF pairs count as adjacent breaks. A line holding
            // only blanks is not empty here, as previous is then a blank.
            if ((flags & kRemoveEmptyLines) && previous == '\n')
                continue;
            previous = '\n';
            // The counter test lets two breaks through and drops the third and later ones:
            // "a\n\n\n\nb" keeps one empty line.
            const bool dropped = (flags & kRemoveNewLines) ||
                                 ((flags & kRemoveLeadingLines) && out.size() == start) ||
                                 ((flags & kRemoveTwoOrMoreEmptyLines) && breaksInARow > 1);
            if (!dropped) {
                out += "\r\n";
                ++breaksInARow;
            }
        } else if (c != '\r') {
            breaksInARow = 0;
            // A word starts at a letter after any non-letter, so "3rd" gives "3Rd"; previous
            // begins as NUL, which covers the first letter. Other letters go through CaseOf, so
            // "hELLO" becomes "Hello" only with ConvertLower.
            if ((flags & kCapitalizeWords) && !IsLetter(previous))
                out += Upper(c);
            else
                out += CaseOf(c, flags);
            previous = c;
        }
    }
    if (flags & kRemoveTrailingLines) {
        // Blanks go along with the breaks, so "a \r\n \r\n" ends as "a".
        std::size_t kept = out.size();
        while (kept > start && (IsBlank(out[kept - 1]) || out[kept - 1] == '\r' || out[kept - 1] == '\n'))
            --kept;
        out.resize(kept);
    }
}

} // namespace

HRESULT CKVBSimpleModifier::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Simple Modifier", "SimpleModifier", KVBCategoryModifiers, 1,
                                    0);
}

bool CKVBSimpleModifier::ModifyText(std::string_view text, std::string& out) {
    IKVBComponent* descriptor = Descriptor();
    LONG flags = 0;
    if (descriptor)
        descriptor->get_Flags(&flags);
    if (Debugger()) {
        WriteDebugLine("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle).c_str(),
                       nullptr);
        WriteDebugLine("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName).c_str(),
                       nullptr);
        if (flags != 0) {
            std::string names;
            for (const auto& flag : kFlagNames)
                if (flags & flag.bit)
                    names += flag.name;
            WriteDebugLine("Flags", names.c_str(), nullptr);
        }
        // Copied into a string because the call takes a C string and a string_view need not end in
        // NUL.
        KVBWriteDebugLogLines(Debugger(), "Source", std::string(text).c_str(), nullptr);
    }
    TidyText(text, flags, out);
    // True is returned even when the result equals the source.
    return true;
}
