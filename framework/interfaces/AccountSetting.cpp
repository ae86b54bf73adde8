/*
 * Looks up one named custom property of an account and hands it on raw, as a number or as ANSI
 * text; the two typed readers convert a copy, so the stored value keeps its type.
 */
#include "framework/interfaces/AccountSetting.h"

#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

vlm::Variant KVBPeekAccountSetting(IKVBUser* account, const char* name) {
    ComPtr<IKVBPropertyArray> props;
    if (account)
        account->get_CustomProperties(props.ReleaseAndGetAddressOf());
    vlm::Variant value;
    // A failed lookup returns a fresh empty value, not whatever the call may have left in value.
    if (!props || FAILED(props->get_ItemByName(KVBBstrText(name).Get(), value.ReleaseAndGetAddressOf())))
        return vlm::Variant();
    return value;
}

LONG KVBPeekAccountNumber(IKVBUser* account, const char* name) {
    vlm::Variant value = KVBPeekAccountSetting(account, name);
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
}

std::string KVBPeekAccountText(IKVBUser* account, const char* name) {
    vlm::Variant value = KVBPeekAccountSetting(account, name);
    if (FAILED(value.ChangeType(VT_BSTR)) || !value->bstrVal)
        return {};
    return KVBAnsiText(value->bstrVal);
}
