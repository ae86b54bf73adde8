/*
 * Hands the Block Parser's settings page, created afresh for the call, to the shared marker
 * configuration routine, inside the interface's error boundary.
 */
#include "parsers/BlockParser.h"

#include "parsers/BlockParserConfigDialog.h"
#include "parsers/MarkerConfigure.h"

HRESULT CKVBBlockParser::Configure(IUnknown* context, LONG* flags) {
    static constexpr vlm::ErrorSource kConfigureErrorSource{u"Parser", IKVBParser::iid};
    return vlm::InterfaceCall(kConfigureErrorSource, [&] {
        CKVBBlockParserConfigDialog page;
        return KVBConfigureMarkerComponent(*this, page, {"Block Parser", true}, context, flags);
    });
}
