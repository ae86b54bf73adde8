/*
 * Opens the iterator's settings: a page made for this one call goes with the component to
 * KVBConfigureMarkerComponent, whose result the lambda returns to InterfaceCall.
 */
#include "iterators/LineIterator.h"

#include "framework/layers/DescriptorText.h"
#include "iterators/LineIteratorConfigDialog.h"
#include "parsers/MarkerConfigure.h"

HRESULT CKVBLineIterator::Configure(IUnknown* context, LONG* flags) {
    static constexpr vlm::ErrorSource kConfigureErrorSource{u"Iterator", IKVBIterator::iid};
    return vlm::InterfaceCall(kConfigureErrorSource, [&] {
        CKVBLineIteratorConfigDialog page;
        return KVBConfigureMarkerComponent(*this, page, {"Line Iterator", false}, context, flags);
    });
}
