#include "parsers/FormParser.h"

HRESULT CKVBFormParser::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Form Parser", "FormParser", KVBCategoryParsers, 1, 0);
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
