// CKVBSizeFilter (coclass KVBSizeFilter, "Size Filter"): the rule fails for messages whose Size
// (in KB) is greater than a lower bound, less than an upper bound, or strictly between the two.
//
// Its settings are the descriptor's custom properties "Larger" and "Smaller" (the bounds, signed)
// and "IsLarger" and "IsSmaller" (the switches; only their low 16 bits count), each a long created
// as 0 when first read. A test is on when its switch is set and its bound is not 0. GenerateScript
// writes nothing without a test on, else "if(" + "message.Size < S" (upper test) + " && " (both) +
// "message.Size > L" (lower test) + ") Retval = false;", and always registers the filter as its
// script item, answering S_OK whatever that answers. The fragment never calls Check, which stays
// the filter layer's.
//
// Configure shows the "Size Filter" sheet (no descriptor, no context, not resizable) with the page
// of SizeFilterConfigDialog.h; after OK the four settings are written back ("Larger", "IsLarger",
// "Smaller", "IsSmaller") and *flags becomes 1, otherwise *flags 0 and nothing changes. Without a
// descriptor it does nothing.
#pragma once

#include "filters/LineFilterImpl.h"
#include "framework/layers/CommandIds.h"

inline constexpr CLSID CLSID_KVBSizeFilter = MakeGuid("D338B42D-488E-491F-B097-2BF1CE741B98");

inline constexpr KVBComponentRegistration KVBSizeFilterRegistration{"Components.KVBSizeFilter.1",
                                                                    "Components.KVBSizeFilter",
                                                                    "KVBSizeFilter Class",
                                                                    KVBCategoryFilters,
                                                                    "SizeFilter",
                                                                    false};

class CKVBSizeFilter final
    : public CKVBFilterImpl<CKVBSizeFilter, CLSID_KVBSizeFilter, kKVBFilterIcon,
                            KVBCommandId(KVBCommandGroup::Filters, 6), KVBSizeFilterRegistration> {
public:
    static constexpr const char* helpPage = "SizeFilter";
    // The size's field number, the default Flags.
    static constexpr LONG kFieldNumber = 9;

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The mask is not used. S_OK; E_POINTER without an engine.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
