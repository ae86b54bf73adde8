#include "iterators/Stopper.h"

#include "framework/layers/ComponentInterface.h"
#include "framework/persistence/CustomProperty.h"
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
        vlm::Variant value(int32_t{0});
        get_CustomProperty(properties.Get(), "Result", value.Get());
        if (SUCCEEDED(value.ChangeType(VT_I4)))
            result = value.Get()->lVal;
    }
    const char* outcome = result == kSucceeded ? "Retval = true;"
                          : result == kFailed  ? "Retval = false;"
                                               : "";
    return GenerateScriptPieces(engine, {outcome, "Stopped = true;"});
}
