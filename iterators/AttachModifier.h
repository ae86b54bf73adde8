// CKVBAttachModifier (coclass KVBAttachModifier, "Attachments Modifier"): deletes attachments of the
// message (all of them, or those whose name matches a mask) or adds files or a text as attachments,
// and hands the reassembled message back to the message object. Update works on the whole message
// whatever its field says; UpdateHeader and UpdateVariable never change anything.
//
// Descriptor Flags: bits 0-3 the action (0 delete all attachments, 1 delete those matching the
// custom property "CustomMask", 2 attach the files of the descriptor's String, 3 attach the text
// StartText; others nothing); for action 3, 0x10 names the attachment EndText, 0x20 allows 8-bit
// bytes in its headers and bits 16-19 give its transfer encoding (0 none, 1 quoted-printable,
// 2 base64), and the custom property "CodePage" (created as 0) the code page its text is converted
// to. Every text may hold placeholders, the mask's too. What counts as an attachment: AttachmentRemoval.h;
// how the file list is read: AttachmentFileList.h. A deletion that would leave the message without parts
// changes nothing.
//
// A file that cannot be attached is logged as an error ("Can't attach file: " path CR LF "Error code: "
// and the platform's error code) under the component's ScriptName; the other files are attached. A file
// list that fills past its limit is logged the same way and attaches nothing.
//
// Trace (with a debugger): RenderTitle, ScriptName, "File attached" per file attached, Status.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ModifierImpl.h"
#include "framework/registration/Categories.h"

#include <string>
#include <string_view>

inline constexpr CLSID CLSID_KVBAttachModifier = MakeGuid("D5970DDF-842A-4F5B-84A7-8E809D4FF38E");

// "AttacmentsModifier" is the name the component has always been listed under.
inline constexpr KVBComponentRegistration KVBAttachModifierRegistration{
    "Components.KVBAttachModifier.1", "Components.KVBAttachModifier", "KVBAttachModifier Class",
    KVBCategoryModifiers, "AttacmentsModifier"};

struct IKVBMessagePart;
struct IKVBMessageParts;

class CKVBAttachModifier final
    : public CKVBModifierImpl<CKVBAttachModifier, CLSID_KVBAttachModifier, 290,
                              KVBCommandId(KVBCommandGroup::Modifiers, 3), KVBAttachModifierRegistration> {
public:
    static constexpr const char* helpPage = "AttachModifier";

    // RenderTitle "Attachments Modifier", InternalScriptName "AttachmentsModifier", Category 512,
    // IsSafeable 1, Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // Changes no text.
    bool ModifyText(std::string_view, std::string&) { return false; }

    HRESULT Update(IDispatch* message, LONG field, LONG* result) override;
    // The names in "CustomMask".
    void CollectOwnPlaceholders(KVBVariableTree& names) const;
    // The resizable "Attachments Modifier" sheet (AttachModifierConfig.h, ModifierSheets.cpp).
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Rebuild(IKVBMessage* message);
    ComPtr<IKVBDataObject> AttachFiles(IKVBMessagePart* top);
    ComPtr<IKVBDataObject> AttachText(IKVBMessagePart* top, LONG flags, LONG codePage);
    void ReportAttachFailure(const std::string& path, DWORD error);
    // An error line under the component's ScriptName.
    void LogError(const std::string& text);
};
