/*
 * Prepares what a parser works with: the text to search, taken from a BSTR or from a data window
 * and cut at its first NUL, and the script line that calls the parser.
 */
#include "framework/layers/ParserText.h"

#include "framework/layers/DescriptorText.h"
#include "framework/layers/SourceCall.h"
#include "framework/variables/ScriptIdentifier.h"

#include <algorithm>

std::string vlm::ParserSourceText(BSTR text) {
    if (!text)
        return {};
    std::string ansi = KVBAnsiText(text);
    // Without a NUL, find gives npos and the minimum keeps the full size.
    ansi.resize(std::min(ansi.size(), ansi.find('\0')));
    return ansi;
}

// With a window over "ab\ncd" and "ef\ngh" following it, end moves to the LF after "ef" and the
// result is "ab\ncdef". An empty window stays empty.
std::string vlm::ParserWindowText(const CKVBDataObjectAccess& access) {
    const char* begin = reinterpret_cast<const char*>(access.Begin());
    const char* end = reinterpret_cast<const char*>(access.End());
    const char* limit = reinterpret_cast<const char*>(access.Limit());
    if (!begin || !end || !limit)
        return {};
    // Only a window that ends inside a line reads on, up to that line's end.
    if (end > begin && end[-1] != '\n')
        end = std::find_if(end, limit, [](char c) { return c == '\n' || c == '\0'; });
    const char* nul = std::find(begin, end, '\0');
    return std::string(begin, nul);
}

std::string vlm::ParserFragment(std::string_view scriptName, bool safe, LONG source,
                                std::string_view sourceName, std::string_view name) {
    std::string fragment = safe ? "Retval = " : "";
    fragment += scriptName;
    fragment += ".Parse";
    if (KVBIsScriptIdentifier(name)) {
        // The source part has to bring the opening parenthesis, because only the closing one is
        // written here.
        fragment += SourceCallPart(source, sourceName);
        fragment += ", ";
        fragment += name;
    } else {
        fragment += kEmptySourcePart;
        fragment += ", null";
    }
    fragment += ");";
    return fragment;
}
