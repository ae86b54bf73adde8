// The Parse call the Line and Date Parsers write into a rule's script.
#pragma once

#include <string>
#include <string_view>

// "Retval = " when safe, then scriptName + ".Parse" + sourcePart + "," + name + ");", with no blank after
// the comma. A name that is not a script identifier could not stand in the call: the fragment then
// parses the empty text into null, which finds nothing and stores nothing.
std::string KVBParseFragment(std::string_view scriptName, bool safe, std::string_view sourcePart,
                             std::string_view name);
