/*
 * Supplies a parser that only names itself, shows an empty settings sheet and answers each parse
 * request with zero, so callers get success without any text being read.
 */
#include "parsers/FormParser.h"

#include "framework/ui/PropertySheet.h"
#include "parsers/FormParserConfig.h"

HRESULT CKVBFormParser::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Form Parser", "FormParser", KVBCategoryParsers, 1, 0);
}

HRESULT CKVBFormParser::Configure(IUnknown*, LONG* flags) {
    return vlm::InterfaceCall({u"FormParser", IKVBParser::iid}, [&] {
        // Without a descriptor no sheet is shown and this code leaves flags as it was.
        if (!Descriptor())
            return S_OK;
        // Declared before the sheet that receives its address, so it outlives the sheet.
        CKVBFormParserConfig page;
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        CKVBPropertySheet sheet("Form Parser", flags ? *flags : 0, nullptr, nullptr);
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags);
    });
}

HRESULT CKVBFormParser::Parse(BSTR, IDispatch*, LONG* result) {
    if (result)
        *result = 0;
    return S_OK;
}

HRESULT CKVBFormParser::Parse2(IDispatch* data, IDispatch*, LONG* result) {
    if (result)
        *result = 0;
    ComPtr<IKVBDataObject> object;
    if (data && SUCCEEDED(QueryInterfaceTo(data, object)) && object) {
        CKVBDataObjectAccess access;
        access.Open(object.Get());
    }
    return S_OK;
}
