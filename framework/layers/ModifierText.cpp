/*
 * Ties the numbers a modifier works with to the message: a Source becomes a field number in the
 * generated call, and at run time that field number becomes a getter and putter pair.
 * ModifierFragment does the first step while the script is written; the two lookups do the second
 * when the script calls Update. Both steps share one numbering, so the tables and the call must
 * change together.
 */
#include "framework/layers/ModifierText.h"

#include "framework/layers/SourceCall.h"
#include "framework/variables/ScriptIdentifier.h"
#include "framework/variables/ScriptString.h"

#include <iterator>

namespace {

// The row's position is the field number, so a new order would make Update rewrite another
// property.
constexpr vlm::ModifierTextField kTextFields[] = {
    {&IKVBMessage::get_Subject, &IKVBMessage::put_Subject, u"Subject"},
    {&IKVBMessage::get_SenderName, &IKVBMessage::put_SenderName, u"SenderName"},
    {&IKVBMessage::get_SenderEmail, &IKVBMessage::put_SenderEmail, u"SenderEmail"},
    {&IKVBMessage::get_RecipientName, &IKVBMessage::put_RecipientName, u"RecipientName"},
    {&IKVBMessage::get_RecipientEmail, &IKVBMessage::put_RecipientEmail, u"RecipientEmail"},
};

constexpr vlm::ModifierObjectField kObjectFields[] = {
    {&IKVBMessage::get_BodyObject, &IKVBMessage::put_BodyObject},
    {&IKVBMessage::get_TextBodyObject, &IKVBMessage::put_TextBodyObject},
    {&IKVBMessage::get_HTMLBodyObject, &IKVBMessage::put_HTMLBodyObject},
    {&IKVBMessage::get_FullMessageObject, &IKVBMessage::put_FullMessageObject},
    {&IKVBMessage::get_AllHeadersObject, &IKVBMessage::put_AllHeadersObject},
};
// Equals the number of text rows; Update asks the text table first, so a sixth text row would hide
// field 5.
constexpr LONG kFirstObjectField = 5;

// Indexed by Source: the field of Update, -1 where the source is not a message field.
constexpr LONG kFieldOfSource[] = {0, 5, 2, 1, 4, 3, -1, -1, -1, -1, 6, 7, 8, 9};
// The field that no message has: Update changes nothing and fails.
constexpr LONG kNoField = -1;

} // namespace

const vlm::ModifierTextField* vlm::ModifierTextFieldOf(LONG field) {
    if (field < 0 || field >= static_cast<LONG>(std::size(kTextFields)))
        return nullptr;
    return &kTextFields[field];
}

const vlm::ModifierObjectField* vlm::ModifierObjectFieldOf(LONG field) {
    // Field 7 gives index 2, the HTML body; text field 4 gives -1 and is refused.
    const LONG index = field - kFirstObjectField;
    if (index < 0 || index >= static_cast<LONG>(std::size(kObjectFields)))
        return nullptr;
    return &kObjectFields[index];
}

bool vlm::ModifierCallUsesVariable(LONG source, std::string_view sourceName) {
    return source == kSourceCustomVariable && KVBIsScriptIdentifier(sourceName);
}

std::string vlm::ModifierFragment(std::string_view scriptName, bool safe, LONG source,
                                  std::string_view sourceName) {
    std::string fragment = safe ? "Retval = " : "";
    fragment += scriptName;
    fragment += ".Update";
    if (source == kSourceHeaderField) {
        fragment += "Header(message, " + KVBScriptStringLiteral(sourceName);
    } else if (ModifierCallUsesVariable(source, sourceName)) {
        fragment += "Variable(";
        fragment += sourceName;
    } else {
        // Source 10 gives field 6; 14 is past the table and gives -1, as does 7 with a name that
        // is no identifier.
        const bool known = source >= 0 && source < static_cast<LONG>(std::size(kFieldOfSource));
        fragment += "(message, " + std::to_string(known ? kFieldOfSource[source] : kNoField);
    }
    // Closes the parenthesis that each branch above left open.
    fragment += ");";
    return fragment;
}
