/*
 * Opens the Block Iterator's settings page: the dialog lives on the stack for one call, and the
 * shared marker code runs it for this component inside vlm::InterfaceCall, whose result is
 * returned.
 */
#include "iterators/BlockIterator.h"

#include "framework/layers/DescriptorText.h"
#include "iterators/BlockIteratorConfigDialog.h"
#include "parsers/MarkerConfigure.h"

HRESULT CKVBBlockIterator::Configure(IUnknown* context, LONG* flags) {
    static constexpr vlm::ErrorSource kConfigureErrorSource{u"Iterator", IKVBIterator::iid};
    return vlm::InterfaceCall(kConfigureErrorSource, [&] {
        CKVBBlockIteratorConfigDialog page;
        return KVBConfigureMarkerComponent(*this, page, {"Block Iterator", true}, context, flags);
    });
}
