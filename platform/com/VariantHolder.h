// vlm::Variant owns one VARIANT: it clears it on destruction, copies deeply and moves by taking
// the value over (the source is left VT_EMPTY).
#pragma once

#include "platform/com/Variant.h"

#include <string_view>

struct IDispatch;

namespace vlm {
class Variant {
public:
    Variant() { VariantInit(&v_); }
    Variant(int32_t value);
    Variant(double value);
    // VT_BOOL holding VARIANT_TRUE or VARIANT_FALSE.
    Variant(bool value);
    // VT_BSTR copied up to the terminator; a null pointer gives a null BSTR (the empty string).
    Variant(const OLECHAR* text);
    Variant(std::u16string_view text);
    // VT_BSTR copied with its whole length, embedded nulls included.
    explicit Variant(const Bstr& text);
    // VT_UNKNOWN / VT_DISPATCH with a reference of their own; null pointers are kept as null.
    Variant(IUnknown* object);
    Variant(IDispatch* object);
    // Deep copy of a raw VARIANT (E_OUTOFMEMORY leaves this VT_EMPTY).
    explicit Variant(const VARIANT& source);
    Variant(const Variant& other) : Variant(other.v_) {}
    Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
    ~Variant() { VariantClear(&v_); }

    Variant& operator=(Variant other) noexcept {
        std::swap(v_, other.v_);
        return *this;
    }

    // A copy of a BSTR with its whole length; CopyOf(nullptr) holds a null BSTR.
    static Variant CopyOf(BSTR text);

    HRESULT Clear() { return VariantClear(&v_); }
    // Takes over a caller's value, leaving *source VT_EMPTY without clearing it.
    HRESULT Attach(VARIANT* source);
    // Hands the value to *target (cleared first) and becomes VT_EMPTY.
    HRESULT Detach(VARIANT* target);
    // A deep copy into *target (cleared first), as getters hand values out.
    HRESULT CopyTo(VARIANT* target) const;
    // Converts in place; on failure the value is unchanged.
    HRESULT ChangeType(VARTYPE vt, USHORT flags = 0) { return VariantChangeType(&v_, &v_, flags, vt); }

    VARTYPE Type() const { return v_.vt; }
    VARIANT* Get() { return &v_; }
    const VARIANT* Get() const { return &v_; }
    const VARIANT& operator*() const { return v_; }
    const VARIANT* operator->() const { return &v_; }
    // For out-parameters: clears the value and gives its address.
    VARIANT* ReleaseAndGetAddressOf() {
        VariantClear(&v_);
        return &v_;
    }

private:
    VARIANT v_;
};
} // namespace vlm
