// CKVBSourceModifier (coclass KVBSourceModifier, "Message Parts Modifier"): adds, replaces, deletes
// or keeps one part of the message, among its own parts or among the alternatives of its
// multipart/alternative body, and hands the reassembled message back to the message object. Update
// works on the whole message whatever its field says; UpdateHeader and UpdateVariable never change
// anything.
//
// Descriptor Flags: bits 0-3 the action (0 Add New Message Part, 1 Replace Message Part, 2 Delete
// Message Part, 3 Keep Message Part, 4 Add New Alternative Message Part, 5 Replace, 6 Delete and
// 7 Keep Alternative Message Part; others nothing); 0x10 allows 8-bit header bytes in the new part;
// bits 12-15 its transfer encoding (0 none, 1 quoted-printable, 2 base64; an html part is always
// quoted-printable). Custom properties "MimeType" (the type to find and to build; read, never
// created) and "CodePage" (the new part's code page, created as 0). The descriptor's String, its
// placeholders expanded, is the new part's body.
//
// The part searches (MessagePartSearch.h) take a part without Content-Type as text/plain. Adding to
// a multipart/mixed message appends the new part, and adding an alternative to a mixed message
// appends it to the alternative container its first part holds (made from a text first part), which
// goes back in the first place; adding an alternative to a multipart/alternative message appends it.
// Adding an alternative of the type a single-part message has already changes nothing.
//
// Trace (with a debugger): RenderTitle, ScriptName, Status.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ModifierImpl.h"
#include "framework/registration/Categories.h"

#include <string>
#include <string_view>

inline constexpr CLSID CLSID_KVBSourceModifier = MakeGuid("C0ABF830-3480-47E5-B73E-72E7E7D0F13B");

inline constexpr KVBComponentRegistration KVBSourceModifierRegistration{
    "Components.KVBSourceModifier.1", "Components.KVBSourceModifier", "KVBSourceModifier Class",
    KVBCategoryModifiers, "MessagePartsModifier"};

class CKVBSourceModifier final
    : public CKVBModifierImpl<CKVBSourceModifier, CLSID_KVBSourceModifier, 291,
                              KVBCommandId(KVBCommandGroup::Modifiers, 2), KVBSourceModifierRegistration> {
public:
    static constexpr const char* helpPage = "SourceModifier";

    // RenderTitle "Message Parts Modifier", InternalScriptName "MessagePartsModifier", Category 512,
    // IsSafeable 1, Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // Changes no text.
    bool ModifyText(std::string_view, std::string&) { return false; }

    HRESULT Update(IDispatch* message, LONG field, LONG* result) override;
    // The resizable "Message Parts Modifier" sheet (SourceModifierConfig.h, ModifierSheets.cpp).
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    struct Settings;
    bool Rebuild(IKVBMessage* message);
    Settings ReadSettings();
};
