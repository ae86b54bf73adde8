// The script fragment of the Simple Condition: "var K_Retval = K.Check(ARGUMENT);" with K its script
// name and ARGUMENT what the stored Source and SourceName name:
//
// | Source | argument                                                                    |
// | 0      | message.Subject                                                             |
// | 1      | message.Body                                                                |
// | 2      | message.SenderEmail                                                         |
// | 3      | message.SenderName                                                          |
// | 4      | message.RecipientEmail                                                      |
// | 5      | message.RecipientName                                                       |
// | 6      | message.Header("NAME"), NAME as an escaped string literal (ScriptString.h)  |
// | 7      | NAME.value, NAME being declared first as the script variable "NAME new Object" |
// | other  | undefined                                                                   |
//
// SourceName comes from stored text, so it never reaches the script as code: the header name is a
// string literal whatever it holds, and a variable name is written only when it is a script
// identifier (ScriptIdentifier.h); otherwise the check is given no value (undefined), which only the
// action "Empty" accepts, as for a Source outside the list.
#pragma once

#include "platform/com/Types.h"

#include <string>
#include <string_view>

struct KVBTextConditionArgument {
    std::string argument;
    // The Variable declaration the argument needs first; empty for none.
    std::string declaration;
};

KVBTextConditionArgument KVBTextConditionSource(LONG source, std::string_view sourceName);
