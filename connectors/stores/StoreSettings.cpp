/*
 * Turns an account's Flags and custom properties into plain values. The number and text readers
 * fetch the property array, pass get_CustomProperty a holder preset with a default of the wanted
 * type, and convert what comes back. KVBStoreTextIfPresent goes through KVBPeekAccountSetting
 * instead, so that asking creates no setting.
 */
#include "connectors/stores/StoreSettings.h"

#include "framework/interfaces/AccountSetting.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"

namespace {
ComPtr<IKVBPropertyArray> PropertiesOf(IKVBUser* account) {
    ComPtr<IKVBPropertyArray> props;
    if (account)
        account->get_CustomProperties(props.ReleaseAndGetAddressOf());
    return props;
}

std::optional<std::string> TextOf(const VARIANT& value) {
    if (value.vt != VT_BSTR)
        return std::nullopt;
    // A null BSTR stands for empty text, so it counts as present, unlike a value of another type.
    if (!value.bstrVal)
        return std::string();
    return KVBAnsiText(value.bstrVal);
}
} // namespace

LONG KVBStoreFlags(IKVBUser* account) {
    LONG flags = 0;
    // A failed call may have written to flags already, hence the reset.
    if (account && FAILED(account->get_Flags(&flags)))
        flags = 0;
    return flags;
}

LONG KVBStoreNumber(IKVBUser* account, const char* name) {
    ComPtr<IKVBPropertyArray> props = PropertiesOf(account);
    if (!props)
        return 0;
    vlm::Variant value{LONG{0}};
    get_CustomProperty(props.Get(), name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
}

std::string KVBStoreText(IKVBUser* account, const char* name) {
    ComPtr<IKVBPropertyArray> props = PropertiesOf(account);
    if (!props)
        return {};
    vlm::Variant value{std::u16string_view()};
    get_CustomProperty(props.Get(), name, value.Get());
    return TextOf(*value).value_or(std::string());
}

std::optional<std::string> KVBStoreTextIfPresent(IKVBUser* account, const char* name) {
    return TextOf(*KVBPeekAccountSetting(account, name));
}
