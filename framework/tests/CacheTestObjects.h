// Objects for the cache and session tests that count the references held on them.
#pragma once

#include "platform/com/Unknown.h"

#include <functional>
#include <utility>

// Lives on the caller's heap or stack; refs starts at 1, the test's own reference. When the count
// falls back to 1, onlyTestLeft runs (a release that reaches back into its holder).
struct CacheTestObject : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        if (--refs == 1 && onlyTestLeft)
            std::exchange(onlyTestLeft, nullptr)();
        return refs;
    }

    ULONG refs = 1;
    std::function<void()> onlyTestLeft;
};
