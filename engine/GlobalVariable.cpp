/*
 * Copies texts in and out of a variable's owned fields and shows a variable to a script engine
 * under its Name. Registration reads the Name, checks it, declares it in the engine and then
 * attaches the object with its type information. A Name that fails the check ends the call with
 * S_OK before the engine is touched.
 */
#include "engine/GlobalVariable.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ScriptIdentifier.h"
#include "platform/win32/CodePage.h"

#include <utility>

namespace vlm::globals {

HRESULT CopyOut(const Bstr& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = text.Copy();
    // A null copy is a failure only when there was a text to copy; a null source gives null and
    // S_OK.
    return *out || !text.Get() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyIn(BSTR text, Bstr& field) {
    // The view takes its length from SysStringLen, so it does not end at an embedded null
    // character.
    field = text ? Bstr(std::u16string_view(text, SysStringLen(text))) : Bstr();
    return field.Get() || !text ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegisterVariable(IKVBGlobalVariable* variable, IKVBScriptEngine* engine, bool& nameReported) {
    if (!engine)
        return E_POINTER;
    Bstr name;
    variable->get_Name(name.ReleaseAndGetAddressOf());
    // A name the script cannot hold would break the rule's script or shadow one of its built-ins: the
    // variable stays out of it, and its placeholders are filled all the same.
    if (!KVBIsScriptIdentifier(WideToAnsi(name.View()))) {
        // The exchange sets the flag as it reads it: the first call goes on to the log, later ones
        // return here. An empty name returns before the flag is touched.
        if (name.View().empty() || std::exchange(nameReported, true))
            return S_OK;
        const std::string line =
            "The global variable \"" + WideToAnsi(name.View()) +
            "\" is left out of the rule scripts: it is no script identifier or names one of "
            "the script's built-ins (Number, Date, String, Object, Math, ...).";
        KVBLogMessage(nullptr, Bstr(u"Global Variables").Get(), KVBBstrText(line).Get(), kKVBLogWarning);
        return S_OK;
    }
    engine->put_Variable(name.Get());
    ITypeInfo* info = nullptr;
    variable->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info);
    const HRESULT hr = engine->PutItemInfo(name.Get(), 6, variable, info);
    if (info)
        info->Release();
    return hr;
}

} // namespace vlm::globals
