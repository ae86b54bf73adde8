/*
 * Produces the script text that ends a rule and runs the sheet that edits its setting.
 * GenerateScript reads "Result" again at each call, so the custom property is what carries the
 * choice from Configure to the script.
 */
#include "iterators/Stopper.h"

#include "framework/layers/ComponentInterface.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/ui/PropertySheet.h"
#include "iterators/StopperConfig.h"
#include "platform/com/VariantHolder.h"

namespace {
constexpr LONG kSucceeded = 1;
constexpr LONG kFailed = 2;
} // namespace

HRESULT CKVBStopActor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Stopper", "Stopper", KVBCategoryStopFlow | KVBCategoryActors,
                                    1, 0);
}

HRESULT CKVBStopActor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    LONG result = 0;
    ComPtr<IKVBPropertyArray> properties;
    if (Descriptor() && SUCCEEDED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) &&
        properties) {
        // The variant starts as a long 0, and a value that does not convert to VT_I4 also leaves
        // result at 0.
        vlm::Variant value(int32_t{0});
        get_CustomProperty(properties.Get(), "Result", value.Get());
        if (SUCCEEDED(value.ChangeType(VT_I4)))
            result = value.Get()->lVal;
    }
    const char* outcome = result == kSucceeded ? "Retval = true;"
                          : result == kFailed  ? "Retval = false;"
                                               : "";
    // With result 2 the pieces are "Retval = false;" and "Stopped = true;"; with 0 the first piece
    // is empty.
    return GenerateScriptPieces(engine, {outcome, "Stopped = true;"});
}

HRESULT CKVBStopActor::Configure(IUnknown*, LONG* flags) {
    return vlm::InterfaceCall({u"Actor", IKVBActor::iid}, [&] {
        CKVBPropertySheet sheet("Stopper", flags ? *flags : 0, Descriptor(), nullptr);
        CKVBStopperConfig page;
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags);
    });
}
