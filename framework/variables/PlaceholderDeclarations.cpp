/*
 * Declares placeholder names to a script engine in two ways. Single names and map keys go through
 * one helper that composes script text, while tree names are handed to the engine as arguments.
 * Both ways pass a name through the identifier check first. The engine's own results are not
 * passed on, so S_OK says only that an engine was given.
 */
#include "framework/variables/PlaceholderDeclarations.h"

#include "framework/text/BstrText.h"
#include "framework/variables/ScriptIdentifier.h"

#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

namespace {

std::string TextOf(const char* text) {
    return text ? text : "";
}

// With call "Mail.AddVariable" and name "total" the Code text is Mail.AddVariable("total",total);
// and the Variable text is "total new Object".
HRESULT Declare(IKVBScriptEngine* engine, const std::string& call, const std::string& name) {
    if (!engine)
        return E_POINTER;
    // The name goes into the script once inside quotes and once bare, so this must come before any
    // text is built. A skipped name counts as success.
    if (!KVBIsScriptIdentifier(name))
        return S_OK;
    engine->put_Code(KVBBstrText(call + "(\"" + name + "\"," + name + ");").Get());
    engine->put_Variable(KVBBstrText(name + " new Object").Get());
    return S_OK;
}

} // namespace

HRESULT KVBDeclareScriptVariable(IKVBScriptEngine* engine, const char* object, const char* name) {
    return Declare(engine, TextOf(object) + ".AddVariable", TextOf(name));
}

HRESULT KVBDeclareScriptCall(IKVBScriptEngine* engine, const char* object, const char* method,
                             const char* name) {
    return Declare(engine, TextOf(object) + "." + TextOf(method), TextOf(name));
}

HRESULT KVBDeclareTreeVariables(IKVBScriptEngine* engine, BSTR scriptName, const KVBVariableTree& names) {
    if (!engine)
        return E_POINTER;
    for (const tBalTree::Node* node = names.First(); node; node = tBalTree::Next(node)) {
        const char* key = static_cast<const char*>(node->key);
        if (!KVBIsScriptIdentifier(key))
            continue;
        const vlm::Bstr name = KVBBstrText(key);
        engine->put_Variable2(scriptName, name.Get(), name.Get(), nullptr);
    }
    return S_OK;
}

HRESULT KVBDeclareMapVariables(IKVBScriptEngine* engine, const char* object, const KVBVariableMap& names) {
    if (!engine)
        return E_POINTER;
    // The engine was checked above, the one cause of a failing result here, so the result needs no
    // look.
    for (const auto& entry : names)
        KVBDeclareScriptVariable(engine, object, entry.first.c_str());
    return S_OK;
}
