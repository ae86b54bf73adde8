// CKVBDebugMessage (coclass KVBDebugMessage, "Debug Message Helper"): a helper that only carries an
// author's note, its descriptor's String, in a rule's "Debug Messages" holder (category 32). It adds
// nothing to the rule script and is listed under no category key.
//
// Configure shows the note (the descriptor's StringAsObject bytes) in the log viewer
// (LogViewerDialog.h). Only when the viewer ends with OK, *flags was 1 on entry and the text differs
// from the note byte for byte is the note rewritten and *flags 1; otherwise *flags becomes 0.
// Without a descriptor it changes nothing.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/HelperImpl.h"
#include "framework/registration/Categories.h"

inline constexpr CLSID CLSID_KVBDebugMessage = MakeGuid("3235686B-6D84-424B-A5D6-AD0FC2A4162C");

inline constexpr KVBComponentRegistration KVBDebugMessageRegistration{
    "Components.KVBDebugMessage.1", "Components.KVBDebugMessage", "DebugMessage Class", 0, {}};

class CKVBDebugMessage final
    : public CKVBHelperImpl<CKVBDebugMessage, CLSID_KVBDebugMessage, 231,
                            KVBCommandId(KVBCommandGroup::Helpers, 0), KVBDebugMessageRegistration> {
public:
    static constexpr const char* helpPage = "DebugOverview";

    HRESULT SetupDescriptor(IKVBComponent* descriptor) {
        return KVBSetDescriptorDefaults(descriptor, "Debug Message Helper", "DebugMessageHelper",
                                        KVBCategoryHelpers, 0, 0);
    }
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
