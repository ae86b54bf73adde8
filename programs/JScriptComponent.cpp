/*
 * Adds the user's script code, and the global variables it relies on, to the script being
 * generated. GlobalNames splits the stored list anew at each call, and both the generation and the
 * variable count work from its result.
 */
#include "programs/JScriptComponent.h"

#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ScriptIdentifier.h"

#include <algorithm>

HRESULT CKVBJScriptProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "JScript Component", "JSComponent", KVBCategoryProcessors, 1,
                                    0);
}

std::vector<std::string> CKVBJScriptProcessor::GlobalNames() const {
    std::vector<std::string> names;
    const std::string list = customString_.Get() ? KVBAnsiText(customString_.Get()) : std::string();
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        // The cut comes before the carriage returns are removed, so a "\r" counts towards the
        // limit. "a\r\n\r\nb" gives a and b, as the emptied middle line is skipped.
        std::string line = list.substr(at, std::min(end - at, kKVBMaxScriptVariableLine));
        std::erase(line, '\r');
        if (!line.empty())
            names.push_back(std::move(line));
        at = end + 1;
    }
    return names;
}

HRESULT CKVBJScriptProcessor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    if (!engine)
        return E_POINTER;
    // The rule's generation logs a name that is no script identifier.
    for (const std::string& name : GlobalNames())
        if (KVBIsScriptIdentifier(name))
            engine->put_Variable(KVBBstrText(name + " new Object").Get());
    vlm::Bstr code;
    if (Descriptor())
        Descriptor()->get_String(code.ReleaseAndGetAddressOf());
    // The temporary string lives until put_Code returns, so a missing code text is passed as an
    // empty string, not as null.
    engine->put_Code(code.Get() ? code.Get() : vlm::Bstr(u"").Get());
    return RegisterScriptItem(engine);
}

HRESULT CKVBJScriptProcessor::GetVariableCount(LONG* count) {
    if (!count)
        return S_OK;
    // Kept so that variableNames_ holds exactly the names counted.
    variableNames_ = GlobalNames();
    *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}
