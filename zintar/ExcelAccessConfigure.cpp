/*
 * Runs the settings dialog for the component, passing the range text from customString_ to the
 * page and back through put_CustomString.
 */
#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelAccess.h"
#include "zintar/ExcelAccessConfig.h"
#include "zintar/ExcelSheetConfigure.h"

HRESULT CKVBExcelAccess::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Processor", IKVBProcessor::iid}, [&] {
        CKVBExcelAccessConfig general;
        KVBExcelRunSheet(
            "Excel Access", Descriptor(), context, flags, general,
            [&] { general.range = KVBAnsiText(customString_.Get()); },
            [&] { put_CustomString(KVBBstrText(general.range).Get()); });
        // Drops the settings held from before, since the dialog may have changed what they were
        // based on.
        settings_.reset();
        return S_OK;
    });
}
