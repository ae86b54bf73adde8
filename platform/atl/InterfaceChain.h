// The chain of interfaces an interface extends, for QueryInterface tables built at compile time.
//
// An interface that extends another interface than IUnknown names it, as its IDL does:
//     struct IStream : ISequentialStream {
//         using BaseInterface = ISequentialStream;
//         static constexpr IID iid = MakeGuid("0000000C-0000-0000-C000-000000000046");
//         ...
//     };
// An interface without BaseInterface extends IUnknown. The checks below turn the usual slips
// (a forgotten iid, a dual interface that does not name IDispatch) into compile errors.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

#include <type_traits>

namespace vlm {
namespace detail {
template <class I> struct DeclaredBase { using type = IUnknown; };
template <class I>
requires requires {
    typename I::BaseInterface;
}
struct DeclaredBase<I> {
    using type = typename I::BaseInterface;
};
} // namespace detail

template <class I> using InterfaceBase = typename detail::DeclaredBase<I>::type;

// True when Target is I or an interface I extends, following BaseInterface down to IUnknown.
template <class I, class Target> constexpr bool ChainContains() {
    if constexpr (std::is_same_v<I, Target>)
        return true;
    else if constexpr (std::is_same_v<I, IUnknown>)
        return false;
    else
        return ChainContains<InterfaceBase<I>, Target>();
}

// Compile-time checks of one interface and, recursively, of every interface it extends.
template <class I> constexpr bool CheckInterfaceChain() {
    if constexpr (std::is_same_v<I, IUnknown>) {
        return true;
    } else {
        using Base = InterfaceBase<I>;
        static_assert(ComInterface<I>, "an interface needs `static constexpr IID iid = MakeGuid(\"...\");`");
        static_assert(std::is_base_of_v<IUnknown, I>, "an interface derives from IUnknown");
        static_assert(!std::is_same_v<Base, I> && std::is_base_of_v<Base, I>,
                      "BaseInterface must name the interface this one derives from");
        static_assert(!(I::iid == Base::iid),
                      "this interface inherits its base's iid; give it its own `static constexpr IID iid`");
        static_assert(!std::is_base_of_v<IDispatch, I> || ChainContains<I, IDispatch>(),
                      "a dual interface names its base: `using BaseInterface = IDispatch;`");
        return CheckInterfaceChain<Base>();
    }
}

// The interface pointer for riid among I and the interfaces it extends (IUnknown excluded), or null.
template <class I> void* FindInChain(I* p, REFIID riid) {
    if constexpr (std::is_same_v<I, IUnknown>) {
        return nullptr;
    } else {
        if (riid == uuidof<I>())
            return p;
        return FindInChain<InterfaceBase<I>>(p, riid);
    }
}
} // namespace vlm
