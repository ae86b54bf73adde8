// IUnknown, interface identity and the owning smart pointer.
//
// Every interface is an abstract struct with its virtual functions in the platform's slot order
// and its IID as the static member `iid`; uuidof<I>() reads it. One that extends another interface
// than IUnknown names it with `using BaseInterface = ...;` (see platform/atl/InterfaceChain.h).
#pragma once

#include "platform/com/Guid.h"

#include <type_traits>
#include <utility>

template <class I>
concept ComInterface = requires {
    { I::iid } -> std::convertible_to<const IID&>;
};

template <class I> constexpr const IID& uuidof() {
    static_assert(ComInterface<I>, "an interface needs `static constexpr IID iid = MakeGuid(\"...\");`");
    return I::iid;
}

struct IUnknown {
    static constexpr IID iid = MakeGuid("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid;

// Shares one reference to an interface. Attach/Detach move a reference in and out without counting.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other)
        : ComPtr(static_cast<T*>(other.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) {
        ComPtr(p).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void Reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    // Takes over a reference the caller already holds.
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    // Hands the reference to the caller.
    [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
    // For out-parameters: releases the current pointer and gives the slot.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &p_;
    }
    // Copies a new reference out, as getters do.
    HRESULT CopyTo(T** out) const {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }
    template <class U> HRESULT As(ComPtr<U>& out) const {
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(uuidof<U>(), reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
    }
    void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// QueryInterface through the IID of the target type.
template <class U, class T> HRESULT QueryInterfaceTo(T* from, ComPtr<U>& out) {
    if (!from)
        return E_POINTER;
    return from->QueryInterface(uuidof<U>(), reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

// The platform's IID_PPV_ARGS: the IID of *pp's type and pp as void**.
#define IID_PPV_ARGS(pp)                                                                                     \
    uuidof<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), reinterpret_cast<void**>(pp)
