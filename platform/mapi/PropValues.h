// Property arrays handed to callers, built in the provider's MAPI memory (Buffers.h): one root block
// for the array, texts and binaries in blocks linked to it.
#pragma once

#include "platform/mapi/PropertyFile.h"

#include <span>

namespace vlm::mapi {

// Texts and binaries longer than this answer MAPI_E_NOT_ENOUGH_MEMORY in GetProps and in table rows,
// as message stores answer for large values: callers read them through OpenProperty's stream.
inline constexpr std::size_t kLongValueBytes = 8192;

// Values for the tags in order. A tag whose property is missing, of another type (PT_UNSPECIFIED
// takes the stored type) or too long gives PT_ERROR with the reason; `errors` says whether any did.
HRESULT BuildValues(std::span<const ULONG> tags, const PropList& props, ULONG* count, LPSPropValue* values,
                    bool* errors);

// Every stored property, in stored order.
HRESULT BuildAllValues(const PropList& props, ULONG* count, LPSPropValue* values);

// A tag array of the given tags in one buffer.
HRESULT BuildTagArray(std::span<const ULONG> tags, LPSPropTagArray* out);

} // namespace vlm::mapi
