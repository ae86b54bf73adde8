// Failed HRESULTs as exceptions inside a library, and back to HRESULT plus error info at the
// interface the caller called. Exceptions never cross an interface: every method that lets one
// out of its body wraps the body in InterfaceCall (see platform/com/README.md, "Errors").
//
// Byte-string overloads take the ANSI code page's text (see platform/win32/CodePage.h).
#pragma once

#include "platform/com/ErrorInfo.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace vlm {
class ComError : public std::exception {
public:
    explicit ComError(HRESULT hr) : ComError(hr, std::u16string()) {}
    ComError(HRESULT hr, std::u16string description);
    ComError(HRESULT hr, std::string_view description);
    // Carries a callee's error object on, so the boundary can hand it to our caller unchanged;
    // the description is read from it.
    ComError(HRESULT hr, ComPtr<IErrorInfo> errorInfo);

    HRESULT Error() const noexcept { return hr_; }
    const std::u16string& Description() const noexcept { return description_; }
    const ComPtr<IErrorInfo>& ErrorInfo() const noexcept { return errorInfo_; }
    // The description in the ANSI code page, or "HRESULT 0x8XXXXXXX" without one.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    HRESULT hr_;
    std::u16string description_;
    ComPtr<IErrorInfo> errorInfo_;
    std::string what_;
};

// Nothing when hr succeeded. Without a description the thread's pending error object (if any)
// is taken over, so the callee's text reaches whoever catches.
void ThrowIfFailed(HRESULT hr);
void ThrowIfFailed(HRESULT hr, std::u16string_view description);
void ThrowIfFailed(HRESULT hr, std::string_view description);

// Sets the thread's error info (source, description, iid) and returns hr, as a failing method's
// last statement: `return vlm::ReportError(u"Velmora.Rule", u"no such rule", E_INVALIDARG);`
// Without memory for the error object the thread's error info is cleared; hr is returned anyway.
HRESULT ReportError(std::u16string_view source, std::u16string_view description, HRESULT hr,
                    REFIID iid = IID_NULL) noexcept;
HRESULT ReportError(std::string_view source, std::string_view description, HRESULT hr,
                    REFIID iid = IID_NULL) noexcept;
// A caught ComError: its carried error object is passed on unchanged; else its description is
// reported under source; with neither, the thread's error info is cleared. Returns its HRESULT.
HRESULT ReportError(std::u16string_view source, const ComError& error, REFIID iid = IID_NULL) noexcept;

namespace detail {
// ReportError with an ANSI description that may be null (no description: error info cleared).
HRESULT ReportException(std::u16string_view source, const char* description, HRESULT hr, REFIID iid) noexcept;
} // namespace detail

// Who answers for an interface method's failure: the error object's source and the IID of the
// interface the caller called (IID_NULL when no one interface is meant).
struct ErrorSource {
    constexpr ErrorSource() noexcept = default;
    constexpr ErrorSource(const char16_t* name, const IID& iid = IID_NULL) noexcept : name(name), iid(iid) {}
    constexpr ErrorSource(std::u16string_view name, const IID& iid = IID_NULL) noexcept
        : name(name), iid(iid) {}
    std::u16string_view name;
    IID iid = IID_NULL;
};

// The one boundary between exceptions and HRESULTs (platform/com/README.md, "Errors"). Runs an
// interface method's body (returning HRESULT) so that nothing escapes: a ComError becomes
// ReportError's result, std::bad_alloc E_OUTOFMEMORY, any other std::exception E_FAIL with its
// what() as the description, anything else E_FAIL.
template <class Body> HRESULT InterfaceCall(const ErrorSource& source, Body&& body) noexcept {
    try {
        return body();
    } catch (const ComError& e) {
        return ReportError(source.name, e, source.iid);
    } catch (const std::bad_alloc&) {
        return detail::ReportException(source.name, nullptr, E_OUTOFMEMORY, source.iid);
    } catch (const std::exception& e) {
        return detail::ReportException(source.name, e.what(), E_FAIL, source.iid);
    } catch (...) {
        return detail::ReportException(source.name, nullptr, E_FAIL, source.iid);
    }
}
} // namespace vlm
