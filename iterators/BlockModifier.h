// CKVBBlockModifier (coclass KVBBlockModifier, "Block Modifier"): deletes a block of lines of its
// source, puts the descriptor's String in its place, or inserts String before or after it. A block
// starts at the beginning of the text (or where the previous block ended) or after a start marker
// (StartText), and runs to the end of the text or up to an end marker (EndText) looked for from the
// line after the block's first; both markers may hold several lines, and all three texts placeholders.
// Lines are cut and markers compared by the shared line-wise block search (LineBlockSearch.h), as for
// the Block Iterator: a marker line past the last data line counts as matching.
//
// Descriptor Flags: bits 0-3 the start mode (0 where the previous block ended, 1 after the start
// marker, others no block); 0x10 MatchCase, 0x20 LineStart, 0x40 WholeText, 0x80 IncludeText (the
// marker lines belong to the block), 0x100 RegExp for the start marker; bits 12-15 the action (0
// delete, 1 insert before, 2 replace, 3 insert after, others nothing); bits 16-19 the end mode (0 the
// end of the text, 1 the end marker, 2 the end marker or else the end of the text, others no block)
// and the end marker's bits shifted left by 16; 0x10000000 ProcessAll: after a block that an end
// marker ended, the next is looked for from the end marker's line on. A marker line that does not
// compile never matches; its error goes to the trace. The expressions' options are the custom
// properties "StartRegexpFlags" and "EndRegexpFlags" (BlockPattern.h).
//
// Trace (with a debugger) before the blocks are looked for: RenderTitle, ScriptName, "Block Start",
// "Start Flags", "Start Text", "Block Continue Until", "End Flags", "End Text", "New Block Action",
// "New Text", "Flags" and "Source"; the layer adds "New Data Text" and "Status".
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ModifierImpl.h"
#include "framework/registration/Categories.h"

#include <string>
#include <string_view>

inline constexpr CLSID CLSID_KVBBlockModifier = MakeGuid("8E12473A-14AC-471A-83FA-BC0EB1557F00");

inline constexpr KVBComponentRegistration KVBBlockModifierRegistration{
    "Components.KVBBlockModifier.1", "Components.KVBBlockModifier", "KVBBlockModifier Class",
    KVBCategoryModifiers, "BlockModifier"};

class CKVBBlockPattern;

class CKVBBlockModifier final
    : public CKVBModifierImpl<CKVBBlockModifier, CLSID_KVBBlockModifier, 288,
                              KVBCommandId(KVBCommandGroup::Modifiers, 1), KVBBlockModifierRegistration> {
public:
    static constexpr const char* helpPage = "BlockModifier";

    // RenderTitle "Block Modifier", InternalScriptName "BlockModifier", Category 512, IsSafeable 1,
    // Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The "Block Modifier" sheet (BlockModifierConfig.h, ModifierSheetConfigure.h).
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    bool ModifyText(std::string_view text, std::string& out);

private:
    struct Settings;
    void TraceHead(const Settings& settings, CKVBBlockPattern& pattern, std::string_view text);
    void TraceStart(const Settings& settings, CKVBBlockPattern& pattern);
    void TraceEnd(const Settings& settings, CKVBBlockPattern& pattern);
};
