// The elements of a data event's name or value array. Only a one-dimensional array of BSTR (by value
// or by reference) is read; anything else is not an array of texts. A null element is the empty text.
#pragma once

#include "platform/com/Variant.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm::probe {

std::optional<std::vector<std::u16string>> TextArrayElements(const VARIANT& value);

} // namespace vlm::probe
