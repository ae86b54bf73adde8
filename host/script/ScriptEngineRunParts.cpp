/*
 * Copies an engine's declarations and hand-overs into a caller's block, using version numbers so
 * that a block already holding the current lists is not filled again.
 */
#include "host/script/ScriptEngine.h"

#include <atomic>

namespace {

// Begins at 1, so 0 can mean that no number has been drawn yet; engines share the counter and so
// never hold equal versions.
std::uint64_t NextVersion() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace

HRESULT CKVBScriptEngine::GetRunParts(vlm::ScriptRunParts* parts) {
    if (!parts)
        return E_POINTER;
    if (language_ || pendingLanguage_)
        return S_FALSE;
    // Set before the version test, so it is current even when the lists are not copied.
    parts->processedRule = processedRule_;
    if (partsVersion_ == 0)
        partsVersion_ = NextVersion();
    if (parts->version == partsVersion_)
        return S_OK;
    using Value = vlm::ScriptRunParts::Declaration::Value;
    parts->declarations.clear();
    for (const Declaration& d : declarations_)
        parts->declarations.push_back({d.name, d.initialiser.empty() ? Value::Undefined
                                               : d.newObject         ? Value::NewObject
                                                                     : Value::Other});
    parts->handOvers.clear();
    for (const HandOver& h : handOvers_)
        parts->handOvers.push_back({h.script, h.name, h.valueName});
    parts->version = partsVersion_;
    return S_OK;
}

std::uint64_t CKVBScriptEngine::CodeVersion() {
    if (codeVersion_ == 0)
        codeVersion_ = NextVersion();
    return codeVersion_;
}
