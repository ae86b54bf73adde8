/*
 * Reads a numeric driver setting and declares a driver's variables to the script engine.
 */
#include "senders/DriverSettings.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/variables/ScriptIdentifier.h"
#include "platform/com/Bstr.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

LONG KVBCustomLong(IKVBComponent* descriptor, const char* name, LONG fallback) {
    ComPtr<IKVBPropertyArray> properties;
    if (!descriptor || FAILED(descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
        !properties)
        return fallback;
    // Starts as the fallback, so a lookup that leaves the value alone still yields it.
    vlm::Variant value(fallback);
    get_CustomProperty(properties.Get(), name, value.Get());
    // Text that reads as a number converts, "250" to 250; "abc" fails and gives the fallback.
    return SUCCEEDED(value.ChangeType(VT_I4)) ? value.Get()->lVal : fallback;
}

HRESULT KVBDeclareDriverVariable(IKVBScriptEngine* engine, BSTR scriptName, const std::string& name) {
    if (!engine)
        return E_POINTER;
    if (KVBIsScriptIdentifier(name)) {
        const vlm::Bstr wide(vlm::AnsiToWide(name));
        engine->put_Variable2(scriptName, wide.Get(), wide.Get(), nullptr);
    }
    return S_OK;
}
