#include "vortane/MessagePart.h"

#include "platform/com/ComError.h"
#include "vortane/AnsiBstr.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/HeaderBlock.h"
#include "vortane/MessageCharset.h"
#include "vortane/MessageDecoder.h"

#include <cstring>
#include <string>

namespace {

constexpr vlm::ErrorSource kMessagePartSource(u"Vortane.KVBMessagePart", IKVBMessagePart::iid);
// Answered only by this library's parts, with the object itself: how the part tree reaches the
// envelope line behind an interface pointer.
constexpr IID kMessagePartImplementationIid = MakeGuid("5C0F5A3E-2B7D-4E61-9A8C-3F1D7B2E6C40");

template <class T> HRESULT GetNumber(LONG value, T* out) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

} // namespace

CKVBMessagePart* CKVBMessagePart::Implementation(IUnknown* object) {
    void* found = nullptr;
    if (!object || FAILED(object->QueryInterface(kMessagePartImplementationIid, &found)))
        return nullptr;
    auto* part = static_cast<CKVBMessagePart*>(found);
    part->Release();
    return part;
}

HRESULT CKVBMessagePart::QueryInterfaceExtra(REFIID riid, void** ppv) {
    if (riid != kMessagePartImplementationIid)
        return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return S_OK;
}

HRESULT CKVBMessagePart::FinalConstruct() {
    return vlm::CreateObject(headers_);
}

HRESULT CKVBMessagePart::get_Body(IKVBDataObject** body) {
    if (!body)
        return E_POINTER;
    *body = ComPtr<IKVBDataObject>(body_).Detach();
    return S_OK;
}

HRESULT CKVBMessagePart::put_Body(IKVBDataObject* body) {
    body_ = body;
    bodyAfterLoneCR_ = false;
    return S_OK;
}

HRESULT CKVBMessagePart::get_Headers(IKVBMessageParameters** headers) {
    if (!headers)
        return E_POINTER;
    *headers = ComPtr<IKVBMessageParameters>(headers_.Get()).Detach();
    return S_OK;
}

HRESULT CKVBMessagePart::Parse(BSTR text) {
    ComPtr<IKVBDataObject> data;
    HRESULT hr = KVBCreateDataObjectFromText(text, VT_UI1, data.ReleaseAndGetAddressOf());
    return FAILED(hr) ? hr : ParseObject(data.Get());
}

HRESULT CKVBMessagePart::ParseObject(IKVBDataObject* data) {
    if (!data)
        return E_POINTER;
    return vlm::InterfaceCall(kMessagePartSource, [&] {
        KVBDataObjectBytes view;
        HRESULT hr = KVBLockDataObjectBytes(data, view);
        if (FAILED(hr))
            return hr;
        body_ = nullptr;
        decoded_ = nullptr;
        bodyAfterLoneCR_ = false;
        headers_->Clear();
        std::string_view window(reinterpret_cast<const char*>(view.bytes),
                                static_cast<std::size_t>(view.size));
        // The scan reads the byte behind the window; an array made elsewhere without the extra
        // element has none there, and only then is the window copied, and so are the values read
        // from it. Otherwise the values are windows on the array, which a share of it keeps.
        std::string copy;
        vlm::HeaderBacking backing;
        if (view.bytes + view.size >= view.arrayEnd) {
            copy.assign(window);
            window = copy;
        } else {
            ComPtr<IKVBDataObject> share;
            hr = KVBShareDataObject(view, share.ReleaseAndGetAddressOf());
            if (FAILED(hr))
                return hr;
            backing.reset(share.Detach(), [](IKVBDataObject* object) { object->Release(); });
        }
        const std::size_t envelope = vlm::EnvelopeLineLength(window);
        envelope_.assign(window.substr(0, envelope));
        std::optional<std::size_t> bodyStart =
            KVBParseHeaderBlock(window.substr(envelope), *headers_, backing);
        if (bodyStart) {
            *bodyStart += envelope;
            ComPtr<IKVBDataObject> body;
            hr = KVBShareDataObject(view, body.ReleaseAndGetAddressOf());
            if (FAILED(hr))
                return hr;
            const LONG offset = static_cast<LONG>(view.bytes - view.array);
            body->put_Position(offset + static_cast<LONG>(*bodyStart));
            body->put_Length(view.size - static_cast<LONG>(*bodyStart));
            body_ = body;
            bodyAfterLoneCR_ = *bodyStart > 0 && window[*bodyStart - 1] == '\r' &&
                               window.substr(*bodyStart).starts_with("--");
        }
        return S_OK;
    });
}

HRESULT CKVBMessagePart::get_BinaryBody(IKVBDataObject** body) {
    if (!body)
        return E_POINTER;
    *body = nullptr;
    if (!decoded_ && body_) {
        // Failures leave the cache empty: a body that cannot be decoded reads as none.
        ComPtr<CKVBMessageDecoder> decoder;
        ComPtr<CKVBMessageCharset> charset;
        ComPtr<IKVBDataObject> transferDecoded, converted;
        if (SUCCEEDED(vlm::CreateObject(decoder)) && SUCCEEDED(decoder->put_Parameters(headers_.Get())) &&
            SUCCEEDED(decoder->ParseObject(body_.Get(), transferDecoded.ReleaseAndGetAddressOf())) &&
            transferDecoded && SUCCEEDED(vlm::CreateObject(charset)) &&
            SUCCEEDED(charset->put_DefaultEncoding(defaultEncoding_)) &&
            SUCCEEDED(charset->put_Parameters(headers_.Get())) &&
            SUCCEEDED(charset->ParseObject(transferDecoded.Get(), converted.ReleaseAndGetAddressOf())))
            decoded_ = converted;
    }
    *body = ComPtr<IKVBDataObject>(decoded_).Detach();
    return S_OK;
}

HRESULT CKVBMessagePart::put_BinaryBody(IKVBDataObject* body) {
    decoded_ = body;
    return S_OK;
}

HRESULT CKVBMessagePart::get_DefaultEncoding(LONG* codePage) {
    return GetNumber(defaultEncoding_, codePage);
}

HRESULT CKVBMessagePart::put_DefaultEncoding(LONG codePage) {
    defaultEncoding_ = codePage;
    return S_OK;
}

HRESULT CKVBMessagePart::get_DefaultTextEncoding(LONG* encoding) {
    return GetNumber(defaultTextEncoding_, encoding);
}

HRESULT CKVBMessagePart::put_DefaultTextEncoding(LONG encoding) {
    defaultTextEncoding_ = encoding;
    return S_OK;
}

HRESULT CKVBMessagePart::get_Allow8BitHeaders(LONG* allow) {
    return GetNumber(allow8BitHeaders_, allow);
}

HRESULT CKVBMessagePart::put_Allow8BitHeaders(LONG allow) {
    allow8BitHeaders_ = allow;
    return S_OK;
}

std::string CKVBMessagePart::Text() const {
    std::string text = envelope_;
    // Without header lines behind it, a lone CR would run into the CR LF of the empty line and
    // read back as one line end.
    if (text.ends_with('\r'))
        text += '\n';
    text += headers_->KVBAssembleHeaderBlock();
    text += bodyAfterLoneCR_ ? "\r" : "\r\n";
    if (body_) {
        KVBDataObjectBytes view;
        vlm::ThrowIfFailed(KVBLockDataObjectBytes(body_.Get(), view));
        text.append(reinterpret_cast<const char*>(view.bytes), static_cast<std::size_t>(view.size));
    }
    return text;
}

HRESULT CKVBMessagePart::Assemble(BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return vlm::InterfaceCall(kMessagePartSource, [&] {
        vlm::StoreAnsiAsBstr(Text(), text);
        return S_OK;
    });
}

HRESULT CKVBMessagePart::AssembleObject(IKVBDataObject** data) {
    return vlm::InterfaceCall(kMessagePartSource, [&] {
        const std::string text = Text();
        ComPtr<IKVBDataObject> result;
        HRESULT hr =
            KVBCreateByteDataObject(static_cast<LONG>(text.size()), VT_UI1, result.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
        KVBDataObjectBytes view;
        vlm::ThrowIfFailed(KVBLockDataObjectBytes(result.Get(), view));
        if (!text.empty())
            std::memcpy(view.bytes, text.data(), text.size());
        if (data)
            *data = result.Detach();
        return S_OK;
    });
}

HRESULT CKVBMessagePart::GetField(std::string_view name, BSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    return vlm::InterfaceCall(kMessagePartSource, [&] {
        if (const vlm::HeaderValue* found = headers_->KVBFindParamValue(name))
            vlm::StoreAnsiAsBstr(*found, value);
        return S_OK;
    });
}

HRESULT CKVBMessagePart::PutField(std::string_view name, BSTR value) {
    return vlm::InterfaceCall(kMessagePartSource, [&] {
        headers_->KVBSetParamByName(name, vlm::AnsiOfBstr(value));
        return S_OK;
    });
}

HRESULT CKVBMessagePart::get_ContentType(BSTR* value) {
    return GetField("content-type", value);
}

HRESULT CKVBMessagePart::put_ContentType(BSTR value) {
    return PutField("content-type", value);
}

HRESULT CKVBMessagePart::get_ContentDisposition(BSTR* value) {
    return GetField("content-disposition", value);
}

HRESULT CKVBMessagePart::put_ContentDisposition(BSTR value) {
    return PutField("content-disposition", value);
}

HRESULT CKVBMessagePart::get_ContentTransferEncoding(BSTR* value) {
    return GetField("content-transfer-encoding", value);
}

HRESULT CKVBMessagePart::put_ContentTransferEncoding(BSTR value) {
    return PutField("content-transfer-encoding", value);
}
