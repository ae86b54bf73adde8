// How one C++ parameter of a dual interface member is filled from a VARIANT argument, and how an
// [out, retval] parameter becomes the VARIANT result. Used by the dispatch tables only.
//
// In parameters are coerced with VariantChangeType (a VT_BSTR "12" reaches a LONG as 12); object
// parameters are taken by QueryInterface; VT_EMPTY, VT_NULL and a missing optional argument give a
// null object. A missing optional argument of a scalar or string type is 0 or the null BSTR; a
// VARIANT parameter receives it as VT_ERROR/DISP_E_PARAMNOTFOUND.
#pragma once

#include "platform/com/Dispatch.h"

#include <type_traits>
#include <utility>

namespace vlm::dispatch {

bool IsMissing(const VARIANT& v);

template <class T> struct ScalarOf;
template <> struct ScalarOf<int32_t> { static constexpr VARTYPE vt = VT_I4; };
template <> struct ScalarOf<uint32_t> { static constexpr VARTYPE vt = VT_UI4; };
template <> struct ScalarOf<int16_t> { static constexpr VARTYPE vt = VT_I2; };
template <> struct ScalarOf<uint16_t> { static constexpr VARTYPE vt = VT_UI2; };
template <> struct ScalarOf<uint8_t> { static constexpr VARTYPE vt = VT_UI1; };
template <> struct ScalarOf<int64_t> { static constexpr VARTYPE vt = VT_I8; };
template <> struct ScalarOf<double> { static constexpr VARTYPE vt = VT_R8; };
template <> struct ScalarOf<float> { static constexpr VARTYPE vt = VT_R4; };

template <class T>
concept Scalar = requires {
    ScalarOf<T>::vt;
};
template <class T>
concept InterfacePointer = std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

template <class T> T& FieldOf(VARIANT& v) {
    if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
        return reinterpret_cast<T&>(v.lVal);
    else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t>)
        return reinterpret_cast<T&>(v.iVal);
    else if constexpr (std::is_same_v<T, uint8_t>)
        return v.bVal;
    else if constexpr (std::is_same_v<T, int64_t>)
        return v.llVal;
    else if constexpr (std::is_same_v<T, double>)
        return v.dblVal;
    else
        return v.fltVal;
}

// Coerces arg into holder (cleared by the caller); S_OK or the conversion's failure.
HRESULT Coerce(VARIANT& holder, const VARIANT& arg, VARTYPE vt);
// Takes an interface from an object argument into *out (a new reference or null).
HRESULT TakeInterface(const VARIANT& arg, REFIID iid, void** out);

// The VARTYPE a parameter or result of type T is described with.
template <class T> constexpr VARTYPE TypeOf() {
    using U = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (Scalar<T>)
        return ScalarOf<T>::vt;
    else if constexpr (std::is_pointer_v<T> && Scalar<U>)
        return ScalarOf<U>::vt;
    else if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, BSTR*>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<U, VARIANT>)
        return VT_VARIANT;
    else if constexpr (InterfacePointer<T> || InterfacePointer<U>) {
        using I = std::remove_pointer_t<std::conditional_t<InterfacePointer<T>, T, U>>;
        return std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
    } else
        static_assert(sizeof(T) == 0, "this parameter type has no dispatch conversion yet");
}

// An [in] parameter.
template <class T> struct In {
    static_assert(Scalar<T>, "this parameter type has no dispatch conversion yet");
    VARIANT holder{};
    HRESULT Load(const VARIANT& arg) {
        if (IsMissing(arg))
            return S_OK;
        return Coerce(holder, arg, ScalarOf<T>::vt);
    }
    T Get() { return holder.vt == VT_EMPTY ? T{} : FieldOf<T>(holder); }
    ~In() { VariantClear(&holder); }
};

template <> struct In<BSTR> {
    VARIANT holder{};
    HRESULT Load(const VARIANT& arg) { return IsMissing(arg) ? S_OK : Coerce(holder, arg, VT_BSTR); }
    BSTR Get() { return holder.vt == VT_BSTR ? holder.bstrVal : nullptr; }
    ~In() { VariantClear(&holder); }
};

template <> struct In<VARIANT> {
    VARIANT holder{};
    HRESULT Load(const VARIANT& arg) { return VariantCopyInd(&holder, &arg); }
    VARIANT Get() { return holder; } // a bitwise copy the callee borrows, as by-value VARIANTs are
    ~In() { VariantClear(&holder); }
};

// An [in] VARIANT* (or [in, out] when the argument is a VT_BYREF|VT_VARIANT).
template <> struct In<VARIANT*> {
    VARIANT holder{};
    VARIANT* target = &holder;
    HRESULT Load(const VARIANT& arg) {
        if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal) {
            target = arg.pvarVal;
            return S_OK;
        }
        return VariantCopyInd(&holder, &arg);
    }
    VARIANT* Get() { return target; }
    ~In() { VariantClear(&holder); }
};

// An [in, out] scalar pointer: the caller's storage when it passed one by reference, else a copy.
template <Scalar T> struct In<T*> {
    In<T> value;
    T local{};
    T* target = &local;
    HRESULT Load(const VARIANT& arg) {
        if (arg.vt == (VT_BYREF | ScalarOf<T>::vt) && arg.byref) {
            target = static_cast<T*>(arg.byref);
            return S_OK;
        }
        HRESULT hr = value.Load(arg);
        local = value.Get();
        return hr;
    }
    T* Get() { return target; }
};

template <InterfacePointer T> struct In<T> {
    using I = std::remove_pointer_t<T>;
    ComPtr<I> object;
    HRESULT Load(const VARIANT& arg) {
        if (IsMissing(arg))
            return S_OK;
        return TakeInterface(arg, uuidof<I>(), reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
    }
    T Get() { return object.Get(); }
};

// The [out, retval] parameter.
template <class T> struct Out;

template <Scalar T> struct Out<T*> {
    T value{};
    T* Get() { return &value; }
    void Store(VARIANT& result) {
        result.vt = ScalarOf<T>::vt;
        FieldOf<T>(result) = value;
    }
};

template <> struct Out<BSTR*> {
    BSTR value = nullptr;
    BSTR* Get() { return &value; }
    void Store(VARIANT& result) {
        result.vt = VT_BSTR;
        result.bstrVal = std::exchange(value, nullptr);
    }
    ~Out() { SysFreeString(value); }
};

template <> struct Out<VARIANT*> {
    VARIANT value{};
    VARIANT* Get() { return &value; }
    void Store(VARIANT& result) {
        result = value;
        VariantInit(&value);
    }
    ~Out() { VariantClear(&value); }
};

template <class I> struct Out<I**> {
    static_assert(std::is_base_of_v<IUnknown, I>, "this result type has no dispatch conversion yet");
    I* value = nullptr;
    I** Get() { return &value; }
    void Store(VARIANT& result) {
        IUnknown* object = std::exchange(value, nullptr);
        if constexpr (std::is_base_of_v<IDispatch, I>) {
            result.vt = VT_DISPATCH;
            result.pdispVal = static_cast<I*>(object);
        } else {
            // An object that also answers IDispatch goes out as VT_DISPATCH, so scripts can call it.
            IDispatch* dispatch = nullptr;
            if (object &&
                SUCCEEDED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
                object->Release();
                result.vt = VT_DISPATCH;
                result.pdispVal = dispatch;
            } else {
                result.vt = VT_UNKNOWN;
                result.punkVal = object;
            }
        }
    }
    ~Out() {
        if (value)
            value->Release();
    }
};

template <class T> struct IsRetval : std::false_type {};
template <Scalar T> struct IsRetval<T*> : std::true_type {};
template <> struct IsRetval<BSTR*> : std::true_type {};
template <> struct IsRetval<VARIANT*> : std::true_type {};
template <InterfacePointer T> struct IsRetval<T*> : std::true_type {};
// Whether a member's last parameter of type T is its [out, retval].
template <class T> inline constexpr bool kIsRetval = IsRetval<T>::value;

} // namespace vlm::dispatch
