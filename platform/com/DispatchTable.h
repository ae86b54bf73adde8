// Declarative dispatch tables: one per dual interface, declared once next to the interface. From the
// table come GetIDsOfNames (case-insensitive), Invoke and a minimal ITypeInfo.
//
//   template <> struct vlm::DispatchTable<IKVBThing> {
//       static constexpr vlm::DispatchMember members[] = {
//           vlm::DispGet<&IKVBThing::get_Name>("Name", 1),
//           vlm::DispPut<&IKVBThing::put_Name>("Name", 1),
//           vlm::DispMethod<&IKVBThing::Find>("Find", 2).Optional(1),
//           vlm::DispGet<&IKVBThing::get_Safe>("Safe", 3).Returns(VT_BOOL),
//       };
//   };
//
// The table of the interface's BaseInterface, when it has one, answers too.
// A member's last pointer parameter of a result type is its [out, retval]. Arguments arrive in reverse
// order; a put takes its value from the named argument DISPID_PROPERTYPUT. Calls answer
// DISP_E_MEMBERNOTFOUND (no such DISPID or kind), DISP_E_BADPARAMCOUNT, DISP_E_NONAMEDARGS,
// DISP_E_TYPEMISMATCH (with *argErr the index of the argument in rgvarg) and DISP_E_EXCEPTION with
// EXCEPINFO filled from the object's error info when the member fails and the caller gave EXCEPINFO.
#pragma once

#include "platform/atl/InterfaceChain.h"
#include "platform/com/DispatchArgs.h"
#include "platform/com/TypeInfo.h"

#include <array>
#include <span>
#include <string_view>
#include <tuple>

namespace vlm {

enum class MemberKind : WORD {
    Method = DISPATCH_METHOD,
    Get = DISPATCH_PROPERTYGET,
    Put = DISPATCH_PROPERTYPUT,
    PutRef = DISPATCH_PROPERTYPUTREF,
};

inline constexpr std::size_t kMaxDispatchParams = 13;

struct DispatchMember;
// Calls the member on self with its arguments in declaration order (missing optional ones already
// VT_ERROR/DISP_E_PARAMNOTFOUND); *badArg receives the declaration index of an argument that did
// not convert.
using MemberInvoker = HRESULT (*)(void* self, VARIANT* args, VARIANT* result, UINT* badArg);

struct DispatchMember {
    std::string_view name;
    DISPID id = DISPID_UNKNOWN;
    MemberKind kind = MemberKind::Method;
    MemberInvoker invoke = nullptr;
    uint8_t paramCount = 0; // without the [out, retval]
    uint8_t optionalCount = 0;
    bool hasRetval = false;
    bool convertResult = false;
    VARTYPE resultType = VT_EMPTY;
    std::array<VARTYPE, kMaxDispatchParams> paramTypes{};

    // The last n parameters may be left out.
    constexpr DispatchMember Optional(uint8_t n) const {
        DispatchMember m = *this;
        m.optionalCount = n;
        return m;
    }
    // The result goes out as this type (VARIANT_BOOL and DATE share C++ types with others).
    constexpr DispatchMember Returns(VARTYPE vt) const {
        DispatchMember m = *this;
        m.resultType = vt;
        m.convertResult = true;
        return m;
    }
};

template <class I> struct DispatchTable; // specialised next to each dual interface

namespace dispatch {
template <auto Pm> struct Signature;
template <class I, class... A, HRESULT (I::*Pm)(A...)> struct Signature<Pm> {
    using Interface = I;
    using Params = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof...(A);
};

template <auto Pm, MemberKind Kind, bool LastIsRetval = true> constexpr bool HasRetval() {
    using S = Signature<Pm>;
    if constexpr (!LastIsRetval || Kind == MemberKind::Put || Kind == MemberKind::PutRef || S::arity == 0)
        return false;
    else
        return kIsRetval<std::tuple_element_t<S::arity - 1, typename S::Params>>;
}

template <auto Pm, MemberKind Kind, bool LastIsRetval>
HRESULT InvokeMember(void* self, VARIANT* args, VARIANT* result, UINT* badArg) {
    using S = Signature<Pm>;
    using P = typename S::Params;
    constexpr bool retval = HasRetval<Pm, Kind, LastIsRetval>();
    constexpr std::size_t inCount = S::arity - (retval ? 1 : 0);
    auto* object = static_cast<typename S::Interface*>(self);
    return [&]<std::size_t... Is>(std::index_sequence<Is...>)->HRESULT {
        std::tuple<In<std::tuple_element_t<Is, P>>...> ins;
        HRESULT hr = S_OK;
        ((SUCCEEDED(hr) && FAILED(hr = std::get<Is>(ins).Load(args[Is])) ? (*badArg = Is, 0) : 0), ...);
        if (FAILED(hr))
            return hr;
        if constexpr (retval) {
            Out<std::tuple_element_t<inCount, P>> out;
            hr = (object->*Pm)(std::get<Is>(ins).Get()..., out.Get());
            if (SUCCEEDED(hr) && result)
                out.Store(*result);
            return hr;
        } else {
            return (object->*Pm)(std::get<Is>(ins).Get()...);
        }
    }
    (std::make_index_sequence<inCount>{});
}

template <auto Pm, MemberKind Kind, bool LastIsRetval = true>
constexpr DispatchMember MakeMember(std::string_view name, DISPID id) {
    using S = Signature<Pm>;
    using P = typename S::Params;
    constexpr bool retval = HasRetval<Pm, Kind, LastIsRetval>();
    constexpr std::size_t inCount = S::arity - (retval ? 1 : 0);
    static_assert(inCount <= kMaxDispatchParams, "raise kMaxDispatchParams");
    DispatchMember m;
    m.name = name;
    m.id = id;
    m.kind = Kind;
    m.invoke = &InvokeMember<Pm, Kind, LastIsRetval>;
    m.paramCount = static_cast<uint8_t>(inCount);
    m.hasRetval = retval;
    if constexpr (retval)
        m.resultType = TypeOf<std::tuple_element_t<inCount, P>>();
    [&]<std::size_t... Is>(std::index_sequence<Is...>) {
        ((m.paramTypes[Is] = TypeOf<std::tuple_element_t<Is, P>>()), ...);
    }
    (std::make_index_sequence<inCount>{});
    return m;
}

// A table with the chain of its bases' tables; toBase turns a pointer to this table's interface
// into a pointer to the base table's interface.
struct TableView {
    std::span<const DispatchMember> members;
    void* (*toBase)(void* self);
    const TableView* base;
};

template <class I>
concept HasDispatchTable = requires {
    DispatchTable<I>::members;
};

template <class I> const TableView& ViewOf() {
    using B = InterfaceBase<I>;
    const std::span<const DispatchMember> members(DispatchTable<I>::members);
    if constexpr (!HasDispatchTable<B>) {
        static const TableView view{members, nullptr, nullptr};
        return view;
    } else {
        static const TableView view{
            members, [](void* self) -> void* { return static_cast<B*>(static_cast<I*>(self)); },
            &ViewOf<B>()};
        return view;
    }
}

HRESULT GetIDsOfNames(const TableView& table, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT Invoke(const TableView& table, void* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* excepInfo, UINT* argErr);
// A type description of the table (not reference counted: it lives as long as the process).
ITypeInfo* TypeInfoOf(const TableView& table, REFIID iid);
} // namespace dispatch

template <auto Pm> constexpr DispatchMember DispMethod(std::string_view name, DISPID id) {
    return dispatch::MakeMember<Pm, MemberKind::Method>(name, id);
}
// A method whose last VARIANT* is an [out] argument, not its result: a caller that passes a VARIANT by
// reference (VT_BYREF | VT_VARIANT) receives the value there; with any other argument, or none
// (.Optional), the method writes a VARIANT that is then dropped.
template <auto Pm> constexpr DispatchMember DispMethodWithOutArgument(std::string_view name, DISPID id) {
    return dispatch::MakeMember<Pm, MemberKind::Method, false>(name, id);
}
template <auto Pm> constexpr DispatchMember DispGet(std::string_view name, DISPID id) {
    return dispatch::MakeMember<Pm, MemberKind::Get>(name, id);
}
template <auto Pm> constexpr DispatchMember DispPut(std::string_view name, DISPID id) {
    return dispatch::MakeMember<Pm, MemberKind::Put>(name, id);
}
template <auto Pm> constexpr DispatchMember DispPutRef(std::string_view name, DISPID id) {
    return dispatch::MakeMember<Pm, MemberKind::PutRef>(name, id);
}

} // namespace vlm
