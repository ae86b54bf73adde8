/*
 * Opens the block modifier's settings sheet for the object's own descriptor, passing the caller's
 * context and flags through, as a call on IKVBModifier.
 */
#include "iterators/BlockModifier.h"

#include "framework/layers/DescriptorText.h"
#include "iterators/BlockModifierConfig.h"
#include "iterators/ModifierSheetConfigure.h"

HRESULT CKVBBlockModifier::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Modifier", IKVBModifier::iid}, [&] {
        return KVBConfigureModifierSheet<CKVBBlockModifierConfig>(
            this, Descriptor(), {"Block Modifier", true, true}, context, flags);
    });
}
