/*
 * Turns a source number into the script statement that runs the condition's check, and converts
 * between source numbers and their positions in the page's list. CallOf picks the method and its
 * argument together, and KVBDictionaryConditionStatement puts the script name around them. Nothing
 * here keeps state.
 */
#include "filters/DictionaryConditionScript.h"

#include "framework/variables/ScriptIdentifier.h"
#include "framework/variables/ScriptString.h"

namespace {

// What a source without an argument passes: a value that is no text, so no hit.
constexpr const char* kNoValue = "undefined";

struct Call {
    const char* method;
    std::string argument;
};

// Check is paired with single text values and Check2 with the message's object properties, so a
// changed argument may need the other method too.
Call CallOf(LONG source, const std::string& sourceName) {
    switch (source) {
    case 0:
        return {"Check", "message.Subject"};
    case 1:
        return {"Check2", "message.BodyObject"};
    case 2:
        return {"Check", "message.SenderEmail"};
    case 3:
        return {"Check", "message.SenderName"};
    case 4:
        return {"Check", "message.RecipientEmail"};
    case 5:
        return {"Check", "message.RecipientName"};
    case kKVBSourceHeaderField:
        return {"Check", "message.Header(" + KVBScriptStringLiteral(sourceName) + ")"};
    case kKVBSourceCustomVariable:
        // The name Score gives Score.value; my-var is no identifier and gives undefined.
        return {"Check", KVBIsScriptIdentifier(sourceName) ? sourceName + ".value" : kNoValue};
    case 10:
        return {"Check2", "message.TextBodyObject"};
    case 11:
        return {"Check2", "message.HTMLBodyObject"};
    case 12:
        return {"Check2", "message.FullMessageObject"};
    case 13:
        return {"Check2", "message.AllHeadersObject"};
    default:
        return {"Check", kNoValue};
    }
}

} // namespace

// Source 13, for example, is found at position 9.
int KVBDictionarySourcePosition(LONG source) {
    for (int i = 0; i < kKVBDictionarySourceCount; ++i)
        if (kKVBDictionarySources[i] == source)
            return i;
    return -1;
}

LONG KVBDictionarySourceAt(int position) {
    return position >= 0 && position < kKVBDictionarySourceCount ? kKVBDictionarySources[position] : -1;
}

std::string KVBDictionaryConditionStatement(const std::string& scriptName, LONG source,
                                            const std::string& sourceName) {
    // Source 0 with script name K gives: var K_Retval = K.Check(message.Subject);
    const Call call = CallOf(source, sourceName);
    return "var " + scriptName + "_Retval = " + scriptName + "." + call.method + "(" + call.argument + ");";
}
