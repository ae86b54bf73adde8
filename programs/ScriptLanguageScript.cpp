/*
 * Writes the script lines by which a rule hands its variables to a language component and runs it;
 * the declarations go out first, then one closing piece with the call.
 */
#include "programs/ScriptLanguageScript.h"

#include "framework/text/BstrText.h"
#include "framework/variables/ScriptIdentifier.h"
#include "platform/com/ActiveScript.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

namespace {

// The temporary BSTR lives until the end of the statement, which covers the put call.
void PutScriptText(IKVBScriptEngine* rule, HRESULT (IKVBScriptEngine::*put)(BSTR), const std::string& text) {
    (rule->*put)(KVBBstrText(text).Get());
}

} // namespace

bool KVBRuleHasDebugItem(IKVBScriptEngine* rule) {
    ComPtr<IActiveScriptSite> site;
    if (FAILED(QueryInterfaceTo(rule, site)))
        return false;
    ComPtr<IUnknown> debug;
    // The returned pointer decides, not the HRESULT; an unknown item leaves it null.
    site->GetItemInfo(u"debug", SCRIPTINFO_IUNKNOWN, debug.ReleaseAndGetAddressOf(), nullptr);
    return debug != nullptr;
}

void KVBWriteScriptLanguageCall(IKVBScriptEngine* rule, const std::string& name,
                                const std::vector<std::string>& variables, bool safe) {
    for (const std::string& variable : variables) {
        if (!KVBIsScriptIdentifier(variable))
            continue;
        PutScriptText(rule, &IKVBScriptEngine::put_Variable, variable + " new Object");
        PutScriptText(rule, &IKVBScriptEngine::put_Code,
                      name + ".AddVariable(\"" + variable + "\"," + variable + ");");
    }
    // For a component X with debug and safe set, the piece reads X.AddVariable("message",
    // message); then X.AddVariable("debug", debug); then Retval = X.Execute(); on three lines.
    std::string piece = name + ".AddVariable(\"message\", message);\n";
    if (KVBRuleHasDebugItem(rule))
        piece += name + ".AddVariable(\"debug\", debug);\n";
    if (safe)
        piece += "Retval = ";
    piece += name + ".Execute();";
    PutScriptText(rule, &IKVBScriptEngine::put_Code, piece);
}
