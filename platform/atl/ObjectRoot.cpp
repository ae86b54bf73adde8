#include "platform/atl/ObjectRoot.h"

namespace vlm {
namespace {
// Far above any real count and far below wrap-around.
constexpr ULONG kDestroyingCount = 1u << 30;
} // namespace

HRESULT ObjectRoot::InnerQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
        InnerAddRef();
        *ppv = static_cast<IUnknown*>(&inner_);
        return S_OK;
    }
    HRESULT hr = QueryTable(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    hr = QueryExtra(riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

ULONG ObjectRoot::InnerRelease() {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        refs_.store(kDestroyingCount, std::memory_order_relaxed);
        FinalReleaseAndDelete();
    }
    return left;
}
} // namespace vlm
