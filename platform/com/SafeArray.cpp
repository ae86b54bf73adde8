#include "platform/com/SafeArray.h"

#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// The element type lives just before the descriptor, as FADF_HAVEVARTYPE arrays keep it.
constexpr std::size_t kPrefix = 16;
constexpr USHORT kMaxDims = 64;

VARTYPE& VartypeOf(SAFEARRAY* psa) {
    return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - sizeof(VARTYPE));
}

ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(IUnknown*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
        return FADF_HAVEVARTYPE;
    }
}

// Bound of the dim-th dimension counted from the left (0-based); the descriptor keeps them reversed.
SAFEARRAYBOUND& BoundOf(SAFEARRAY* psa, UINT dim) {
    return psa->rgsabound[psa->cDims - 1 - dim];
}

bool CountElements(SAFEARRAY* psa, std::size_t& count) {
    std::size_t n = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        ULONG e = psa->rgsabound[d].cElements;
        if (e && n > std::numeric_limits<std::size_t>::max() / e)
            return false;
        n *= e;
    }
    count = n;
    return true;
}

std::size_t ElementCount(SAFEARRAY* psa) {
    std::size_t n = 0;
    CountElements(psa, n);
    return n;
}

// Frees what the elements in [from, to) own; elements of plain types own nothing and are not visited.
void ReleaseElements(SAFEARRAY* psa, std::size_t from, std::size_t to) {
    if (!(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)))
        return;
    auto* base = static_cast<char*>(psa->pvData);
    for (std::size_t i = from; i < to; ++i) {
        void* element = base + i * psa->cbElements;
        if (psa->fFeatures & FADF_BSTR) {
            SysFreeString(*static_cast<BSTR*>(element));
        } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            if (auto* unk = *static_cast<IUnknown**>(element))
                unk->Release();
        } else if (psa->fFeatures & FADF_VARIANT) {
            VariantClear(static_cast<VARIANT*>(element));
        }
    }
}

void ClearElements(SAFEARRAY* psa, std::size_t from, std::size_t to) {
    ReleaseElements(psa, from, to);
    auto* base = static_cast<char*>(psa->pvData);
    if (to > from)
        std::memset(base + from * psa->cbElements, 0, (to - from) * psa->cbElements);
}

// Copies one element into zeroed storage, duplicating what the element owns.
HRESULT CopyElement(SAFEARRAY* psa, const void* from, void* to) {
    if (psa->fFeatures & FADF_BSTR) {
        BSTR s = *static_cast<const BSTR*>(from);
        BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
        if (s && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(to) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* unk = *static_cast<IUnknown* const*>(from);
        if (unk)
            unk->AddRef();
        *static_cast<IUnknown**>(to) = unk;
    } else if (psa->fFeatures & FADF_VARIANT) {
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    } else {
        std::memcpy(to, from, psa->cbElements);
    }
    return S_OK;
}

SAFEARRAY* AllocDescriptor(VARTYPE vt, UINT cDims) {
    std::size_t size = kPrefix + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<char*>(std::calloc(1, size));
    if (!block)
        return nullptr;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = ElementSize(vt);
    VartypeOf(psa) = vt;
    return psa;
}

void FreeDescriptor(SAFEARRAY* psa) {
    std::free(reinterpret_cast<char*>(psa) - kPrefix);
}

HRESULT OffsetOf(SAFEARRAY* psa, const LONG* indices, std::size_t& offset) {
    std::size_t index = 0, stride = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& b = BoundOf(psa, d);
        int64_t i = int64_t(indices[d]) - b.lLbound;
        if (i < 0 || i >= int64_t(b.cElements))
            return DISP_E_BADINDEX;
        index += static_cast<std::size_t>(i) * stride;
        stride *= b.cElements;
    }
    offset = index * psa->cbElements;
    return S_OK;
}

// Element storage is zeroed unless the caller asks for it as allocated.
SAFEARRAY* CreateArray(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* bounds, bool zeroed) {
    if (cDims == 0 || cDims > kMaxDims || !bounds || ElementSize(vt) == 0)
        return nullptr;
    SAFEARRAY* psa = AllocDescriptor(vt, cDims);
    if (!psa)
        return nullptr;
    for (UINT d = 0; d < cDims; ++d)
        BoundOf(psa, d) = bounds[d];
    std::size_t count = 0;
    if (!CountElements(psa, count) || count > std::numeric_limits<std::size_t>::max() / psa->cbElements) {
        FreeDescriptor(psa);
        return nullptr;
    }
    const std::size_t allocated = count ? count : 1;
    psa->pvData = zeroed ? std::calloc(allocated, psa->cbElements) : std::malloc(allocated * psa->cbElements);
    if (!psa->pvData) {
        FreeDescriptor(psa);
        return nullptr;
    }
    return psa;
}
} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* bounds) {
    return CreateArray(vt, cDims, bounds, true);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

SAFEARRAY* vlm::SafeArrayCreateVectorUnfilled(VARTYPE vt, LONG lowerBound, ULONG elements) {
    if (FeaturesOf(vt) != FADF_HAVEVARTYPE)
        return nullptr;
    SAFEARRAYBOUND bound{elements, lowerBound};
    return CreateArray(vt, 1, &bound, false);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    ReleaseElements(psa, 0, ElementCount(psa));
    std::free(psa->pvData);
    FreeDescriptor(psa);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == std::numeric_limits<ULONG>::max())
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (!psa || !data)
        return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    *data = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* indices, void** element) {
    if (!psa || !indices || !element)
        return E_INVALIDARG;
    std::size_t offset = 0;
    HRESULT hr = OffsetOf(psa, indices, offset);
    *element = SUCCEEDED(hr) ? static_cast<char*>(psa->pvData) + offset : nullptr;
    return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* value) {
    if (!psa || !indices || !value)
        return E_INVALIDARG;
    void* element = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &element);
    if (FAILED(hr))
        return hr;
    if (psa->fFeatures & FADF_VARIANT)
        VariantInit(static_cast<VARIANT*>(value));
    return CopyElement(psa, element, value);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value) {
    if (!psa || !indices)
        return E_INVALIDARG;
    void* element = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &element);
    if (FAILED(hr))
        return hr;
    if (psa->fFeatures & FADF_VARIANT)
        return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
    // BSTR and interface elements are put from the pointer itself, other types from what value points at.
    bool byPointer = psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
    if (!byPointer && !value)
        return E_INVALIDARG;
    // Copy before clearing: value may be the element's own contents.
    alignas(std::max_align_t) char fresh[sizeof(VARIANT)] = {};
    hr = CopyElement(psa, byPointer ? static_cast<const void*>(&value) : value, fresh);
    if (FAILED(hr))
        return hr;
    std::size_t index = (static_cast<char*>(element) - static_cast<char*>(psa->pvData)) / psa->cbElements;
    ClearElements(psa, index, index + 1);
    std::memcpy(element, fresh, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* bound) {
    if (!psa || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > psa->cDims)
        return DISP_E_BADINDEX;
    *bound = BoundOf(psa, dim - 1).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* bound) {
    if (!psa || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > psa->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = BoundOf(psa, dim - 1);
    *bound = static_cast<LONG>(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt)
        return E_INVALIDARG;
    *vt = VartypeOf(psa);
    return S_OK;
}

HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* target) {
    if (!source || !target || source->cDims != target->cDims || source->cbElements != target->cbElements ||
        VartypeOf(source) != VartypeOf(target))
        return E_INVALIDARG;
    for (UINT d = 0; d < source->cDims; ++d)
        if (source->rgsabound[d].cElements != target->rgsabound[d].cElements)
            return E_INVALIDARG;
    std::size_t count = ElementCount(source);
    ClearElements(target, 0, count);
    auto* from = static_cast<const char*>(source->pvData);
    auto* to = static_cast<char*>(target->pvData);
    for (std::size_t i = 0; i < count; ++i) {
        HRESULT hr = CopyElement(source, from + i * source->cbElements, to + i * target->cbElements);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!psa)
        return S_OK;
    SAFEARRAYBOUND bounds[kMaxDims];
    for (UINT d = 0; d < psa->cDims; ++d)
        bounds[d] = BoundOf(psa, d);
    SAFEARRAY* copy = SafeArrayCreate(VartypeOf(psa), psa->cDims, bounds);
    if (!copy)
        return E_OUTOFMEMORY;
    HRESULT hr = SafeArrayCopyData(psa, copy);
    if (FAILED(hr)) {
        SafeArrayDestroy(copy);
        return hr;
    }
    *out = copy;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* newBound) {
    if (!psa || !newBound)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // Only the rightmost dimension changes; it varies slowest, so elements keep their places.
    std::size_t inner = 1;
    for (UINT d = 1; d < psa->cDims; ++d)
        inner *= psa->rgsabound[d].cElements;
    std::size_t oldCount = inner * psa->rgsabound[0].cElements;
    if (newBound->cElements &&
        inner > std::numeric_limits<std::size_t>::max() / newBound->cElements / psa->cbElements)
        return E_OUTOFMEMORY;
    std::size_t newCount = inner * newBound->cElements;
    if (newCount < oldCount)
        ClearElements(psa, newCount, oldCount);
    void* data = std::realloc(psa->pvData, (newCount ? newCount : 1) * psa->cbElements);
    if (!data)
        return E_OUTOFMEMORY;
    psa->pvData = data;
    if (newCount > oldCount)
        std::memset(static_cast<char*>(data) + oldCount * psa->cbElements, 0,
                    (newCount - oldCount) * psa->cbElements);
    psa->rgsabound[0] = *newBound;
    return S_OK;
}
