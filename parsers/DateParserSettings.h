// The Date Parser's settings as its custom properties hold them: a number (0 when missing or not a
// number), a text (empty when missing) and the descriptor's property array (null without one).
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/persistence/PropertyArrayInterface.h"

#include <string>

namespace vlm::date_parser {
// The Source setting: the message's Date field, the system's clock, or a variable.
constexpr LONG kSourceMessageDate = 0;
constexpr LONG kSourceSystemDate = 1;
constexpr LONG kSourceCustom = 2;

LONG Number(IKVBPropertyArray* properties, const char* name);
std::string Text(IKVBPropertyArray* properties, const char* name);
ComPtr<IKVBPropertyArray> PropertiesOf(IKVBComponent* descriptor);
} // namespace vlm::date_parser
