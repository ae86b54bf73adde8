/*
 * Builds the variable declarations and the opening of an iterator's script loop;
 * KVBMakeIteratorScript checks the names, then splices the text from KVBIteratorSourcePart into
 * the Start call.
 */
#include "framework/layers/IteratorScript.h"

#include "framework/layers/SourceCall.h"
#include "framework/variables/ScriptIdentifier.h"

std::string KVBIteratorSourcePart(LONG source, std::string_view sourceName, std::string& sourceVariable) {
    if (source != vlm::kSourceCustomVariable)
        return vlm::SourceCallPart(source, sourceName);
    if (!KVBIsScriptIdentifier(sourceName))
        return std::string(vlm::kEmptySourcePart);
    // Handed back so the caller can register the variable; the parenthesis stays open for the
    // arguments that follow.
    sourceVariable = sourceName;
    return "(" + sourceVariable + ".value";
}

KVBIteratorScript KVBMakeIteratorScript(std::string_view scriptName, std::string_view name,
                                        std::string_view number, LONG source, std::string_view sourceName) {
    KVBIteratorScript script;
    const bool nameUsable = KVBIsScriptIdentifier(name);
    const bool numberUsable = KVBIsScriptIdentifier(number);
    if (nameUsable)
        script.variables.push_back(std::string(name) + " new Object");
    if (numberUsable)
        script.variables.push_back(std::string(number) + " new Object");
    // An empty number is accepted, an unusable one is not; a usable name stays declared even here.
    if (!nameUsable || (!number.empty() && !numberUsable)) {
        script.code = KVBNoIteratorLoop;
        return script;
    }
    const std::string k(scriptName);
    const std::string n(name);
    // With script name K, name n, no number and custom variable v, the first line is var K_Retval
    // = K.Start(v.value,n); and since the loop leaves K_Retval unchanged, an emptied n.value ends
    // it.
    script.code = "var " + k + "_Retval = " + k + ".Start" +
                  KVBIteratorSourcePart(source, sourceName, script.sourceVariable) + "," + n +
                  (number.empty() ? "" : "," + std::string(number)) + ");\nfor(;" + k +
                  "_Retval && !Stopped && Retval && " + n + ".value != null;" + k + ".Next())\n{";
    return script;
}
