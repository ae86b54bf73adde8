/*
 * Reads single custom properties by starting a variant at the default, letting the stored value
 * replace it and converting the result to the type the caller wants.
 */
#include "parsers/DateParserSettings.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "platform/com/VariantHolder.h"

namespace vlm::date_parser {

LONG Number(IKVBPropertyArray* properties, const char* name) {
    if (!properties)
        return 0;
    // A property the call leaves unset keeps this 0.
    vlm::Variant value(0);
    get_CustomProperty(properties, name, value.Get());
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
}

std::string Text(IKVBPropertyArray* properties, const char* name) {
    if (!properties)
        return {};
    vlm::Variant value(std::u16string_view(u""));
    get_CustomProperty(properties, name, value.Get());
    // A null BSTR stands for an empty string, so it never reaches the text conversion.
    if (FAILED(value.ChangeType(VT_BSTR)) || !value->bstrVal)
        return {};
    return KVBAnsiText(value->bstrVal);
}

ComPtr<IKVBPropertyArray> PropertiesOf(IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties;
    if (descriptor)
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return properties;
}

} // namespace vlm::date_parser
