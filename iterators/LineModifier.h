// CKVBLineModifier (coclass KVBLineModifier, "Line Modifier"): in the lines of its source, deletes a
// string, puts the descriptor's String in its place, or inserts String before or after it. A string
// starts at the beginning of the line or at a start text (StartText) and ends at the end of the line
// or at an end text (EndText); all three texts may hold placeholders. Without ProcessAll only the
// first string of the whole text is handled; with it every string of every line, each search going
// on where the previous string's output ended. A line's content is its first N bytes, N the count of
// its bytes other than CR and LF: its end (LF, CR LF, a CR ending the text) is never part of a string
// and is copied as it is, while a CR inside the line is content and shifts the last byte out of
// reach. Empty lines are never changed.
//
// Descriptor Flags (LineModifierFlags.h): bits 0-3 the start mode (0 the beginning of the line, 1 the start
// text anywhere, 2 the start text opening the line, others no string); 0x10 MatchCase, 0x20 RegExp, 0x40
// IncludeText (the start text belongs to the string), 0x80 RemoveSpaces (blanks, TABs and NULs at the
// string's start are left out of it); bits 12-15 the action (0 delete, 1 insert before, 2 replace, 3 insert
// after, others nothing); bits 16-19 the end mode (0 the end of the line, 1 the end text anywhere
// after the start, 2 the end text closing the line with at least one byte before it, 3 as 2 or else
// the end of the line, others no string) with the end's bits shifted left by 16; 0x10000000
// IgnoreEmpty (an empty string is left alone); 0x20000000 ProcessAll. An expression that does not
// compile or run gives no string on that line (end mode 3: the end of the line) and its error goes
// to the trace. The expressions' options are the custom properties "StartRegexpFlags" and
// "EndRegexpFlags" (BlockPattern.h).
//
// With ProcessAll a pass that writes nothing past the start of its segment (an insertion before a
// string at the segment's start, an empty string there) would find the same string again: the line
// ends there and the next line follows.
//
// Trace (with a debugger) before the lines are worked: RenderTitle, ScriptName, "New String Start
// After", "Start Flags", "Start Text", "New String Continue Until", "End Flags", "End Text", "New String
// Action", "New Text", "Flags" and "Source"; the layer adds "New Data Text" and "Status".
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ModifierImpl.h"
#include "framework/registration/Categories.h"

#include <string>
#include <string_view>

inline constexpr CLSID CLSID_KVBLineModifier = MakeGuid("C7057EF9-5D58-4FF1-87BD-E6092625DA60");

inline constexpr KVBComponentRegistration KVBLineModifierRegistration{
    "Components.KVBLineModifier.1", "Components.KVBLineModifier", "KVBLineModifier Class",
    KVBCategoryModifiers, "LineModifier"};

class CKVBBlockPattern;

class CKVBLineModifier final
    : public CKVBModifierImpl<CKVBLineModifier, CLSID_KVBLineModifier, 289,
                              KVBCommandId(KVBCommandGroup::Modifiers, 0), KVBLineModifierRegistration> {
public:
    static constexpr const char* helpPage = "LineModifier";

    // RenderTitle "Line Modifier", InternalScriptName "LineModifier", Category 512, IsSafeable 1,
    // Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The "Line Modifier" sheet (LineModifierConfig.h, ModifierSheetConfigure.h).
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    bool ModifyText(std::string_view text, std::string& out);

private:
    struct Settings;
    void TraceHead(const Settings& settings, CKVBBlockPattern& pattern, std::string_view text);
};
