/*
 * Fills a sender setting's placeholders under a byte limit; the plain form reports an over-long
 * result as false, while the two throwing forms turn it into an error that names the setting.
 */
#include "senders/SenderText.h"

#include "framework/layers/SimpleError.h"
#include "senders/RecipientFill.h"

#include <algorithm>

bool KVBExpandSenderText(std::string_view text, const KVBVariableTree& variables, KVBValueLines lines,
                         std::string& out, std::size_t limit) {
    return KVBFillPlaceholders(text, variables, out, limit, lines);
}

std::string KVBSenderTextTooLongText(const char* name) {
    return std::string("The ") + name + " text would be longer than " + std::to_string(kKVBMaxSenderText) +
           " bytes";
}

std::string KVBFilledSenderText(std::string_view stored, const KVBVariableTree& variables, const char* name,
                                KVBValueLines lines) {
    std::string text;
    // No limit is passed, so the default kKVBMaxSenderText applies, the same number the error text
    // prints.
    if (!KVBExpandSenderText(stored, variables, lines, text))
        ThrowSimpleError(KVBSenderTextTooLongText(name).c_str(), nullptr, E_FAIL);
    return text;
}

std::string KVBFilledRecipientText(std::string_view stored, const KVBVariableTree& variables,
                                   const char* name) {
    std::string text;
    if (!KVBFillRecipientSetting(stored, variables, text, kKVBMaxSenderText))
        ThrowSimpleError(KVBSenderTextTooLongText(name).c_str(), nullptr, E_FAIL);
    return text;
}

void KVBFlattenLineBreaks(std::string& text) {
    // Each byte is replaced on its own, so the length stays the same and a CR LF pair becomes two
    // blanks.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
}
