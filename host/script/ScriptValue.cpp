/*
 * Converts values both ways between the Duktape stack and VARIANTs. ToVariant chooses by the stack
 * value's type and recurses through arrays; PushVariant chooses by vt and recurses through
 * SAFEARRAY elements. Undefined writes nothing to the target, so the VARIANT passed to ToVariant
 * must already be initialised, and a fresh one then stays VT_EMPTY. Failures such as an array that
 * is too long or a date out of range are thrown as script RangeErrors, so both directions belong
 * inside a protected call. Dates cross as local time, which is what an OLE date holds.
 */
#include "host/script/ScriptValue.h"

#include "host/script/ScriptBridgeCom.h"
#include "host/script/ScriptBridgeObject.h"
#include "host/script/ScriptValueText.h"
#include "platform/com/OleDate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vlm::script {
namespace {

constexpr int kMaxNesting = 32;
constexpr duk_size_t kMaxArrayLength = 0x1000000;
constexpr double kMsPerDay = 86400000.0;
// Where a Date keeps its time value. Every Date has it as its own, so an object that reaches no such
// key is no Date, and getTime on it would only throw: an error made (running the script's errCreate
// hook) and caught for every object a script hands over.
constexpr char kTimeValueKey[] = "\x82Value";

// Calls a built-in kept in the stash with the value at idx as this; true with the result as a number
// on success. Built-ins of the main realm, where no script runs, cannot have been redefined by a
// script.
bool CallStashed(duk_context* ctx, duk_idx_t idx, const char* name, double& out) {
    // Made absolute before anything is pushed: -1 would otherwise mean the stash as soon as that
    // is on the stack.
    idx = duk_normalize_index(ctx, idx);
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, name);
    duk_remove(ctx, -2);
    duk_dup(ctx, idx);
    // The call replaces the function and its this value with one result or one error, so a single
    // pop balances both outcomes. When the call throws, out keeps what the caller put there.
    bool ok = duk_pcall_method(ctx, 0) == DUK_EXEC_SUCCESS;
    if (ok) {
        ok = duk_is_number(ctx, -1) || duk_is_boolean(ctx, -1);
        out = duk_is_boolean(ctx, -1) ? duk_get_boolean(ctx, -1) : duk_get_number(ctx, -1);
    }
    duk_pop(ctx);
    return ok;
}

// Control never comes back, so a caller must already have stored in out whatever it allocated.
[[noreturn]] void ThrowRange(duk_context* ctx, const char* message) {
    duk_push_error_object_raw(ctx, DUK_ERR_RANGE_ERROR, nullptr, 0, "%s", message);
    duk_throw(ctx);
    std::abort(); // duk_throw does not return
}

void PutBstr(duk_context* ctx, const char* bytes, std::size_t length, VARIANT* out) {
    // Measured first, then decoded into a BSTR of exactly that size. Bytes and units differ: a
    // character outside the BMP takes six bytes in CESU-8 but two UTF-16 units.
    std::size_t units = Utf16LengthOfCesu(bytes, length);
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (!text)
        ThrowRange(ctx, "out of memory");
    DecodeCesu(bytes, length, text);
    out->vt = VT_BSTR;
    out->bstrVal = text;
}

void ToVariantAt(duk_context* ctx, duk_idx_t idx, VARIANT* out, int depth);

void ArrayToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out, int depth) {
    // The outermost array has depth 0, so 32 levels convert and the 33rd throws. This also ends
    // the recursion for an array that contains itself.
    if (depth >= kMaxNesting)
        ThrowRange(ctx, "array nested too deeply");
    duk_size_t length = duk_get_length(ctx, idx);
    // Tested before allocating, because a script can set a huge length without storing a single
    // element.
    if (length > kMaxArrayLength)
        ThrowRange(ctx, "array too long");
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(length));
    if (!array)
        ThrowRange(ctx, "out of memory");
    // out owns the array before any element is converted. If an element throws, the array is still
    // valid for the caller to clear, as the elements not reached are zeroed and therefore
    // VT_EMPTY. Holes and undefined elements stay VT_EMPTY in the same way.
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array;
    auto* elements = static_cast<VARIANT*>(array->pvData);
    for (duk_size_t i = 0; i < length; ++i) {
        duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
        ToVariantAt(ctx, -1, &elements[i], depth + 1);
        duk_pop(ctx);
    }
}

void BufferToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out) {
    duk_size_t size = 0;
    void* data = duk_get_buffer_data(ctx, idx, &size);
    if (size > 0x7FFFFFFF)
        ThrowRange(ctx, "buffer too long");
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (!array)
        ThrowRange(ctx, "out of memory");
    // An empty buffer may have no data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size)
        std::memcpy(array->pvData, data, size);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
}

void ObjectToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out, int depth) {
    // COM objects are tested for first, so one that came from outside leaves as itself and not
    // inside a wrapper. The added reference belongs to out.
    ComObjectRef com = ComObjectAt(ctx, idx);
    if (com.object) {
        if (com.dispatch) {
            com.dispatch->AddRef();
            out->vt = VT_DISPATCH;
            out->pdispVal = com.dispatch;
        } else {
            com.object->AddRef();
            out->vt = VT_UNKNOWN;
            out->punkVal = com.object;
        }
        return;
    }
    if (duk_is_buffer_data(ctx, idx)) {
        BufferToVariant(ctx, idx, out);
        return;
    }
    // Array.isArray's own test, which sees through a proxy, without calling it.
    if (duk_is_array(ctx, idx)) {
        ArrayToVariant(ctx, idx, out, depth);
        return;
    }
    double ms = 0;
    if (duk_has_prop_literal(ctx, idx, kTimeValueKey) && CallStashed(ctx, idx, "getTime", ms)) {
        // getTimezoneOffset is UTC minus local time in minutes: one hour east of UTC it gives -60,
        // and subtracting -60 * 60000 moves ms forward by that hour.
        double offsetMinutes = 0;
        CallStashed(ctx, idx, "getTimezoneOffset", offsetMinutes);
        DATE date = LocalMsToOleDate(ms - offsetMinutes * 60000.0);
        if (std::isnan(ms) || !IsOleDateInRange(date))
            ThrowRange(ctx, "date out of range");
        out->vt = VT_DATE;
        out->date = date;
        return;
    }
    // Any other object, functions included, goes out behind a wrapper whose reference passes to
    // out without another AddRef. A null wrapper leaves out as it was.
    IDispatch* wrapper = WrapScriptObject(ctx, idx);
    if (wrapper) {
        out->vt = VT_DISPATCH;
        out->pdispVal = wrapper;
    }
}

void ToVariantAt(duk_context* ctx, duk_idx_t idx, VARIANT* out, int depth) {
    // Callers pass -1, and the helpers below push values of their own, so the index must be
    // absolute.
    idx = duk_normalize_index(ctx, idx);
    switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_NULL:
        out->vt = VT_NULL;
        break;
    case DUK_TYPE_BOOLEAN:
        out->vt = VT_BOOL;
        out->boolVal = duk_get_boolean(ctx, idx) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case DUK_TYPE_NUMBER: {
        double d = duk_get_number(ctx, idx);
        // Whole numbers in the 32-bit range become VT_I4. Negative zero stays a double to keep its
        // sign, and NaN fails the comparisons and so ends up as VT_R8 too.
        if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d) && !(d == 0 && std::signbit(d))) {
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(d);
        } else {
            out->vt = VT_R8;
            out->dblVal = d;
        }
        break;
    }
    case DUK_TYPE_STRING:
        // Duktape reports symbols as strings; they have no text to hand over and are treated like
        // undefined.
        if (!duk_is_symbol(ctx, idx)) {
            duk_size_t length = 0;
            const char* bytes = duk_get_lstring(ctx, idx, &length);
            PutBstr(ctx, bytes, length, out);
        }
        break;
    case DUK_TYPE_BUFFER:
        BufferToVariant(ctx, idx, out);
        break;
    case DUK_TYPE_OBJECT:
        ObjectToVariant(ctx, idx, out, depth);
        break;
    case DUK_TYPE_LIGHTFUNC:
        // A lightfunc is not a heap object, so a copy is coerced to a full function object, which
        // can be wrapped. The caller's stack slot keeps its value.
        duk_dup(ctx, idx);
        duk_to_object(ctx, -1);
        ObjectToVariant(ctx, -1, out, depth);
        duk_pop(ctx);
        break;
    default: // undefined, none, pointer
        break;
    }
}

// Civil date from days since 1/1/1970 (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    // Counts from 1 March of year 0, so that a leap day falls at the end of its year. For days = 0
    // this gives 719468: era 4, yearOfEra 369, dayOfYear 306, mp 10, which is day 1, month 1 and
    // year 369 + 1600 + 1 = 1970.
    days += 719468;
    // Integer division truncates towards zero; taking off 146096 first makes it round down for
    // negative days.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

void PushDate(duk_context* ctx, DATE date) {
    if (!std::isfinite(date) || !IsOleDateInRange(date))
        ThrowRange(ctx, "date out of range");
    // Rounded to a whole millisecond, as a fraction of a day is rarely exact in a double and
    // 12:00:00 could otherwise read as 11:59:59.
    double localMs = std::round(OleDateToLocalMs(date));
    // Rounding down keeps the time of day non-negative before 1970: localMs = -1 gives day -1 and
    // msOfDay 86399999.
    auto days = static_cast<int64_t>(std::floor(localMs / kMsPerDay));
    double msOfDay = localMs - static_cast<double>(days) * kMsPerDay;
    int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // new Date(y, m, d, h, min, s, ms) reads the parts as local time, as an OLE date is.
    duk_get_global_string(ctx, "Date");
    duk_push_number(ctx, static_cast<double>(year));
    // Script months count from 0.
    duk_push_int(ctx, month - 1);
    duk_push_int(ctx, day);
    duk_push_number(ctx, std::floor(msOfDay / 3600000.0));
    duk_push_number(ctx, std::fmod(std::floor(msOfDay / 60000.0), 60.0));
    duk_push_number(ctx, std::fmod(std::floor(msOfDay / 1000.0), 60.0));
    duk_push_number(ctx, std::fmod(msOfDay, 1000.0));
    duk_new(ctx, 7);
}

void PushObject(duk_context* ctx, IUnknown* object, IDispatch* dispatch) {
    if (!object) {
        duk_push_null(ctx);
        return;
    }
    IScriptObjectSource* source = nullptr;
    // A script object that comes back to its own heap is pushed as the original object, so
    // identity survives the round trip. A null pointer here falls through to the COM path.
    if (SUCCEEDED(object->QueryInterface(IScriptObjectSource::iid, reinterpret_cast<void**>(&source)))) {
        void* own = source->HeapPointerIn(&ScriptHeap::Of(ctx));
        source->Release();
        if (own) {
            duk_push_heapptr(ctx, own);
            return;
        }
    }
    if (dispatch) {
        PushComObject(ctx, object, dispatch, nullptr);
        return;
    }
    // A failed query leaves dispatch null, and the object is then pushed without one. Only the
    // reference obtained here is released; a dispatch passed in stays the caller's.
    object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    PushComObject(ctx, object, dispatch, nullptr);
    if (dispatch)
        dispatch->Release();
}

void PushArray(duk_context* ctx, SAFEARRAY* array) {
    if (!array) {
        duk_push_null(ctx);
        return;
    }
    VARTYPE type = VT_EMPTY;
    // Dimensions are flattened into one list in memory order: bounds of 2 and 3 give 6 elements.
    // An array with no dimensions gives none.
    std::size_t count = array->cDims ? 1 : 0;
    for (USHORT d = 0; d < array->cDims; ++d)
        count *= array->rgsabound[d].cElements;
    if (FAILED(SafeArrayGetVartype(array, &type)) || !array->pvData)
        count = 0;
    // Bytes become a buffer and not an array of numbers, the counterpart of BufferToVariant.
    if (type == VT_UI1) {
        void* bytes = duk_push_fixed_buffer(ctx, count);
        if (count)
            std::memcpy(bytes, array->pvData, count);
        return;
    }
    duk_push_array(ctx);
    auto* data = static_cast<BYTE*>(array->pvData);
    for (std::size_t i = 0; i < count; ++i) {
        VARIANT view;
        VariantInit(&view);
        // Each element is viewed by reference, so nothing is copied and view needs no clearing.
        // VARIANT elements become VT_BYREF | VT_VARIANT, which PushVariant follows.
        view.vt = static_cast<VARTYPE>(type | VT_BYREF);
        view.byref = data + i * array->cbElements;
        PushVariant(ctx, view);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
}

} // namespace

// Before the origin the whole part is negative but the fraction still counts forward: -1.25 is day
// -1 at 06:00, so -1 + 0.25 = -0.75 days.
double OleDateToLocalMs(DATE date) noexcept {
    double whole = std::trunc(date);
    double days = whole + std::fabs(date - whole);
    return (days - kOleDaysTo1970) * kMsPerDay;
}

// The inverse of OleDateToLocalMs: -0.75 days has floor -1 and fraction 0.25, giving -1.25.
DATE LocalMsToOleDate(double localMs) noexcept {
    double days = localMs / kMsPerDay + kOleDaysTo1970;
    if (days >= 0)
        return days;
    double whole = std::floor(days);
    double fraction = days - whole;
    // The time of day still counts forward before the origin; a whole day stays whole.
    return fraction == 0 ? whole : whole - fraction;
}

void ToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out) {
    ToVariantAt(ctx, idx, out, 0);
}

void PushVariant(duk_context* ctx, const VARIANT& value) {
    const VARIANT* v = &value;
    // Just one level is followed; a second VT_BYREF | VT_VARIANT inside it reaches the default
    // case and reads as undefined.
    if (v->vt == (VT_BYREF | VT_VARIANT)) {
        if (!v->pvarVal) {
            duk_push_undefined(ctx);
            return;
        }
        v = v->pvarVal;
    }
    bool byRef = v->vt & VT_BYREF;
    VARTYPE type = v->vt & ~VT_BYREF;
    if (byRef && !v->byref) {
        duk_push_undefined(ctx);
        return;
    }
    if (type & VT_ARRAY) {
        PushArray(ctx, byRef ? *v->pparray : v->parray);
        return;
    }
    // The union member passed in serves to fix T; for a by-reference value its bits are discarded
    // and the T behind byref is read.
    auto field = [&]<class T>(T direct) -> T { return byRef ? *static_cast<const T*>(v->byref) : direct; };
    switch (type) {
    case VT_NULL:
        duk_push_null(ctx);
        return;
    case VT_I1:
        duk_push_int(ctx, field(v->cVal));
        return;
    case VT_UI1:
        duk_push_uint(ctx, field(v->bVal));
        return;
    case VT_I2:
        duk_push_int(ctx, field(v->iVal));
        return;
    case VT_UI2:
        duk_push_uint(ctx, field(v->uiVal));
        return;
    case VT_I4:
    case VT_INT:
        duk_push_int(ctx, field(v->lVal));
        return;
    case VT_UI4:
    case VT_UINT:
        duk_push_uint(ctx, field(v->ulVal));
        return;
    case VT_I8:
        // Script numbers are doubles, so integers beyond 2^53 lose their low digits.
        duk_push_number(ctx, static_cast<double>(field(v->llVal)));
        return;
    case VT_UI8:
        duk_push_number(ctx, static_cast<double>(field(v->ullVal)));
        return;
    case VT_R4:
        duk_push_number(ctx, field(v->fltVal));
        return;
    case VT_R8:
        duk_push_number(ctx, field(v->dblVal));
        return;
    case VT_CY:
        // Currency is an integer scaled by 10000: 12500 reads as 1.25.
        duk_push_number(ctx, static_cast<double>(field(v->cyVal).int64) / 10000.0);
        return;
    case VT_BOOL:
        duk_push_boolean(ctx, field(v->boolVal) != VARIANT_FALSE);
        return;
    case VT_ERROR: {
        SCODE code = field(v->scode);
        // COM's mark for an omitted optional argument, which a script sees as undefined; other
        // codes stay signed numbers.
        if (code == DISP_E_PARAMNOTFOUND)
            duk_push_undefined(ctx);
        else
            duk_push_int(ctx, code);
        return;
    }
    case VT_DATE:
        PushDate(ctx, field(v->date));
        return;
    case VT_BSTR: {
        // A null BSTR counts as an empty string, and SysStringLen gives 0 for it.
        BSTR text = field(v->bstrVal);
        PushText(ctx, text, SysStringLen(text));
        return;
    }
    case VT_DISPATCH: {
        IDispatch* dispatch = field(v->pdispVal);
        PushObject(ctx, dispatch, dispatch);
        return;
    }
    case VT_UNKNOWN:
        PushObject(ctx, field(v->punkVal), nullptr);
        return;
    default:
        // VT_EMPTY arrives here as well, matching undefined in the other direction.
        duk_push_undefined(ctx);
        return;
    }
}

} // namespace vlm::script
