#include "framework/layers/IteratorScript.h"

#include "framework/variables/ScriptIdentifier.h"
#include "framework/variables/ScriptString.h"

namespace {

constexpr LONG kHeaderField = 6;
constexpr LONG kScriptVariable = 7;
constexpr char kNoLoop[] = "{\nRetval = false;";
constexpr char kEmptyText[] = "(\"\"";

// The source parts of the message's fields, by Source; null where the source is not a field.
constexpr const char* kFieldParts[] = {
    "(message.Subject",
    "2(message.BodyObject",
    "(message.SenderEmail",
    "(message.SenderName",
    "(message.RecipientEmail",
    "(message.RecipientName",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "2(message.TextBodyObject",
    "2(message.HTMLBodyObject",
    "2(message.FullMessageObject",
    "2(message.AllHeadersObject",
};

std::string SourcePart(LONG source, std::string_view sourceName, std::string& sourceVariable) {
    if (source == kHeaderField)
        return "(message.Header(" + KVBScriptStringLiteral(sourceName) + ")";
    if (source == kScriptVariable) {
        if (!KVBIsScriptIdentifier(sourceName))
            return kEmptyText;
        sourceVariable = sourceName;
        return "(" + sourceVariable + ".value";
    }
    if (source >= 0 && source < static_cast<LONG>(std::size(kFieldParts)) && kFieldParts[source])
        return kFieldParts[source];
    return kEmptyText;
}

} // namespace

KVBIteratorScript KVBMakeIteratorScript(std::string_view scriptName, std::string_view name,
                                        std::string_view number, LONG source, std::string_view sourceName) {
    KVBIteratorScript script;
    const bool nameUsable = KVBIsScriptIdentifier(name);
    const bool numberUsable = KVBIsScriptIdentifier(number);
    if (nameUsable)
        script.variables.push_back(std::string(name) + " new Object");
    if (numberUsable)
        script.variables.push_back(std::string(number) + " new Object");
    if (!nameUsable || (!number.empty() && !numberUsable)) {
        script.code = kNoLoop;
        return script;
    }
    const std::string k(scriptName);
    const std::string n(name);
    script.code = "var " + k + "_Retval = " + k + ".Start" +
                  SourcePart(source, sourceName, script.sourceVariable) + "," + n +
                  (number.empty() ? "" : "," + std::string(number)) + ");\nfor(;" + k +
                  "_Retval && !Stopped && Retval && " + n + ".value != null;" + k + ".Next())\n{";
    return script;
}
