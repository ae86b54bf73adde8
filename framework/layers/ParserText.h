// The texts a parser searches and the fragment it writes, shared by the parser classes
// (ParserImpl.h).
#pragma once

#include "framework/interfaces/DataObjectAccess.h"
#include "platform/com/Types.h"

#include <string>
#include <string_view>

namespace vlm {
// The ANSI form of text up to its first NUL (a null text is empty).
std::string ParserSourceText(BSTR text);
// The lines that start inside the open access's window, the last one running on past the window to
// its own line end (LF) but never past the array; the text ends at its first NUL.
std::string ParserWindowText(const CKVBDataObjectAccess& access);
// "Retval = " when safe, then scriptName + ".Parse" + the source part (SourceCall.h) + ", " + name +
// ");". A name that is not a script identifier (an empty one too) could not stand in the call: the
// fragment then parses the empty text into null, which finds nothing and stores nothing.
std::string ParserFragment(std::string_view scriptName, bool safe, LONG source, std::string_view sourceName,
                           std::string_view name);

} // namespace vlm
