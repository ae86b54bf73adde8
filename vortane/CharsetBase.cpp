#include "vortane/CharsetBase.h"

#include "framework/text/TextFunctions.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"
#include "vortane/AnsiBstr.h"
#include "vortane/MessageParameters.h"

#include <algorithm>
#include <climits>
#include <new>

namespace {

vlm::Bstr AnsiArgument(std::string_view text) {
    vlm::Bstr argument(vlm::AnsiToWide(text));
    if (!argument.Get())
        throw std::bad_alloc();
    return argument;
}

} // namespace

HRESULT KVBCharsetBase::CreateCharsetBase() {
    return vlm::CreateObject(contentType_);
}

IMultiLanguage* KVBCharsetBase::Service(HRESULT* created) {
    if (!service_) {
        serviceResult_ = CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_ALL, IID_IMultiLanguage,
                                          reinterpret_cast<void**>(service_.ReleaseAndGetAddressOf()));
        if (SUCCEEDED(serviceResult_) && !service_)
            serviceResult_ = E_NOINTERFACE;
    }
    if (created)
        *created = serviceResult_;
    return service_.Get();
}

HRESULT KVBCharsetBase::CharsetInfo(std::string_view name, MIMECSETINFO& info) {
    HRESULT hr = S_OK;
    IMultiLanguage* service = Service(&hr);
    if (!service)
        return hr;
    return service->GetCharsetInfo(AnsiArgument(name).Get(), &info);
}

LONG KVBCharsetBase::KVBCharsetNameToCodePage(std::string_view name) {
    MIMECSETINFO info{};
    if (FAILED(CharsetInfo(name, info)))
        return -1;
    return static_cast<LONG>(info.uiInternetEncoding);
}

LONG KVBCharsetBase::KVBHeaderCharsetOfCodePage(LONG codePage, std::string& name) {
    IMultiLanguage* service = Service();
    MIMECPINFO info{};
    if (!service || FAILED(service->GetCodePageInfo(static_cast<UINT>(codePage), &info)))
        return codePage;
    const std::string header = vlm::WideToAnsi(info.wszHeaderCharset);
    name += header;
    return KVBCharsetNameToCodePage(header);
}

bool KVBCharsetBase::KVBIsConvertible(LONG source, LONG target) {
    IMultiLanguage* service = Service();
    return service && service->IsConvertible(static_cast<DWORD>(source), static_cast<DWORD>(target)) == S_OK;
}

bool KVBCharsetBase::KVBKeepsAscii(LONG codePage) {
    switch (codePage) {
    case 874:  // windows-874
    case 1250: // windows-1250 .. windows-1258
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
    case 20127: // us-ascii
    case 65001: // utf-8
        return true;
    default:
        // iso-8859-1 .. iso-8859-16 (28602 has no row)
        return codePage >= 28591 && codePage <= 28606;
    }
}

void KVBCharsetBase::KVBAppendConverted(std::string& text, LONG source, LONG target, std::string_view bytes) {
    if (bytes.empty())
        return;
    // Most header text is plain ASCII in a charset that keeps it: nothing to convert.
    const bool keepsBytes =
        KVBKeepsAscii(source) && KVBKeepsAscii(target) &&
        std::ranges::none_of(bytes, [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    if (!keepsBytes && source > 0 && source != target && KVBIsConvertible(source, target)) {
        IMultiLanguage* service = Service();
        BYTE* from = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
        DWORD mode = 0;
        UINT count = static_cast<UINT>(bytes.size());
        UINT needed = 0;
        if (service->ConvertString(&mode, source, target, from, &count, nullptr, &needed) == S_OK) {
            const std::size_t end = text.size();
            text.resize(end + needed);
            mode = 0;
            count = static_cast<UINT>(bytes.size());
            UINT produced = needed;
            if (service->ConvertString(&mode, source, target, from, &count,
                                       reinterpret_cast<BYTE*>(text.data() + end), &produced) == S_OK) {
                text.resize(end + produced);
                return;
            }
            text.resize(end);
        }
    }
    text.append(bytes);
}

std::optional<std::string> KVBCharsetBase::ParamValue(std::string_view name) const {
    if (!parameters_)
        return std::nullopt;
    // The library's own block answers without the value's round trip through a BSTR.
    if (const CKVBMessageParameters* block = CKVBMessageParameters::Implementation(parameters_.Get())) {
        const vlm::HeaderValue* value = block->KVBFindParamValue(name);
        return value ? std::optional<std::string>(std::string(std::string_view(*value))) : std::nullopt;
    }
    BSTR value = nullptr;
    const HRESULT hr = parameters_->get_ParamByName(AnsiArgument(name).Get(), &value);
    vlm::Bstr owned = vlm::Bstr::Attach(value);
    if (hr == E_OUTOFMEMORY)
        throw std::bad_alloc();
    if (FAILED(hr) || !value)
        return std::nullopt;
    return vlm::AnsiOfBstr(value);
}

void KVBCharsetBase::ReplaceParam(std::string_view name, std::string_view value) {
    if (parameters_->ReplaceParamByName(AnsiArgument(name).Get(), AnsiArgument(value).Get()) == E_OUTOFMEMORY)
        throw std::bad_alloc();
}

LONG KVBCharsetBase::DeclaredCodePage() {
    // A parameter's name is read from the field as it stands, so a field without the name anywhere (a
    // multipart type, most often) declares no charset, and its parse is saved.
    const CKVBMessageParameters* block = CKVBMessageParameters::Implementation(parameters_.Get());
    const vlm::HeaderValue* value = block ? block->KVBFindParamValue("Content-Type") : nullptr;
    const std::string_view field = value ? std::string_view(*value) : std::string_view();
    const bool named =
        value && (field.size() > INT_MAX ||
                  KVBFindBytesNoCase(field.data(), static_cast<int>(field.size()), "charset", 0));
    if (block && !named)
        return 0;
    const std::optional<std::string> charset = DeclaredCharset();
    return charset ? KVBCharsetNameToCodePage(*charset) : 0;
}

std::optional<std::string> KVBCharsetBase::DeclaredCharset() {
    contentType_->ParseField(ParamValue("Content-Type").value_or(std::string()));
    if (const vlm::HeaderValue* charset = contentType_->Parameters().KVBFindParamValue("charset"))
        return std::string(*charset);
    return std::nullopt;
}
