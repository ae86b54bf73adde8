/*
 * Turns a stored source number and name into the script expression to be checked, plus the
 * declaration it may need.
 */
#include "filters/TextConditionScript.h"

#include "framework/variables/ScriptIdentifier.h"
#include "framework/variables/ScriptString.h"

#include <iterator>

namespace {
constexpr const char* kMessageProperties[] = {"Subject",    "Body",           "SenderEmail",
                                              "SenderName", "RecipientEmail", "RecipientName"};
constexpr LONG kScriptHeaderField = 6;
constexpr LONG kScriptCustomVariable = 7;
constexpr const char* kNoValue = "undefined";
} // namespace

KVBTextConditionArgument KVBTextConditionSource(LONG source, std::string_view sourceName) {
    if (source >= 0 && source < static_cast<LONG>(std::size(kMessageProperties)))
        return {std::string("message.") + kMessageProperties[source], {}};
    if (source == kScriptHeaderField)
        return {"message.Header(" + KVBScriptStringLiteral(sourceName) + ")", {}};
    // Source 7 with the name Total gives "Total.value" and the declaration "Total new Object"; the
    // name "a b" is no identifier and falls through to undefined.
    if (source == kScriptCustomVariable && KVBIsScriptIdentifier(sourceName)) {
        const std::string name(sourceName);
        return {name + ".value", name + " new Object"};
    }
    return {kNoValue, {}};
}
