// CKVBDebugMessage (coclass KVBDebugMessage, "Debug Message Helper"): a helper that only carries an
// author's note, its descriptor's String, in a rule's "Debug Messages" holder (category 32). It adds
// nothing to the rule script and is listed under no category key. Configure edits the note in the
// log viewer that the user interface installs (DebugDialogs.h).
#pragma once

#include "engine/DebugDialogs.h"
#include "framework/Categories.h"
#include "framework/CommandIds.h"
#include "framework/HelperImpl.h"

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
    HRESULT Configure(IUnknown* context, LONG* flags) override {
        if (!Descriptor())
            return S_OK;
        const KVBDebugDialogs::Configure edit = KVBGetDebugDialogs().editNote;
        return edit ? edit(Descriptor(), context, flags) : E_NOTIMPL;
    }
};
