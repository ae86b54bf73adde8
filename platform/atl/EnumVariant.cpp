#include "platform/atl/EnumVariant.h"

#include "platform/atl/Enumerator.h"

template <> struct vlm::EnumItemCopy<VARIANT, vlm::Variant> {
    static HRESULT CopyOut(const Variant& from, VARIANT* to) {
        VariantInit(to);
        return VariantCopy(to, from.Get());
    }
    static void Discard(VARIANT* item) { VariantClear(item); }
};

namespace vlm {
HRESULT CreateEnumVariant(std::vector<Variant> items, IEnumVARIANT** out) {
    return CreateSnapshotEnumerator<IEnumVARIANT, VARIANT>(std::move(items), out);
}

HRESULT CreateEnumVariant(std::span<const VARIANT> items, IEnumVARIANT** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<Variant> copies;
    try {
        copies.resize(items.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        HRESULT hr = VariantCopyInd(copies[i].Get(), &items[i]);
        if (FAILED(hr))
            return hr;
    }
    return CreateEnumVariant(std::move(copies), out);
}
} // namespace vlm
