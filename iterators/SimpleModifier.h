// CKVBSimpleModifier (coclass KVBSimpleModifier, "Simple Modifier"): tidies its source without a search
// pattern: trims and collapses blanks, drops empty lines or all line breaks, and changes letter case,
// as the bits of the descriptor's Flags choose. StartText and EndText are kept but not used.
//
// Flags: 0x10 CapitalizeWords (a byte at the start or after a non-letter is upper-cased; after a letter
// the case bits apply), 0x20 RemoveDupeSpaces (a run of blanks is one space, none right after a line
// break), 0x40 RemoveEmptyLines (a LF right after a LF is dropped; CRs between them do not count), 0x80
// RemoveLeftSpaces, 0x100 ConvertLower (wins over ConvertUpper), 0x200 RemoveRightSpaces, 0x400
// ConvertUpper, 0x800 RemoveLeadingLines (no line break before the first byte written), 0x1000
// RemoveTwoOrMoreEmptyLines (at most two line breaks in a row), 0x2000 RemoveTrailingLines (trailing CR,
// LF, tab and space of the result are cut), 0x4000 RemoveNewLines. A blank is a space or a tab.
//
// Every LF is written as CR LF and every CR of the source is dropped. The text counts as changed every
// time, so it is always written back, an empty text too. Letters are the ASCII letters only: every byte above
// 0x7F passes through as it is and counts as a non-letter, so UTF-8 text keeps its multi-byte characters.
//
// Trace (with a debugger): RenderTitle, ScriptName, "Flags" (the names of the bits set, only when
// Flags is not 0) and "Source"; the layer adds "New Data Text" and "Status".
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ModifierImpl.h"
#include "framework/registration/Categories.h"
#include "platform/com/ComError.h"

#include <string>
#include <string_view>

inline constexpr CLSID CLSID_KVBSimpleModifier = MakeGuid("9F4E3427-AA55-441B-B2DE-B65A9E2F84BD");

inline constexpr KVBComponentRegistration KVBSimpleModifierRegistration{
    "Components.KVBSimpleModifier.1", "Components.KVBSimpleModifier", "KVBSimpleModifier Class",
    KVBCategoryModifiers, "SimpleModifier"};

class CKVBSimpleModifier final
    : public CKVBModifierImpl<CKVBSimpleModifier, CLSID_KVBSimpleModifier, 292,
                              KVBCommandId(KVBCommandGroup::Modifiers, 5), KVBSimpleModifierRegistration> {
public:
    static constexpr const char* helpPage = "SimpleModifier";
    static constexpr vlm::ErrorSource errors{u"Modifier", IKVBModifier::iid};

    // RenderTitle "Simple Modifier", InternalScriptName "SimpleModifier", Category 512, IsSafeable 1,
    // Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The rewrite into out; always true.
    bool ModifyText(std::string_view text, std::string& out);
    // The resizable "Simple Modifier" sheet (SimpleModifierConfig.h) over Source, SourceName and Flags;
    // without a descriptor nothing is shown and *flags stays. S_OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    HRESULT RunSheet(IUnknown* context, LONG* flags);
};
