/*
 * Builds the script line through which a rule calls a line filter's Check, and registers the
 * filter under the name that line uses.
 */
#include "filters/LineFilterImpl.h"

#include "framework/text/BstrText.h"
#include "platform/win32/CodePage.h"

#include <string>

HRESULT KVBWriteLineFilterScript(IKVBScriptEngine* engine, IKVBComponent* descriptor, IDispatch* item,
                                 const char* field) {
    if (!engine)
        return E_POINTER;
    vlm::Bstr name;
    if (descriptor)
        descriptor->get_ScriptName(name.ReleaseAndGetAddressOf());
    // With script name F1 and field Subject this gives: Retval = F1.Check($_vlm_globals,
    // message.Subject);
    const std::string fragment = "Retval = " + vlm::WideToAnsi(name.View()) +
                                 ".Check($_vlm_globals, message." + (field ? field : "") + ");";
    engine->put_Code(KVBBstrText(fragment).Get());
    return KVBRegisterScriptItem(engine, descriptor, item);
}
