#include "engine/GlobalVariable.h"

namespace vlm::globals {

HRESULT CopyOut(const Bstr& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = text.Copy();
    return *out || !text.Get() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyIn(BSTR text, Bstr& field) {
    field = text ? Bstr(std::u16string_view(text, SysStringLen(text))) : Bstr();
    return field.Get() || !text ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegisterVariable(IKVBGlobalVariable* variable, IKVBScriptEngine* engine) {
    if (!engine)
        return E_POINTER;
    ITypeInfo* info = nullptr;
    variable->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info);
    Bstr name;
    variable->get_Name(name.ReleaseAndGetAddressOf());
    engine->put_Variable(name.Get());
    const HRESULT hr = engine->PutItemInfo(name.Get(), 6, variable, info);
    if (info)
        info->Release();
    return hr;
}

} // namespace vlm::globals
