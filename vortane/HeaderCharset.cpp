#include "vortane/HeaderCharset.h"

#include "platform/win32/CodePage.h"
#include "vortane/AnsiBstr.h"

namespace {

constexpr vlm::ErrorSource kSource(u"Vortane.KVBHeaderCharset", IKVBHeaderCharset::iid);

} // namespace

LONG CKVBHeaderCharset::KVBHeaderCharsetCodePage(LONG target) {
    if (wordCharset_ > 0)
        return wordCharset_;
    if (contentCharset_ == -1 && parameters_) {
        const std::optional<std::string> charset = DeclaredCharset();
        contentCharset_ = charset ? KVBCharsetNameToCodePage(*charset) : 0;
    }
    if (contentCharset_ > 0 && KVBIsConvertible(contentCharset_, target))
        return contentCharset_;
    if (defaultEncoding_ > 0 && KVBIsConvertible(defaultEncoding_, target))
        return defaultEncoding_;
    const LONG ansi = static_cast<LONG>(GetACP());
    return KVBIsConvertible(ansi, target) ? ansi : -1;
}

void CKVBHeaderCharset::KVBStampContentTypeCharset(std::string_view name) {
    const std::optional<std::string> type = ParamValue("Content-Type");
    if (!type && !ParamValue("MIME-Version"))
        return;
    contentType_->ParseField(type.value_or(std::string()));
    contentType_->Parameters().KVBSetParamByName("charset", name);
    if (!type || type->empty()) {
        contentType_->put_Type(kKVBTypeText);
        contentType_->put_SubType(kKVBSubTypePlain);
    }
    ReplaceParam("Content-Type", contentType_->AssembleField());
}

HRESULT CKVBHeaderCharset::put_Parameters(IKVBMessageParameters* parameters) {
    HoldParameters(parameters);
    return S_OK;
}

HRESULT CKVBHeaderCharset::Parse(BSTR newVal, BSTR* decoded) {
    return vlm::InterfaceCall(kSource, [&] {
        std::string text = vlm::AnsiOfBstr(newVal);
        const std::string* result = KVBDecodeEncodedWords(text);
        // A long field is held as few times as can be: its bytes go before the result's BSTR is made,
        // and the decoded bytes once it is.
        std::string().swap(text);
        if (result && decoded)
            vlm::StoreAnsiAsBstr(*result, decoded);
        std::string().swap(output_);
        return S_OK;
    });
}

HRESULT CKVBHeaderCharset::get_DefaultEncoding(LONG* codePage) {
    if (!codePage)
        return E_POINTER;
    *codePage = defaultEncoding_;
    return S_OK;
}

HRESULT CKVBHeaderCharset::put_DefaultEncoding(LONG codePage) {
    defaultEncoding_ = codePage;
    return S_OK;
}

HRESULT CKVBHeaderCharset::Assemble(BSTR newVal, BSTR* encoded) {
    return vlm::InterfaceCall(kSource, [&] {
        if (const std::string* text = KVBEncodeEncodedWords(vlm::AnsiOfBstr(newVal)); text && encoded)
            vlm::StoreAnsiAsBstr(*text, encoded);
        return S_OK;
    });
}

HRESULT CKVBHeaderCharset::get_DefaultTextEncoding(LONG* encoding) {
    if (!encoding)
        return E_POINTER;
    *encoding = defaultTextEncoding_;
    return S_OK;
}

HRESULT CKVBHeaderCharset::put_DefaultTextEncoding(LONG encoding) {
    defaultTextEncoding_ = encoding;
    return S_OK;
}
