#include "platform/com/ComError.h"

#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <cstdio>

namespace vlm {
namespace {
std::string WhatText(HRESULT hr, const std::u16string& description) {
    if (!description.empty())
        return WideToAnsi(description);
    char text[32];
    std::snprintf(text, sizeof text, "HRESULT 0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::u16string DescriptionOf(IErrorInfo* errorInfo) {
    Bstr description;
    if (errorInfo)
        errorInfo->GetDescription(description.ReleaseAndGetAddressOf());
    return std::u16string(description.View());
}
} // namespace

ComError::ComError(HRESULT hr, std::u16string description)
    : hr_(hr), description_(std::move(description)), what_(WhatText(hr_, description_)) {}

ComError::ComError(HRESULT hr, std::string_view description)
    : hr_(hr), description_(AnsiToWide(description)), what_(WhatText(hr_, description_)) {}

ComError::ComError(HRESULT hr, ComPtr<IErrorInfo> errorInfo)
    : hr_(hr), description_(DescriptionOf(errorInfo.Get())), errorInfo_(std::move(errorInfo)),
      what_(WhatText(hr_, description_)) {}

void ThrowIfFailed(HRESULT hr) {
    if (SUCCEEDED(hr))
        return;
    ComPtr<IErrorInfo> pending;
    GetErrorInfo(0, pending.ReleaseAndGetAddressOf());
    throw ComError(hr, std::move(pending));
}

void ThrowIfFailed(HRESULT hr, std::u16string_view description) {
    if (FAILED(hr))
        throw ComError(hr, std::u16string(description));
}

void ThrowIfFailed(HRESULT hr, std::string_view description) {
    if (FAILED(hr))
        throw ComError(hr, description);
}

HRESULT ReportError(std::u16string_view source, std::u16string_view description, HRESULT hr,
                    REFIID iid) noexcept {
    try {
        ComPtr<ICreateErrorInfo> create;
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(CreateErrorInfo(create.ReleaseAndGetAddressOf())) && SUCCEEDED(create.As(info))) {
            // The setters take terminated text.
            std::u16string sourceText(source), descriptionText(description);
            create->SetGUID(iid);
            create->SetSource(sourceText.data());
            create->SetDescription(descriptionText.data());
        }
        SetErrorInfo(0, info.Get());
    } catch (const std::bad_alloc&) {
        SetErrorInfo(0, nullptr);
    }
    return hr;
}

HRESULT ReportError(std::string_view source, std::string_view description, HRESULT hr, REFIID iid) noexcept {
    try {
        return ReportError(AnsiToWide(source), AnsiToWide(description), hr, iid);
    } catch (const std::bad_alloc&) {
        SetErrorInfo(0, nullptr);
        return hr;
    }
}

HRESULT ReportError(std::u16string_view source, const ComError& error, REFIID iid) noexcept {
    if (error.ErrorInfo())
        SetErrorInfo(0, error.ErrorInfo().Get());
    else if (!error.Description().empty())
        ReportError(source, error.Description(), error.Error(), iid);
    else
        SetErrorInfo(0, nullptr);
    return error.Error();
}

namespace detail {
HRESULT ReportException(std::u16string_view source, const char* description, HRESULT hr,
                        REFIID iid) noexcept {
    if (!description || !*description) {
        SetErrorInfo(0, nullptr);
        return hr;
    }
    try {
        return ReportError(source, AnsiToWide(description), hr, iid);
    } catch (const std::bad_alloc&) {
        SetErrorInfo(0, nullptr);
        return hr;
    }
}
} // namespace detail
} // namespace vlm
