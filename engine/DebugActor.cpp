#include "engine/DebugActor.h"

#include "framework/DebugOutput.h"
#include "framework/ValueExchange.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

namespace {

// A box shows at most this many bytes of the text.
constexpr std::size_t kMaxBoxText = 4095;

KVBMapPlaceholders installed;

struct AlertType {
    UINT icon;
    LONG logType;
};

AlertType TypeOf(LONG flags) {
    switch ((flags >> 4) & 0xF) {
    case 1:
        return {MB_ICONINFORMATION, 0};
    case 2:
        return {MB_ICONWARNING, 1};
    case 3:
        return {MB_ICONERROR, 2};
    default:
        return {0, 0};
    }
}

std::string Ansi(BSTR text) {
    return vlm::WideToAnsi(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

} // namespace

void KVBSetMapPlaceholders(const KVBMapPlaceholders& functions) {
    installed = functions;
}

HRESULT CKVBDebugActor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Debug Alert", "DebugAlert", KVBCategoryActors, 1, 0);
}

HRESULT CKVBDebugActor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!Descriptor())
        return RegisterScriptItem(engine);
    vlm::Bstr name;
    vlm::Bstr text;
    LONG safe = 0;
    Descriptor()->get_ScriptName(name.ReleaseAndGetAddressOf());
    Descriptor()->get_String(text.ReleaseAndGetAddressOf());
    Descriptor()->get_Safe(&safe);
    const std::string scriptName = Ansi(name.Get());
    names_.clear();
    if (installed.collectNames)
        installed.collectNames(Ansi(text.Get()).c_str(), names_);
    if (engine && installed.declareCall)
        for (const auto& entry : names_)
            installed.declareCall(engine, scriptName.c_str(), "Execute2", entry.first.c_str());
    const std::string call = (safe ? "Retval = " : "") + scriptName + ".Execute(this);";
    if (engine)
        engine->put_Code(vlm::Bstr(vlm::AnsiToWide(call)).Get());
    return RegisterScriptItem(engine);
}

HRESULT CKVBDebugActor::Execute2(VARIANT val1, IDispatch* pValue, LONG* pVal) {
    if (pVal)
        *pVal = 0;
    ComPtr<IDispatchEx> variable;
    if (val1.vt != VT_BSTR || !pValue || FAILED(QueryInterfaceTo(pValue, variable)))
        return S_OK;
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(variable->GetDispID(vlm::Bstr(u"value").Get(), 0, &id)))
        return S_OK;
    vlm::Variant value;
    if (FAILED(GetDispatchValueEx(variable.Get(), id, value.Get())) || value.Type() != VT_BSTR)
        return S_OK;
    values_[Ansi(val1.bstrVal)] = Ansi(value.Get()->bstrVal);
    if (pVal)
        *pVal = 1;
    return S_OK;
}

HRESULT CKVBDebugActor::Execute(IDispatch*, LONG* pVal) {
    if (pVal)
        *pVal = 1;
    if (!Descriptor())
        return S_OK;
    vlm::Bstr stored;
    LONG flags = 0;
    Descriptor()->get_String(stored.ReleaseAndGetAddressOf());
    Descriptor()->get_Flags(&flags);
    std::string text = Ansi(stored.Get());
    if (installed.expand)
        text = installed.expand(text.c_str(), values_);
    const AlertType type = TypeOf(flags);
    switch (flags & 0xF) {
    case 0:
        if (text.size() > kMaxBoxText)
            text.resize(kMaxBoxText);
        MessageBoxA(nullptr, text.c_str(), "VLM Debug Alert", type.icon);
        break;
    case 1: {
        vlm::Bstr title;
        Descriptor()->get_RenderTitle(title.ReleaseAndGetAddressOf());
        KVBLogMessage(nullptr, title.Get(), vlm::Bstr(vlm::AnsiToWide(text)).Get(), type.logType);
        break;
    }
    default:
        break;
    }
    return S_OK;
}
