// The IEnumVARIANT that collections hand out from DISPID_NEWENUM (see Enumerator.h for Next, Skip,
// Reset and Clone). Next gives deep copies the caller clears; the items it writes need not be
// initialised, and the ones past *fetched are left as they were.
#pragma once

#include "platform/com/EnumVariant.h"
#include "platform/com/VariantHolder.h"

#include <span>
#include <vector>

namespace vlm {
// Enumerates the given values, taken over as they are.
HRESULT CreateEnumVariant(std::vector<Variant> items, IEnumVARIANT** out);
// Enumerates deep copies of items (VT_BYREF values are copied through); the failing copy's
// HRESULT and a null *out when one cannot be copied.
HRESULT CreateEnumVariant(std::span<const VARIANT> items, IEnumVARIANT** out);
} // namespace vlm
