/*
 * Runs the parser's settings dialog inside a wrapper that yields the COM result.
 */
#include "parsers/LineParser.h"

#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "parsers/LineParserConfigDialog.h"
#include "parsers/MarkerConfigure.h"

HRESULT CKVBLineParser::Configure(IUnknown* context, LONG* flags) {
    static constexpr vlm::ErrorSource kConfigureErrorSource{u"Parser", IKVBParser::iid};
    return vlm::InterfaceCall(kConfigureErrorSource, [&] {
        // The page lives on the stack, so it is gone once this call returns.
        CKVBLineParserConfigDialog page;
        return KVBConfigureMarkerComponent(*this, page, {"Line Parser", false}, context, flags);
    });
}
