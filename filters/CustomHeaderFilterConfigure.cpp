/*
 * Runs the header filter's sheet and stores the edited header name only when the sheet was
 * accepted.
 */
#include "filters/CustomHeaderFilter.h"

#include "filters/CustomHeaderFilterConfigDialog.h"
#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

HRESULT CKVBCustomHeaderFilter::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(errors, [&] {
        if (!Descriptor())
            return S_OK;
        CCustomHeaderFilterConfigDialog page;
        page.headerName = vlm::WideToAnsi(customString_.View());
        // Stands in for *flags, so the outcome can be tested below even when the caller passes no
        // flags pointer.
        LONG result = flags ? *flags : 0;
        KVBRunLineFilterSheet("Header Field Filter", Descriptor(), context, &result, page, page.regexpFlags);
        if (result == 1)
            put_CustomString(KVBBstrText(page.headerName).Get());
        if (flags)
            *flags = result;
        return S_OK;
    });
}
