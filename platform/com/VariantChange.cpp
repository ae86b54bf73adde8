#include "platform/com/Dispatch.h"
#include "platform/com/NumberText.h"
#include "platform/com/OleDate.h"
#include "platform/win32/AsciiCase.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {
// A scalar source value, read out of whichever type it came in. Integers keep sign and
// magnitude apart so that I8 and UI8 both fit.
struct Value {
    enum class Kind { Empty, Integer, Real, Currency, Date, Bool, Text } kind = Kind::Empty;
    bool negative = false;
    uint64_t magnitude = 0; // Integer, and Bool as the I2 it is stored in
    double real = 0;        // Real, Date
    bool single = false;    // Real that came from VT_R4
    int64_t currency = 0;
    std::u16string_view text;
};

struct IntegerType {
    bool isSigned;
    int bits;
};

bool IsScalarType(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return true;
    default:
        return false;
    }
}

bool IsValidType(VARTYPE vt) {
    if (vt & (VT_BYREF | VT_VECTOR | VT_RESERVED))
        return false;
    if (vt & VT_ARRAY) {
        VARTYPE element = vt & VT_TYPEMASK;
        return element == VT_VARIANT || (IsScalarType(element) && element != VT_EMPTY && element != VT_NULL);
    }
    return IsScalarType(vt);
}

std::optional<IntegerType> IntegerTypeOf(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
        return IntegerType{true, 8};
    case VT_UI1:
        return IntegerType{false, 8};
    case VT_I2:
        return IntegerType{true, 16};
    case VT_UI2:
        return IntegerType{false, 16};
    case VT_I4:
    case VT_INT:
        return IntegerType{true, 32};
    case VT_UI4:
    case VT_UINT:
        return IntegerType{false, 32};
    case VT_I8:
        return IntegerType{true, 64};
    case VT_UI8:
        return IntegerType{false, 64};
    default:
        return std::nullopt;
    }
}

// A borrowed view of the value a VT_BYREF variant points at.
HRESULT Dereference(const VARIANT& source, VARIANT& out) {
    out = source;
    if (!(source.vt & VT_BYREF))
        return S_OK;
    if (!source.byref)
        return E_INVALIDARG;
    const VARTYPE vt = source.vt & ~VT_BYREF;
    if (vt == VT_VARIANT) {
        if (source.pvarVal->vt & VT_BYREF)
            return DISP_E_BADVARTYPE;
        out = *source.pvarVal;
        return S_OK;
    }
    VariantInit(&out);
    out.vt = vt;
    if (vt & VT_ARRAY) {
        out.parray = *source.pparray;
        return S_OK;
    }
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        out.bVal = *source.pbVal;
        break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        out.iVal = *source.piVal;
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        out.lVal = *source.plVal;
        break;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        out.llVal = *source.pllVal;
        break;
    case VT_BSTR:
        out.bstrVal = *source.pbstrVal;
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        out.punkVal = *source.ppunkVal;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

void SetSigned(Value& v, int64_t x) {
    v.kind = Value::Kind::Integer;
    v.negative = x < 0;
    v.magnitude = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
}

void SetUnsigned(Value& v, uint64_t x) {
    v.kind = Value::Kind::Integer;
    v.magnitude = x;
}

// Reads a scalar that is neither null, an error nor an object.
Value Read(const VARIANT& v) {
    Value value;
    switch (v.vt) {
    case VT_I1:
        SetSigned(value, static_cast<int8_t>(v.cVal));
        break;
    case VT_UI1:
        SetUnsigned(value, v.bVal);
        break;
    case VT_I2:
        SetSigned(value, v.iVal);
        break;
    case VT_UI2:
        SetUnsigned(value, v.uiVal);
        break;
    case VT_I4:
        SetSigned(value, v.lVal);
        break;
    case VT_UI4:
        SetUnsigned(value, v.ulVal);
        break;
    case VT_INT:
        SetSigned(value, v.intVal);
        break;
    case VT_UINT:
        SetUnsigned(value, v.uintVal);
        break;
    case VT_I8:
        SetSigned(value, v.llVal);
        break;
    case VT_UI8:
        SetUnsigned(value, v.ullVal);
        break;
    case VT_R4:
        value.kind = Value::Kind::Real;
        value.real = v.fltVal;
        value.single = true;
        break;
    case VT_R8:
        value.kind = Value::Kind::Real;
        value.real = v.dblVal;
        break;
    case VT_DATE:
        value.kind = Value::Kind::Date;
        value.real = v.date;
        break;
    case VT_CY:
        value.kind = Value::Kind::Currency;
        value.currency = v.cyVal.int64;
        break;
    case VT_BOOL:
        // Numbers see a boolean as the I2 it is stored in: True is -1.
        SetSigned(value, v.boolVal);
        value.kind = Value::Kind::Bool;
        break;
    case VT_BSTR:
        value.kind = Value::Kind::Text;
        if (v.bstrVal)
            value.text = std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal));
        break;
    default:
        break;
    }
    return value;
}

bool IsZero(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Integer:
    case Value::Kind::Bool:
        return v.magnitude == 0;
    case Value::Kind::Real:
    case Value::Kind::Date:
        return v.real == 0;
    case Value::Kind::Currency:
        return v.currency == 0;
    default:
        return true;
    }
}

// Half to even, as the default floating-point rounding mode does.
HRESULT RoundReal(double real, bool& negative, uint64_t& magnitude) {
    if (std::isnan(real))
        return DISP_E_OVERFLOW;
    const double rounded = std::nearbyint(real);
    if (std::fabs(rounded) >= 18446744073709551616.0)
        return DISP_E_OVERFLOW;
    negative = rounded < 0;
    magnitude = static_cast<uint64_t>(std::fabs(rounded));
    return S_OK;
}

// A &H/&O pattern as the target type sees its bits: "&HFFFF" is -1 to I2 but 65535 to I4.
void ReadPattern(uint64_t bits, IntegerType type, bool& negative, uint64_t& magnitude) {
    negative = false;
    magnitude = bits;
    if (!type.isSigned)
        return;
    if (type.bits == 64) {
        if (bits >> 63) {
            negative = true;
            magnitude = 0 - bits;
        }
        return;
    }
    const uint64_t limit = uint64_t{1} << type.bits;
    if (bits >= limit / 2 && bits < limit) {
        negative = true;
        magnitude = limit - bits;
    }
}

HRESULT ToInteger(const Value& v, IntegerType type, VARTYPE vt, VARIANT& out) {
    bool negative = v.negative;
    uint64_t magnitude = v.magnitude;
    switch (v.kind) {
    case Value::Kind::Empty:
        negative = false;
        magnitude = 0;
        break;
    case Value::Kind::Integer:
    case Value::Kind::Bool:
        break;
    case Value::Kind::Real:
    case Value::Kind::Date:
        if (HRESULT hr = RoundReal(v.real, negative, magnitude); FAILED(hr))
            return hr;
        break;
    case Value::Kind::Currency: {
        negative = v.currency < 0;
        const uint64_t scaled =
            negative ? 0 - static_cast<uint64_t>(v.currency) : static_cast<uint64_t>(v.currency);
        magnitude = scaled / 10000;
        const uint64_t rest = scaled % 10000;
        if (rest > 5000 || (rest == 5000 && (magnitude & 1)))
            ++magnitude;
        break;
    }
    case Value::Kind::Text: {
        vlm::NumberText number;
        if (HRESULT hr = vlm::ParseNumberText(v.text, number); FAILED(hr))
            return hr;
        if (number.radix) {
            ReadPattern(number.bits, type, negative, magnitude);
        } else {
            negative = number.negative;
            if (!vlm::RoundNumberText(number, 0, magnitude))
                return DISP_E_OVERFLOW;
        }
        break;
    }
    }
    if (negative && magnitude == 0)
        negative = false;
    const uint64_t all = type.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << type.bits) - 1;
    if (type.isSigned) {
        const uint64_t maxPositive = all >> 1;
        if (magnitude > maxPositive + (negative ? 1 : 0))
            return DISP_E_OVERFLOW;
    } else if (negative || magnitude > all) {
        return DISP_E_OVERFLOW;
    }
    const uint64_t bits = negative ? 0 - magnitude : magnitude;
    out.vt = vt;
    switch (type.bits) {
    case 8:
        out.bVal = static_cast<BYTE>(bits);
        break;
    case 16:
        out.uiVal = static_cast<USHORT>(bits);
        break;
    case 32:
        out.ulVal = static_cast<ULONG>(bits);
        break;
    default:
        out.ullVal = bits;
        break;
    }
    return S_OK;
}

HRESULT ToDouble(const Value& v, double& out) {
    switch (v.kind) {
    case Value::Kind::Empty:
        out = 0;
        return S_OK;
    case Value::Kind::Integer:
    case Value::Kind::Bool:
        out = static_cast<double>(v.magnitude);
        if (v.negative)
            out = -out;
        return S_OK;
    case Value::Kind::Real:
    case Value::Kind::Date:
        out = v.real;
        return S_OK;
    case Value::Kind::Currency:
        out = static_cast<double>(v.currency) / 10000.0;
        return S_OK;
    case Value::Kind::Text: {
        vlm::NumberText number;
        if (HRESULT hr = vlm::ParseNumberText(v.text, number); FAILED(hr))
            return hr;
        return vlm::NumberTextToDouble(number, out);
    }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToReal(const Value& v, VARTYPE vt, VARIANT& out) {
    double d;
    if (HRESULT hr = ToDouble(v, d); FAILED(hr))
        return hr;
    out.vt = vt;
    if (vt == VT_R8) {
        out.dblVal = d;
        return S_OK;
    }
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        return DISP_E_OVERFLOW;
    out.fltVal = static_cast<float>(d);
    return S_OK;
}

HRESULT ToCurrency(const Value& v, VARIANT& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    switch (v.kind) {
    case Value::Kind::Currency:
        out.vt = VT_CY;
        out.cyVal.int64 = v.currency;
        return S_OK;
    case Value::Kind::Text: {
        vlm::NumberText number;
        if (HRESULT hr = vlm::ParseNumberText(v.text, number); FAILED(hr))
            return hr;
        negative = number.negative;
        if (!vlm::RoundNumberText(number, 4, magnitude))
            return DISP_E_OVERFLOW;
        break;
    }
    case Value::Kind::Integer:
    case Value::Kind::Bool:
        negative = v.negative;
        if (v.magnitude > std::numeric_limits<uint64_t>::max() / 10000)
            return DISP_E_OVERFLOW;
        magnitude = v.magnitude * 10000;
        break;
    default: {
        double d;
        if (HRESULT hr = ToDouble(v, d); FAILED(hr))
            return hr;
        if (HRESULT hr = RoundReal(d * 10000.0, negative, magnitude); FAILED(hr))
            return hr;
        break;
    }
    }
    const uint64_t limit = uint64_t{1} << 63;
    if (magnitude > (negative ? limit : limit - 1))
        return DISP_E_OVERFLOW;
    out.vt = VT_CY;
    out.cyVal.int64 = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return S_OK;
}

HRESULT ToDate(const Value& v, VARIANT& out) {
    double d;
    if (v.kind == Value::Kind::Text) {
        if (HRESULT hr = vlm::ParseDateText(v.text, 0, d); FAILED(hr))
            return hr;
    } else if (HRESULT hr = ToDouble(v, d); FAILED(hr)) {
        return hr;
    }
    if (!vlm::IsOleDateInRange(d))
        return DISP_E_OVERFLOW;
    out.vt = VT_DATE;
    out.date = d;
    return S_OK;
}

HRESULT ToBool(const Value& v, VARIANT& out) {
    bool truth = !IsZero(v);
    if (v.kind == Value::Kind::Text) {
        std::u16string_view text = vlm::TrimBlanks(v.text);
        if (vlm::EqualsNoCase(text, u"true")) {
            truth = true;
        } else if (vlm::EqualsNoCase(text, u"false")) {
            truth = false;
        } else {
            vlm::NumberText number;
            if (HRESULT hr = vlm::ParseNumberText(text, number); FAILED(hr))
                return hr;
            truth = number.radix ? number.bits != 0 : !number.digits.empty();
        }
    }
    out.vt = VT_BOOL;
    out.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ToText(const Value& v, USHORT flags, VARIANT& out) {
    std::u16string text;
    switch (v.kind) {
    case Value::Kind::Empty:
        break;
    case Value::Kind::Integer:
        text = vlm::FormatInteger(v.negative, v.magnitude);
        break;
    case Value::Kind::Bool:
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
            text = v.magnitude ? u"True" : u"False";
        else
            text = v.magnitude ? u"-1" : u"0";
        break;
    case Value::Kind::Real:
        text = vlm::FormatReal(v.real, v.single ? 7 : 15);
        break;
    case Value::Kind::Currency:
        text = vlm::FormatCurrency(v.currency);
        break;
    case Value::Kind::Date:
        if (HRESULT hr = vlm::FormatDateText(v.real, 0, text); FAILED(hr))
            return hr;
        break;
    case Value::Kind::Text:
        text = v.text;
        break;
    }
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!s)
        return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    out.bstrVal = s;
    return S_OK;
}

// VT_UNKNOWN <-> VT_DISPATCH; a null pointer stays null.
HRESULT ToObject(const VARIANT& source, VARTYPE vt, VARIANT& out) {
    if (source.vt != VT_UNKNOWN && source.vt != VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    void* object = nullptr;
    if (source.punkVal) {
        HRESULT hr =
            source.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object);
        if (FAILED(hr))
            return hr;
    }
    out.vt = vt;
    out.byref = object;
    return S_OK;
}

HRESULT Convert(const VARIANT& source, LCID lcid, USHORT flags, VARTYPE vt, VARIANT& out);

// An object converts through its default member.
HRESULT ConvertDefaultValue(const VARIANT& source, LCID lcid, USHORT flags, VARTYPE vt, VARIANT& out) {
    if ((flags & VARIANT_NOVALUEPROP) || !source.punkVal)
        return DISP_E_TYPEMISMATCH;
    ComPtr<IDispatch> dispatch;
    if (source.vt == VT_DISPATCH)
        dispatch = source.pdispVal;
    else if (FAILED(QueryInterfaceTo(source.punkVal, dispatch)))
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr =
        dispatch->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    // One level only: a default value that is itself an object does not convert further.
    VARIANT direct;
    hr = Dereference(value, direct);
    if (SUCCEEDED(hr))
        hr = Convert(direct, lcid, flags | VARIANT_NOVALUEPROP, vt, out);
    VariantClear(&value);
    return hr;
}

// Builds the converted value in out (empty on entry) without touching the source.
HRESULT Convert(const VARIANT& source, LCID lcid, USHORT flags, VARTYPE vt, VARIANT& out) {
    if (!IsValidType(vt) || !IsValidType(source.vt))
        return DISP_E_BADVARTYPE;
    if (source.vt == vt)
        return VariantCopy(&out, &source);
    if ((source.vt | vt) & VT_ARRAY)
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_EMPTY || vt == VT_NULL) {
        if (source.vt != VT_EMPTY && source.vt != VT_NULL)
            return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        return S_OK;
    }
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN)
        return ToObject(source, vt, out);
    if (source.vt == VT_DISPATCH || source.vt == VT_UNKNOWN)
        return ConvertDefaultValue(source, lcid, flags, vt, out);
    if (source.vt == VT_NULL || source.vt == VT_ERROR || vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    const Value value = Read(source);
    if (auto integer = IntegerTypeOf(vt))
        return ToInteger(value, *integer, vt, out);
    switch (vt) {
    case VT_R4:
    case VT_R8:
        return ToReal(value, vt, out);
    case VT_CY:
        return ToCurrency(value, out);
    case VT_DATE:
        return ToDate(value, out);
    case VT_BOOL:
        return ToBool(value, out);
    case VT_BSTR:
        return ToText(value, flags, out);
    default:
        return DISP_E_BADVARTYPE;
    }
}
} // namespace

HRESULT VariantChangeTypeEx(VARIANT* target, const VARIANT* source, LCID lcid, USHORT flags, VARTYPE vt) {
    if (!target || !source)
        return E_INVALIDARG;
    VARIANT direct;
    HRESULT hr = Dereference(*source, direct);
    if (FAILED(hr))
        return hr;
    VARIANT result;
    VariantInit(&result);
    hr = Convert(direct, lcid, flags, vt, result);
    if (FAILED(hr))
        return hr;
    // The result owns its data, so the target may be the source itself.
    hr = VariantClear(target);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *target = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(target, source, LOCALE_USER_DEFAULT, flags, vt);
}
