// What the modifier layer (ModifierImpl.h) reads and writes on a message, and the call it writes into
// its rule's script.
//
// Fields of Update: 0 Subject, 1 SenderName, 2 SenderEmail, 3 RecipientName, 4 RecipientEmail (texts,
// each also written to the header of the property's own name, so 1-4 add or replace the pairs
// "SenderName", "SenderEmail", "RecipientName" and "RecipientEmail"), 5 BodyObject, 6 TextBodyObject,
// 7 HTMLBodyObject, 8 FullMessageObject, 9 AllHeadersObject (data objects).
//
// The call, with K the script name and "Retval = " before it when the component is safe:
//
// | Source            | call                                                              |
// | 0-5, 10-13        | K.Update(message, FIELD);  (0→0, 1→5, 2→2, 3→1, 4→4, 5→3, 10→6 ... 13→9) |
// | 6                 | K.UpdateHeader(message, NAME as an escaped string literal);         |
// | 7                 | K.UpdateVariable(NAME);  NAME being a script identifier              |
// | any other         | K.Update(message, -1);  which changes nothing and fails              |
//
// SourceName comes from stored text, so it never reaches the script as code: a variable name that is
// not a script identifier gets the failing call of an unknown Source, and the rule still compiles.
#pragma once

#include "framework/interfaces/MessageInterface.h"

#include <string>
#include <string_view>

namespace vlm {

struct ModifierTextField {
    HRESULT (IKVBMessage::*get)(BSTR*);
    HRESULT (IKVBMessage::*put)(BSTR);
    const char16_t* header;
};

struct ModifierObjectField {
    HRESULT (IKVBMessage::*get)(IKVBDataObject**);
    HRESULT (IKVBMessage::*put)(IKVBDataObject*);
};

// Field 0-4, else null.
const ModifierTextField* ModifierTextFieldOf(LONG field);
// Field 5-9, else null.
const ModifierObjectField* ModifierObjectFieldOf(LONG field);

// Whether the call names the variable sourceName, which the script must then declare.
bool ModifierCallUsesVariable(LONG source, std::string_view sourceName);
std::string ModifierFragment(std::string_view scriptName, bool safe, LONG source,
                             std::string_view sourceName);

} // namespace vlm
