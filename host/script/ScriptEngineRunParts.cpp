#include "host/script/ScriptEngine.h"

HRESULT CKVBScriptEngine::GetRunParts(vlm::ScriptRunParts* parts) {
    if (!parts)
        return E_POINTER;
    if (language_ || pendingLanguage_)
        return S_FALSE;
    using Value = vlm::ScriptRunParts::Declaration::Value;
    parts->declarations.clear();
    for (const Declaration& d : declarations_)
        parts->declarations.push_back({d.name, d.initialiser.empty() ? Value::Undefined
                                               : d.newObject         ? Value::NewObject
                                                                     : Value::Other});
    parts->handOvers.clear();
    for (const HandOver& h : handOvers_)
        parts->handOvers.push_back({h.script, h.name, h.valueName});
    parts->processedRule = processedRule_;
    return S_OK;
}
