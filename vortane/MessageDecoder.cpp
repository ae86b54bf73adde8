#include "vortane/MessageDecoder.h"

#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "vortane/Base64.h"
#include "vortane/CodecOutput.h"
#include "vortane/DataObjectBytes.h"
#include "vortane/QuotedPrintable.h"
#include "vortane/TransferEncoding.h"
#include "vortane/UUDecode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::u16string_view kTransferEncodingField = u"Content-Transfer-Encoding";
constexpr std::u16string_view kContentTypeField = u"Content-Type";

std::string_view WindowOf(const KVBDataObjectBytes& view) {
    return {reinterpret_cast<const char*>(view.bytes), static_cast<std::size_t>(view.size)};
}

int64_t Base64DecodeCapacity(std::string_view text) {
    return 3 * ((static_cast<int64_t>(text.size()) + 3) / 4);
}

int64_t Base64EncodeCapacity(std::string_view bytes) {
    const int64_t groups = (static_cast<int64_t>(bytes.size()) + 2) / 3;
    return 4 * groups + groups / 9 + kKVBBase64BodySlack;
}

std::optional<std::string> FieldValue(IKVBMessageParameters* parameters, std::u16string_view name) {
    if (!parameters)
        return std::nullopt;
    vlm::Bstr field(name);
    vlm::Bstr value;
    if (FAILED(parameters->get_ParamByName(field.Get(), value.ReleaseAndGetAddressOf())) || !value.Get())
        return std::nullopt;
    return vlm::WideToAnsi(value.View());
}

void HandOut(IKVBDataObject* given, ComPtr<IKVBDataObject> made, IKVBDataObject** result) {
    if (made) {
        *result = made.Detach();
    } else {
        given->AddRef();
        *result = given;
    }
}

} // namespace

HRESULT CKVBMessageDecoder::put_Parameters(IKVBMessageParameters* parameters) {
    parameters_ = parameters;
    return S_OK;
}

HRESULT CKVBMessageDecoder::ParsePart(IKVBMessagePart* pPart, IKVBDataObject** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!pPart)
        return E_POINTER;
    ComPtr<IKVBMessageParameters> headers;
    pPart->get_Headers(headers.ReleaseAndGetAddressOf());
    parameters_ = headers;
    ComPtr<IKVBDataObject> body;
    pPart->get_Body(body.ReleaseAndGetAddressOf());
    return ParseObject(body.Get(), result);
}

HRESULT CKVBMessageDecoder::Parse(BSTR, BSTR* result) {
    if (result)
        *result = nullptr;
    return E_NOTIMPL;
}

HRESULT CKVBMessageDecoder::ParseObject(IKVBDataObject* newVal, IKVBDataObject** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (newVal)
        HandOut(newVal, Decode(newVal), result);
    return S_OK;
}

HRESULT CKVBMessageDecoder::AssembleObject(IKVBDataObject* newVal, IKVBDataObject** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (newVal)
        HandOut(newVal, Encode(newVal), result);
    return S_OK;
}

HRESULT CKVBMessageDecoder::get_DefaultTextEncoding(LONG* encoding) {
    if (!encoding)
        return E_POINTER;
    *encoding = defaultTextEncoding_;
    return S_OK;
}

HRESULT CKVBMessageDecoder::put_DefaultTextEncoding(LONG encoding) {
    defaultTextEncoding_ = encoding;
    return S_OK;
}

ComPtr<IKVBDataObject> CKVBMessageDecoder::Decode(IKVBDataObject* data) {
    const std::optional<std::string> field = FieldValue(parameters_.Get(), kTransferEncodingField);
    const std::optional<vlm::TransferEncoding> encoding =
        field ? vlm::TransferEncodingToUndo(*field) : std::nullopt;
    if (!encoding)
        return nullptr;
    KVBDataObjectBytes source;
    if (FAILED(KVBLockDataObjectBytes(data, source)))
        return nullptr;
    const std::string_view text = WindowOf(source);
    switch (*encoding) {
    case vlm::TransferEncoding::Base64:
        return KVBProduceDataObject(Base64DecodeCapacity(text), &KVBBase64Decode, text);
    case vlm::TransferEncoding::QuotedPrintable:
        return KVBProduceDataObject(static_cast<int64_t>(vlm::QuotedPrintableDecodeCapacity(text)),
                                    &KVBQuotedPrintableDecode, text);
    case vlm::TransferEncoding::UUEncode: {
        const std::string_view lines = vlm::UUEncodedLines(text);
        return KVBProduceDataObject(Base64DecodeCapacity(lines), &KVBUUDecode, lines);
    }
    case vlm::TransferEncoding::EightBit:
        break;
    }
    return nullptr;
}

ComPtr<IKVBDataObject> CKVBMessageDecoder::Encode(IKVBDataObject* data) {
    const auto encoding = static_cast<vlm::TransferEncoding>(defaultTextEncoding_);
    if (encoding == vlm::TransferEncoding::EightBit) {
        LONG hasContentType = 0;
        vlm::Bstr contentType(kContentTypeField);
        if (parameters_ && SUCCEEDED(parameters_->HasParamByName(contentType.Get(), &hasContentType)) &&
            hasContentType)
            SetTransferEncodingField(KVBTransferEncodingName(defaultTextEncoding_));
        return nullptr;
    }
    if (encoding != vlm::TransferEncoding::QuotedPrintable && encoding != vlm::TransferEncoding::Base64)
        return nullptr;
    ComPtr<IKVBDataObject> encoded;
    KVBDataObjectBytes source;
    if (SUCCEEDED(KVBLockDataObjectBytes(data, source))) {
        const std::string_view bytes = WindowOf(source);
        encoded = encoding == vlm::TransferEncoding::Base64
                      ? KVBProduceDataObject(Base64EncodeCapacity(bytes), &KVBBase64Encode, bytes)
                      : KVBProduceDataObject(static_cast<int64_t>(KVBQuotedPrintableLength(bytes)) +
                                                 kKVBQuotedPrintableBodySlack,
                                             &KVBQuotedPrintableEncode, bytes);
    }
    SetTransferEncodingField(KVBTransferEncodingName(defaultTextEncoding_));
    return encoded;
}

void CKVBMessageDecoder::SetTransferEncodingField(const char* name) {
    if (!parameters_)
        return;
    vlm::Bstr field(kTransferEncodingField);
    vlm::Bstr value(vlm::AnsiToWide(name));
    parameters_->ReplaceParamByName(field.Get(), value.Get());
}
