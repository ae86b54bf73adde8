/*
 * Holds the component layer's code that does not depend on the component class: filling a new
 * descriptor, registering a script item, binding a script variable and building a help path.
 */
#include "framework/layers/ComponentBase.h"

#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

#include <string>

HRESULT KVBSetDescriptorDefaults(IKVBComponent* descriptor, const char* renderTitle,
                                 const char* internalScriptName, LONG category, LONG isSafeable, LONG safe) {
    if (!descriptor)
        return E_POINTER;
    // A null argument becomes an empty text, not a null BSTR.
    descriptor->put_RenderTitle(KVBBstrText(renderTitle ? renderTitle : "").Get());
    descriptor->put_InternalScriptName(KVBBstrText(internalScriptName ? internalScriptName : "").Get());
    descriptor->put_Category(category);
    descriptor->put_IsSafeable(isSafeable);
    return descriptor->put_Safe(safe);
}

HRESULT KVBRegisterScriptItem(IKVBScriptEngine* engine, IKVBComponent* descriptor, IDispatch* item) {
    if (!engine)
        return E_POINTER;
    vlm::Bstr name;
    if (descriptor)
        descriptor->get_ScriptName(name.ReleaseAndGetAddressOf());
    // Stays null without an item or when GetTypeInfo fails; the item is still registered then, as
    // it is under a null name when there is no descriptor.
    ComPtr<ITypeInfo> info;
    if (item)
        item->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf());
    return engine->PutItemInfo(name.Get(), 6, item, info.Get());
}

namespace vlm {
HRESULT AddVariableTo(CKVBUnknownStringTree<IDispatch>& variables, BSTR name, IDispatch* variable,
                      LONG* result) {
    if (result)
        *result = 0;
    if (!name)
        return S_OK;
    variables.Insert(KVBAnsiText(name).c_str(), variable);
    if (result)
        *result = 1;
    return S_OK;
}

BSTR MakeHelpPath(const char* page) {
    const std::string path = std::string("vlm.chm::/html/") + (page ? page : "") + ".htm";
    // Detach hands the string to the caller, who must free it; GetHelpPath takes null as out of
    // memory.
    return KVBBstrText(path).Detach();
}
} // namespace vlm
