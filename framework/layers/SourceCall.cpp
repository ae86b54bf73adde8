#include "framework/layers/SourceCall.h"

#include "framework/variables/ScriptIdentifier.h"
#include "framework/variables/ScriptString.h"

#include <iterator>

namespace {
// Indexed by Source; null where the source is not a message property.
constexpr const char* kMessageParts[] = {"(message.Subject",
                                         "2(message.BodyObject",
                                         "(message.SenderEmail",
                                         "(message.SenderName",
                                         "(message.RecipientEmail",
                                         "(message.RecipientName",
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         "2(message.TextBodyObject",
                                         "2(message.HTMLBodyObject",
                                         "2(message.FullMessageObject",
                                         "2(message.AllHeadersObject"};
} // namespace

bool vlm::SourceCallUsesVariable(LONG source, std::string_view sourceName) {
    return source == kSourceCustomVariable && KVBIsScriptIdentifier(sourceName);
}

std::string vlm::SourceCallPart(LONG source, std::string_view sourceName) {
    if (source >= 0 && source < static_cast<LONG>(std::size(kMessageParts)) && kMessageParts[source])
        return kMessageParts[source];
    if (source == kSourceHeaderField)
        return "(message.Header(" + KVBScriptStringLiteral(sourceName) + ")";
    if (SourceCallUsesVariable(source, sourceName))
        return "2(" + std::string(sourceName);
    return std::string(kEmptySourcePart);
}
