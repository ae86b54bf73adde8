// The reference count and identity every object shares, aggregated or not.
//
// An object has two IUnknowns. The non-delegating one owns the count and answers QueryInterface
// from the object's own table; it is the object's identity when it stands alone, and what the
// outer object holds when it is aggregated. The delegating one, behind every other interface,
// passes AddRef, Release and QueryInterface to the outer unknown when there is one, else to the
// non-delegating one. ComClass (ComClass.h) builds on this; nothing else derives from it.
#pragma once

#include "platform/com/Unknown.h"

#include <atomic>

namespace vlm {
namespace detail {
struct ObjectLifetime;
}

class ObjectRoot {
public:
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    // The unknown that speaks for the whole object: the outer one when aggregated. Not AddRef'ed.
    IUnknown* ControllingUnknown() { return outer_ ? outer_ : &inner_; }
    bool IsAggregated() const { return outer_ != nullptr; }

protected:
    ObjectRoot() = default;
    virtual ~ObjectRoot() = default;

    HRESULT DelegatingQueryInterface(REFIID riid, void** ppv) {
        return outer_ ? outer_->QueryInterface(riid, ppv) : InnerQueryInterface(riid, ppv);
    }
    ULONG DelegatingAddRef() { return outer_ ? outer_->AddRef() : InnerAddRef(); }
    ULONG DelegatingRelease() { return outer_ ? outer_->Release() : InnerRelease(); }

private:
    friend struct detail::ObjectLifetime;

    class NonDelegatingUnknown final : public IUnknown {
    public:
        explicit NonDelegatingUnknown(ObjectRoot& owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner_.InnerQueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner_.InnerAddRef(); }
        ULONG Release() override { return owner_.InnerRelease(); }

    private:
        ObjectRoot& owner_;
    };

    // IUnknown answers the non-delegating unknown, so identity never depends on which
    // interface was asked; other IIDs go to the table, then to the class's extra entries.
    HRESULT InnerQueryInterface(REFIID riid, void** ppv);
    ULONG InnerAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // At zero: FinalRelease, then delete. The count is parked high meanwhile, so AddRef/Release
    // pairs inside FinalRelease cannot destroy the object a second time.
    ULONG InnerRelease();

    // The listed interface for riid, AddRef'ed through it; E_NOINTERFACE when not listed.
    virtual HRESULT QueryTable(REFIID riid, void** ppv) = 0;
    virtual HRESULT QueryExtra(REFIID riid, void** ppv) = 0;
    virtual void FinalReleaseAndDelete() = 0;

    NonDelegatingUnknown inner_{*this};
    std::atomic<ULONG> refs_{0};
    IUnknown* outer_ = nullptr;
};
} // namespace vlm
