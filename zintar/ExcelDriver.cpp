/*
 * Calls members of a late-bound automation object and turns failed calls into thrown
 * vlm::ComError. A caller resolves a name with IdOf, which reports failure as DISPID_UNKNOWN
 * instead of throwing, and passes the DISPID to Invoke or a typed wrapper. The wrappers go through
 * Invoke and then Converted, so the call and the type check fail in the same way. The free
 * functions at the end build argument VARIANTs.
 */
#include "zintar/ExcelDriver.h"

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <array>
#include <cstdint>

namespace {

constexpr LCID kExcelDriverLocale = 0x0800; // LOCALE_SYSTEM_DEFAULT
// More than any member takes: Workbooks.Open, the longest call, takes 13.
constexpr std::size_t kMaxArguments = 16;

[[noreturn]] void ThrowInvokeFailure(HRESULT hr, EXCEPINFO& exception) {
    // The strings in a filled EXCEPINFO belong to the caller; attaching them here frees them when
    // the throw unwinds.
    vlm::Bstr source = vlm::Bstr::Attach(exception.bstrSource);
    vlm::Bstr description = vlm::Bstr::Attach(exception.bstrDescription);
    vlm::Bstr helpFile = vlm::Bstr::Attach(exception.bstrHelpFile);
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        // A server may leave scode at 0 and set only wCode; the general code then stands in, so
        // the error never carries S_OK.
        const HRESULT raised = exception.scode ? exception.scode : DISP_E_EXCEPTION;
        throw vlm::ComError(raised, std::u16string(description.View()));
    }
    throw vlm::ComError(hr);
}

vlm::Variant Converted(vlm::Variant result, VARTYPE type) {
    if (result.Type() != type && FAILED(result.ChangeType(type)))
        throw vlm::ComError(DISP_E_TYPEMISMATCH);
    return result;
}

} // namespace

DISPID CKVBExcelDriver::IdOf(const char16_t* name) const {
    DISPID id = DISPID_UNKNOWN;
    if (!object_)
        return id;
    // GetIDsOfNames takes pointers to writable text, hence the copy.
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    if (FAILED(object_->GetIDsOfNames(IID_NULL, names, 1, kExcelDriverLocale, &id)))
        return DISPID_UNKNOWN;
    return id;
}

vlm::Variant CKVBExcelDriver::Invoke(DISPID id, WORD flags, std::initializer_list<vlm::Variant> args) const {
    if (!object_)
        throw vlm::ComError(E_POINTER);
    if (args.size() > kMaxArguments)
        throw vlm::ComError(DISP_E_BADPARAMCOUNT);
    // Shallow copies in reverse order, on the stack: the arguments keep owning their values.
    std::array<VARIANT, kMaxArguments> reversed;
    // DISPPARAMS wants the last argument first: for (a, b, c), a goes to index 2, b to 1 and c to
    // 0.
    std::size_t at = args.size();
    for (const vlm::Variant& arg : args)
        reversed[--at] = *arg;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // A put must name its value DISPID_PROPERTYPUT, and named arguments come first in the array.
    // Index 0 holds the last argument passed, which is that value.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    vlm::Variant result;
    EXCEPINFO exception{};
    UINT argError = 0;
    const HRESULT hr = object_->Invoke(id, IID_NULL, kExcelDriverLocale, flags, &params, result.Get(),
                                       &exception, &argError);
    if (FAILED(hr))
        ThrowInvokeFailure(hr, exception);
    return result;
}

CKVBExcelDriver CKVBExcelDriver::InvokeObject(DISPID id, WORD flags,
                                              std::initializer_list<vlm::Variant> args) const {
    vlm::Variant result = Converted(Invoke(id, flags, args), VT_DISPATCH);
    // A VT_DISPATCH result can hold a null pointer; the driver returned is then Empty(), and a
    // call through it throws E_POINTER.
    return CKVBExcelDriver(ComPtr<IDispatch>(result->pdispVal));
}

int32_t CKVBExcelDriver::InvokeLong(DISPID id, WORD flags, std::initializer_list<vlm::Variant> args) const {
    return Converted(Invoke(id, flags, args), VT_I4)->lVal;
}

std::string CKVBExcelDriver::InvokeText(DISPID id, WORD flags,
                                        std::initializer_list<vlm::Variant> args) const {
    vlm::Variant result = Converted(Invoke(id, flags, args), VT_BSTR);
    const BSTR text = result->bstrVal;
    // A null BSTR is a valid empty string, and SysStringLen gives 0 for it.
    return vlm::WideToAnsi(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

vlm::Variant KVBExcelMissing() {
    vlm::Variant missing;
    missing.Get()->vt = VT_ERROR;
    missing.Get()->scode = DISP_E_PARAMNOTFOUND;
    return missing;
}

vlm::Variant KVBExcelShort(SHORT value) {
    vlm::Variant result;
    result.Get()->vt = VT_I2;
    result.Get()->iVal = value;
    return result;
}

vlm::Variant KVBExcelIndex(int32_t value) {
    // Without the range test 40000 would be cast to -25536.
    if (value >= INT16_MIN && value <= INT16_MAX)
        return KVBExcelShort(static_cast<SHORT>(value));
    return vlm::Variant(value);
}
