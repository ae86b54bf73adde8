/*
 * Joins the given parts into the text of one Parse call.
 */
#include "parsers/ParseFragment.h"

#include "framework/layers/SourceCall.h"
#include "framework/variables/ScriptIdentifier.h"

std::string KVBParseFragment(std::string_view scriptName, bool safe, std::string_view sourcePart,
                             std::string_view name) {
    std::string fragment = safe ? "Retval = " : "";
    fragment += scriptName;
    fragment += ".Parse";
    if (!KVBIsScriptIdentifier(name))
        return fragment + std::string(vlm::kEmptySourcePart) + ",null);";
    // sourcePart has to bring the opening parenthesis itself, since only the closing one is added
    // here.
    fragment += sourcePart;
    fragment += ",";
    fragment += name;
    fragment += ");";
    return fragment;
}
