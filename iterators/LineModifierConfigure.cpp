/*
 * Opens the Line Modifier's settings sheet by handing this object, its descriptor, the sheet title
 * and the caller's flags to the shared modifier helper.
 */
#include "iterators/LineModifier.h"

#include "framework/layers/DescriptorText.h"
#include "iterators/LineModifierConfig.h"
#include "iterators/ModifierSheetConfigure.h"

HRESULT CKVBLineModifier::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Modifier", IKVBModifier::iid}, [&] {
        return KVBConfigureModifierSheet<CKVBLineModifierConfig>(
            this, Descriptor(), {"Line Modifier", false, false}, context, flags);
    });
}
