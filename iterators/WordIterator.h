// CKVBWordIterator (coclass KVBWordIterator, "Word Iterator"): walks a source word by word. Words are
// separated by blanks, tabs and line ends, by a set of delimiter characters, or both; a qualifier
// character groups text with delimiters into one word, and a start and an end condition (plain text or
// regular expression) cut each word further.
//
// Settings: Name, Number, Source, SourceName and StringEnd (the end text) of the iterator layer, the
// descriptor's String (the start text) and Flags, and the custom properties "Delimiter" (each character
// one delimiter), "Qualifier" (its first character), "AdvancedFlags", "StartRegexpFlags" and
// "EndRegexpFlags" (BlockPattern.h); a missing one is created with its default (empty, 0). Placeholders
// in both texts take the values AddVariable kept. Everything is read again at each search, so a change
// takes effect at the next word.
//
// Flags: bits 0-3 the start mode, bits 16-19 the end mode (0 the word's edge, 1 a defined text found
// in the word, 2 a defined text at the word's edge; the end text is looked for from the start on, and a
// word must be longer than a plain end text at its end; other modes cut nothing); 0x10 start MatchCase,
// 0x20 start RegExp, 0x40 start IncludeText, 0x80 blanks after the start removed, 0x100 IgnoreEmptyWords;
// 0x100000 end MatchCase, 0x200000 end RegExp, 0x400000 end IncludeText, 0x800000 blanks before the end
// removed. The cut follows the Line Iterator's line conditions (parsers/LineSearch.h) applied to the
// word, except that a word whose defined text is missing comes out as an empty word.
// AdvancedFlags: 1 the delimiter characters separate words, 2 the qualifier groups text (it is not
// part of the word; delimiters and line feeds between two of them are), 4 a line feed is kept in the
// word, 8 blank and tab do not separate words.
//
// Scanning: CR is never part of a word and never separates. An empty word is delivered unless
// IgnoreEmptyWords is set, in which case the scan goes on to the next word. A word that a delimiter ends
// leaves the position just behind that delimiter; the last word of the text leaves it at the end, so a
// trailing delimiter gives no empty word. The scan reads the window only: it ends at the window's end
// or before a NUL byte, never looking past either. Each byte is read once per walk, and each expression
// is compiled once per search; an expression that does not compile or fails while matching counts as
// not found for the word, and its error goes to the trace.
//
// Trace (with a debugger): on the first search after Start the head (RenderTitle, ScriptName, "Action:
// Iterate Words", "Flags", the qualifier and delimiter texts, the start and end conditions and flags,
// "Source"), then on every search "Iteration", a line for each expression error, "Setup variable" and
// "Variable data" for each variable written, and "Status".
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/IteratorImpl.h"
#include "framework/registration/Categories.h"

#include <string>

inline constexpr CLSID CLSID_KVBWordIterator = MakeGuid("25520511-9796-4195-8762-E40C561EFCEE");

inline constexpr KVBComponentRegistration KVBWordIteratorRegistration{
    "Components.KVBWordIterator.1", "Components.KVBWordIterator", "KVBWordIterator Class",
    KVBCategoryIterators, "WordIterator"};

class CKVBBlockPattern;
namespace vlm {
struct WordSettings;
}

class CKVBWordIterator final
    : public CKVBIteratorImpl<CKVBWordIterator, CLSID_KVBWordIterator, 282,
                              KVBCommandId(KVBCommandGroup::Iterators, 2), KVBWordIteratorRegistration> {
public:
    static constexpr const char* helpPage = "WordIterator";

    // RenderTitle "Word Iterator", InternalScriptName "WordIterator", Category 256, IsSafeable 1, Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    bool Find(const char* begin, const char* end);
    // The "Word Iterator" sheet (WordIteratorConfigDialog.h, General, and
    // WordIteratorAdvancedConfigDialog.h, Advanced), not resizable. After OK "Delimiter", "Qualifier",
    // "AdvancedFlags", the two option words, Flags, String, Source, StringEnd, then (the variable groups
    // following the variables, VariableGroupMoves.h) Name, Number and SourceName are stored and *flags
    // becomes 1; otherwise *flags becomes 0 and nothing changes but the custom properties the sheet
    // reads, created when missing. Without a descriptor nothing is shown and *flags stays. S_OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    HRESULT RunSheet(IUnknown* context, LONG* flags);
    void TraceHead(const vlm::WordSettings& settings, CKVBBlockPattern& patterns, const std::string& window);
};
