#include "vortane/MessageCharset.h"

#include "platform/win32/CodePage.h"
#include "vortane/AnsiBstr.h"
#include "vortane/DataObjectBytes.h"

namespace {

constexpr vlm::ErrorSource kMessageCharsetSource(u"Vortane.KVBMessageCharset", IKVBMessageCharset::iid);

LONG AnsiCodePage() {
    return static_cast<LONG>(GetACP());
}

} // namespace

void CKVBMessageCharset::KVBConvertCodePage(LONG source, IKVBDataObject* data, LONG target,
                                            IKVBDataObject** out) {
    ComPtr<IKVBDataObject> result;
    if (source != 0 && source != target && KVBIsConvertible(source, target))
        result = Converted(source, data, target);
    if (!result)
        result = data;
    *out = result.Detach();
}

ComPtr<IKVBDataObject> CKVBMessageCharset::Converted(LONG source, IKVBDataObject* data, LONG target) {
    KVBDataObjectBytes from;
    if (FAILED(KVBLockDataObjectBytes(data, from)) || from.size == 0)
        return nullptr;
    IMultiLanguage* service = Service();
    DWORD mode = 0;
    UINT count = static_cast<UINT>(from.size);
    UINT needed = 0;
    if (service->ConvertString(&mode, source, target, from.bytes, &count, nullptr, &needed) != S_OK ||
        needed > INT32_MAX)
        return nullptr;
    ComPtr<IKVBDataObject> converted;
    if (FAILED(
            KVBCreateByteDataObject(static_cast<LONG>(needed), VT_UI1, converted.ReleaseAndGetAddressOf())))
        return nullptr;
    KVBDataObjectBytes to;
    if (FAILED(KVBLockDataObjectBytes(converted.Get(), to)))
        return nullptr;
    mode = 0;
    count = static_cast<UINT>(from.size);
    UINT produced = static_cast<UINT>(to.size);
    if (service->ConvertString(&mode, source, target, from.bytes, &count, to.bytes, &produced) != S_OK)
        return nullptr;
    KVBUnlockDataObjectBytes(to);
    converted->put_Length(static_cast<LONG>(produced));
    return converted;
}

LONG CKVBMessageCharset::KVBBodySourceCodePage(LONG target) {
    if (contentCharset_ == -1 && parameters_)
        contentCharset_ = DeclaredCodePage();
    auto usable = [&](LONG codePage) {
        return codePage > 0 && (target == 0 || KVBIsConvertible(codePage, target));
    };
    if (usable(contentCharset_))
        return contentCharset_;
    if (usable(defaultEncoding_))
        return defaultEncoding_;
    const LONG ansi = AnsiCodePage();
    return KVBIsConvertible(ansi, target) ? ansi : -1;
}

LONG CKVBMessageCharset::KVBBodyTargetCodePage(LONG codePage, std::string& name) {
    if (codePage == -1 && parameters_) {
        if (const std::optional<std::string> charset = DeclaredCharset()) {
            name = *charset;
            return KVBCharsetNameToCodePage(*charset);
        }
    }
    IMultiLanguage* service = Service();
    MIMECPINFO info{};
    if (!service || FAILED(service->GetCodePageInfo(static_cast<UINT>(codePage), &info)))
        return codePage;
    name = vlm::WideToAnsi(info.wszWebCharset);
    return static_cast<LONG>(info.uiCodePage);
}

HRESULT CKVBMessageCharset::CharsetCodePage(std::string_view name, LONG& codePage) {
    codePage = -1;
    MIMECSETINFO info{};
    const HRESULT hr = CharsetInfo(name, info);
    if (SUCCEEDED(hr))
        codePage = static_cast<LONG>(info.uiInternetEncoding);
    return hr;
}

HRESULT CKVBMessageCharset::put_Parameters(IKVBMessageParameters* parameters) {
    HoldParameters(parameters);
    return S_OK;
}

HRESULT CKVBMessageCharset::Parse(BSTR, BSTR*) {
    return E_NOTIMPL;
}

HRESULT CKVBMessageCharset::ParseObject(IKVBDataObject* newVal, IKVBDataObject** converted) {
    if (!newVal || !converted)
        return E_POINTER;
    return vlm::InterfaceCall(kMessageCharsetSource, [&] {
        KVBConvertCodePage(KVBBodySourceCodePage(AnsiCodePage()), newVal, AnsiCodePage(), converted);
        return S_OK;
    });
}

HRESULT CKVBMessageCharset::ParsePart(IKVBMessagePart* pPart, IKVBDataObject** converted) {
    if (!pPart || !converted)
        return E_POINTER;
    ComPtr<IKVBMessageParameters> headers;
    pPart->get_Headers(headers.ReleaseAndGetAddressOf());
    HoldParameters(headers.Get());
    ComPtr<IKVBDataObject> body;
    pPart->get_Body(body.ReleaseAndGetAddressOf());
    if (!body)
        return S_OK;
    return ParseObject(body.Get(), converted);
}

HRESULT CKVBMessageCharset::get_DefaultEncoding(LONG* codePage) {
    if (!codePage)
        return E_POINTER;
    *codePage = defaultEncoding_;
    return S_OK;
}

HRESULT CKVBMessageCharset::put_DefaultEncoding(LONG codePage) {
    defaultEncoding_ = codePage;
    return S_OK;
}

HRESULT CKVBMessageCharset::AssemblePart(IKVBMessagePart* pPart, IKVBDataObject** converted) {
    if (!pPart || !converted)
        return E_POINTER;
    ComPtr<IKVBMessageParameters> headers;
    pPart->get_Headers(headers.ReleaseAndGetAddressOf());
    HoldParameters(headers.Get());
    pPart->get_DefaultEncoding(&defaultEncoding_);
    ComPtr<IKVBDataObject> body;
    pPart->get_Body(body.ReleaseAndGetAddressOf());
    if (!body)
        return S_OK;
    return AssembleObject(body.Get(), converted);
}

HRESULT CKVBMessageCharset::AssembleObject(IKVBDataObject* newVal, IKVBDataObject** converted) {
    if (!newVal || !converted)
        return E_POINTER;
    return vlm::InterfaceCall(kMessageCharsetSource, [&] {
        std::string name;
        LONG target = KVBBodyTargetCodePage(defaultEncoding_, name);
        if (target <= 0)
            target = KVBBodySourceCodePage(target);
        if (const std::optional<std::string> type = ParamValue("Content-Type");
            type || ParamValue("MIME-Version")) {
            contentType_->ParseField(type.value_or(std::string()));
            // A block without a type is text/plain. A target with no charset name keeps the declared
            // charset when the body went into it and drops the label otherwise; an empty label, or one
            // naming a charset the body is not in, would mislead every reader.
            if (!type || type->empty()) {
                contentType_->put_Type(1);
                contentType_->put_SubType(16);
            }
            if (name.empty()) {
                const std::optional<std::string> declared = DeclaredCharset();
                if (declared && KVBCharsetNameToCodePage(*declared) == target)
                    name = *declared;
            }
            if (!name.empty())
                contentType_->Parameters().KVBSetParamByName("charset", name);
            else
                contentType_->Parameters().RemoveByName(vlm::Bstr(u"charset").Get());
            ReplaceParam("Content-Type", contentType_->AssembleField());
        }
        KVBConvertCodePage(AnsiCodePage(), newVal, target, converted);
        return S_OK;
    });
}

HRESULT CKVBMessageCharset::get_CharsetCodePage(BSTR bstrCharset, LONG* codePage) {
    if (!codePage)
        return E_POINTER;
    return vlm::InterfaceCall(kMessageCharsetSource,
                              [&] { return CharsetCodePage(vlm::AnsiOfBstr(bstrCharset), *codePage); });
}

HRESULT CKVBMessageCharset::get_HTMLCharsetCodePage(BSTR bstrCharset, LONG* codePage) {
    if (!codePage)
        return E_POINTER;
    *codePage = -1;
    return vlm::InterfaceCall(kMessageCharsetSource, [&] {
        MIMECSETINFO charset{};
        HRESULT hr = CharsetInfo(vlm::AnsiOfBstr(bstrCharset), charset);
        if (FAILED(hr))
            return hr;
        MIMECPINFO page{};
        hr = Service()->GetCodePageInfo(charset.uiCodePage, &page);
        if (FAILED(hr))
            return hr;
        return CharsetCodePage(vlm::WideToAnsi(page.wszWebCharset), *codePage);
    });
}
