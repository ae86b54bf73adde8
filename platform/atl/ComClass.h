// ComClass<Derived, Interfaces...>: IUnknown for a class from the list of interfaces it implements.
//
//     class CRule final : public vlm::ComClass<CRule, IKVBRule, ISupportErrorInfo> { ... };
//
// QueryInterface answers IUnknown (always the same pointer, the object's identity), each listed
// interface and every interface it extends (see InterfaceChain.h), then whatever the class's
// QueryInterfaceExtra answers; anything else is E_NOINTERFACE with *ppv null. List only the
// most derived interfaces: their bases come with them.
//
// A class customises its objects by declaring public members that hide ComClass's defaults:
//     static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
//     HRESULT FinalConstruct();   // once after construction, ControllingUnknown() already set;
//                                 // a failure destroys the object and is the creation's result
//     void FinalRelease();        // once before deletion, also after a failed FinalConstruct
//     HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);  // IIDs outside the list; answer
//                                 // with an AddRef'ed pointer, or E_NOINTERFACE
// Objects are created only by CreateObject / CreateInstance, never on the stack or by new. An
// exception out of the constructor or FinalConstruct is the creation's failure, mapped to an
// HRESULT as InterfaceCall maps it (platform/com/README.md, "Errors").
#pragma once

#include "platform/atl/InterfaceChain.h"
#include "platform/atl/Module.h"
#include "platform/atl/ObjectRoot.h"
#include "platform/com/ComError.h"

#include <new>
#include <type_traits>
#include <utility>

namespace vlm {
enum class Aggregation { Allowed, NotAllowed };

namespace detail {
template <class I, class... Listed> constexpr bool NoOtherListedExtends() {
    return (... && (std::is_same_v<I, Listed> || !std::is_base_of_v<I, Listed>));
}
} // namespace detail

template <class Derived, class... Interfaces> class ComClass : public ObjectRoot, public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "list the interfaces the class implements");
    static_assert((... && !std::is_same_v<Interfaces, IUnknown>),
                  "IUnknown is always answered; do not list it");
    static_assert((... && CheckInterfaceChain<Interfaces>()));
    static_assert((... && detail::NoOtherListedExtends<Interfaces, Interfaces...>()),
                  "a listed interface is a base of another listed one; list only the derived one");

public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return DelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return DelegatingAddRef(); }
    ULONG Release() override { return DelegatingRelease(); }

    static constexpr Aggregation aggregation = Aggregation::Allowed;
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    HRESULT QueryInterfaceExtra(REFIID, void**) { return E_NOINTERFACE; }

protected:
    ComClass() { ThisModule().Lock(); }
    ~ComClass() override { ThisModule().Unlock(); }

private:
    HRESULT QueryTable(REFIID riid, void** ppv) final {
        void* found = nullptr;
        ((found = found ? found : FindInChain<Interfaces>(static_cast<Interfaces*>(this), riid)), ...);
        if (!found)
            return E_NOINTERFACE;
        AddRef();
        *ppv = found;
        return S_OK;
    }
    HRESULT QueryExtra(REFIID riid, void** ppv) final {
        static_assert(std::is_base_of_v<ComClass, Derived>,
                      "ComClass<Derived, ...>: Derived is the class itself");
        return static_cast<Derived*>(this)->QueryInterfaceExtra(riid, ppv);
    }
    void FinalReleaseAndDelete() final {
        static_cast<Derived*>(this)->FinalRelease();
        delete this;
    }
};

namespace detail {
struct ObjectLifetime {
    // A new object holding one non-delegating reference, FinalConstruct done.
    template <class T, class... Args> static HRESULT Construct(IUnknown* outer, T*& out, Args&&... args) {
        static_assert(std::is_base_of_v<ObjectRoot, T>, "objects are built on vlm::ComClass");
        out = nullptr;
        T* object = nullptr;
        // Creation answers an interface call (a class factory's CreateInstance), so a throwing
        // constructor or FinalConstruct maps as every method does; the error names no source.
        HRESULT hr = InterfaceCall(ErrorSource(), [&] {
            object = new T(std::forward<Args>(args)...);
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
        ObjectRoot& root = *object;
        root.outer_ = outer;
        root.InnerAddRef();
        hr = InterfaceCall(ErrorSource(), [&] { return object->FinalConstruct(); });
        if (FAILED(hr)) {
            root.InnerRelease();
            return hr;
        }
        out = object;
        return S_OK;
    }
    static HRESULT QueryInner(ObjectRoot& root, REFIID riid, void** ppv) {
        return root.InnerQueryInterface(riid, ppv);
    }
    static void ReleaseInner(ObjectRoot& root) { root.InnerRelease(); }
};
} // namespace detail

// A stand-alone object (never aggregated) whose one reference the caller owns. Constructor
// arguments are forwarded; a failure leaves *out null.
template <class T, class... Args> HRESULT CreateObject(T** out, Args&&... args) {
    if (!out)
        return E_POINTER;
    return detail::ObjectLifetime::Construct(nullptr, *out, std::forward<Args>(args)...);
}

template <class T, class... Args> HRESULT CreateObject(ComPtr<T>& out, Args&&... args) {
    T* object = nullptr;
    HRESULT hr = detail::ObjectLifetime::Construct(nullptr, object, std::forward<Args>(args)...);
    out.Attach(object);
    return hr;
}

// IClassFactory::CreateInstance for class T. With an outer unknown riid must be IID_IUnknown and
// T aggregatable, else CLASS_E_NOAGGREGATION; the result is then the non-delegating unknown.
template <class T> HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && (riid != IID_IUnknown || T::aggregation == Aggregation::NotAllowed))
        return CLASS_E_NOAGGREGATION;
    T* object = nullptr;
    HRESULT hr = detail::ObjectLifetime::Construct(outer, object);
    if (FAILED(hr))
        return hr;
    hr = detail::ObjectLifetime::QueryInner(*object, riid, ppv);
    detail::ObjectLifetime::ReleaseInner(*object);
    return hr;
}

// For QueryInterfaceExtra: asks another object (an aggregated or contained inner object, or one
// that answers for us) for riid when riid is one of Is exactly, or for any riid when Is is empty.
// E_NOINTERFACE when other is null or riid is not wanted.
template <class... Is> HRESULT QueryInterfaceFrom(IUnknown* other, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    bool wanted = sizeof...(Is) == 0 || (... || (riid == uuidof<Is>()));
    if (!other || !wanted)
        return E_NOINTERFACE;
    return other->QueryInterface(riid, ppv);
}
} // namespace vlm
