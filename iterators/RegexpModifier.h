// CKVBRegexpModifier (coclass KVBRegexpModifier, "Regular Expression Modifier"): rewrites its source
// around the capture groups of one regular expression (the descriptor's String), not around the match
// as a whole. Each group k of a match is deleted, has new text k put in front of it, in its place or
// after it; the new texts are the lines of EndText (a CR before the LF is dropped; a last line without
// an LF counts when it holds more than CRs). The expression and the new texts may hold placeholders.
//
// Descriptor Flags: bits 0-3 the action (0 delete, 1 insert before, 2 replace, 3 insert after; any
// other ends at once with no change), 0x10 ProcessAll: after a match the rest of the text, from the
// end of the last group worked on, is searched again, until nothing matches. Custom property "Method":
// 1 means the rest of the text must match the expression as a whole, anything else that the
// expression is searched for in it. "AdvancedFlags": the options word (RegexpAdvancedFlags.h). Every
// pass treats its start as the start of a text (no match_prev_avail), so "^" matches there.
//
// The actions take groups 1 to G for delete and 1 to min(G, new texts) for the others; a group that
// took no part in the match or that starts before the text already written (one nested in an earlier
// group) is passed over, so no text is copied twice or backwards. A ProcessAll pass that leaves the
// position where it began copies one byte and goes on, so the passes end at the end of the text. An
// empty match where the previous pass's empty match was is not handled again (as in Perl and Python,
// "($)" on "ab" gives one match): a non-empty match from there is taken instead, else the search goes
// on from the next byte. A
// match with groups counts as a change even when no group was worked on. An expression without groups,
// one that does not compile and a match that Boost gives up on (its complexity and memory limits)
// change nothing; the last two write their error to the trace. A new text that would grow past the
// result limit (kMaxResultBytes) changes nothing either: the modifier fails, logs why and counts as a
// failed component of the message (vlm::CountComponentFailure).
//
// Trace (with a debugger) before the passes: RenderTitle, ScriptName, "Regular Expression", "Regular
// Expression Flags" (left out when it has no names), "Method" ("RegMatch" or "RegSearch"), "Text
// Action" (for actions 0-3), "Flags" ("ProcessAll " or empty; left out when Flags is 0) and "Source";
// the layer adds "New Data Text" and "Status".
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ModifierImpl.h"
#include "framework/registration/Categories.h"
#include "framework/search/RegexpFlags.h"

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr CLSID CLSID_KVBRegexpModifier = MakeGuid("2E761EC4-D713-4364-89F0-741C7CCDE5C3");

inline constexpr KVBComponentRegistration KVBRegexpModifierRegistration{
    "Components.KVBRegexpModifier.1", "Components.KVBRegexpModifier", "KVBRegexpModifier Class",
    KVBCategoryModifiers, "RegexpModifier"};

class CKVBRegexpModifier final
    : public CKVBModifierImpl<CKVBRegexpModifier, CLSID_KVBRegexpModifier, 293,
                              KVBCommandId(KVBCommandGroup::Modifiers, 4), KVBRegexpModifierRegistration> {
public:
    static constexpr const char* helpPage = "RegexpModifier";
    // The largest new text: as large as the largest message the connectors take whole. A rule that makes
    // each byte a hundred fails here instead of taking the memory.
    static constexpr std::size_t kMaxResultBytes = 256u * 1024 * 1024;

    // For tests: a smaller limit.
    void SetResultLimit(std::size_t bytes) { resultLimit_ = bytes; }

    // RenderTitle "Regular Expression Modifier", InternalScriptName "RegexpModifier", Category 512,
    // IsSafeable 1, Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    bool ModifyText(std::string_view text, std::string& out);
    // The resizable "Regular Expression Modifier" sheet, pages "General" and "Advanced"
    // (RegexpModifierConfig.h, ModifierSheets.cpp); after OK Flags is the General page's word ORed with
    // "AdvancedFlags".
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    struct Settings;
    Settings ReadSettings();
    void TraceHead(const Settings& settings, std::string_view text);
    // The passes over [position, end): appends what they write to out and leaves position where the
    // rest of the text starts; true when a pass counted as a change. Throws what Boost throws, and
    // ResultTooLarge before out would pass limit bytes. asciiText: the text has no byte above 0x7F.
    static bool RunPasses(const Settings& settings, const vlm::CompiledExpression& expression,
                          KVBMatchOptions matchOptions, const char*& position, const char* end,
                          bool asciiText, std::size_t limit, std::string& out);

    std::size_t resultLimit_ = kMaxResultBytes;
};
