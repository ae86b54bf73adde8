// The source argument of the calls that parsers and iterators write into their rule's script: what
// follows the method name ("Parse", "Start"), so that "K.Parse" + part + ", Name);" calls Parse or
// Parse2 on the source that Source and SourceName select:
//
// | Source         | part                                                                   |
// | 0, 2, 3, 4, 5  | "(message.Subject", "(message.SenderEmail", ... (the message's text fields) |
// | 1, 10, 11, 12, 13 | "2(message.BodyObject", "2(message.TextBodyObject", ... (data objects) |
// | 6              | "(message.Header(" + NAME as an escaped string literal + ")"            |
// | 7              | "2(" + NAME, NAME being a script identifier                            |
// | any other      | "(\"\"": the empty text, in which nothing is found                     |
//
// SourceName comes from stored text, so it never reaches the script as code: a variable name that is
// not a script identifier (ScriptIdentifier.h) gives the empty text as an unknown Source does, and the
// rule still compiles.
#pragma once

#include "platform/com/Types.h"

#include <string>
#include <string_view>

namespace vlm {
inline constexpr LONG kSourceHeaderField = 6;
inline constexpr LONG kSourceCustomVariable = 7;
// The part of a call on a text in which nothing is found.
inline constexpr std::string_view kEmptySourcePart = "(\"\"";

std::string SourceCallPart(LONG source, std::string_view sourceName);
// Whether SourceCallPart names the variable sourceName, which the script must then declare.
bool SourceCallUsesVariable(LONG source, std::string_view sourceName);
} // namespace vlm
