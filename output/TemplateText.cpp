/*
 * Hands expansion to KVBFillPlaceholders unchanged and words the refusal, where a null what counts
 * as an empty string.
 */
#include "output/TemplateText.h"

bool KVBExpandTemplate(std::string_view text, const KVBVariableTree& variables, std::string& out,
                       std::size_t limit) {
    return KVBFillPlaceholders(text, variables, out, limit);
}

std::string KVBTemplateTooLargeText(const char* what, std::size_t limit) {
    return std::string(what ? what : "") + " would be longer than " + std::to_string(limit) + " bytes";
}
