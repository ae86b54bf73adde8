#include "vortane/AttachmentPart.h"

#include "platform/com/ComError.h"
#include "vortane/Base64.h"
#include "vortane/CodecOutput.h"
#include "vortane/ExtensionContentTypes.h"
#include "vortane/FieldSyntax.h"
#include "vortane/HeaderCharset.h"
#include "vortane/QuotedPrintable.h"
#include "vortane/TransferEncoding.h"

#include <algorithm>

namespace {

constexpr std::string_view kDefaultContentType = "application/octet-stream";

int CopyBytes(std::string_view source, std::span<char> destination, std::size_t& count) {
    count = 0;
    if (destination.size() < source.size())
        return -1;
    std::copy(source.begin(), source.end(), destination.begin());
    count = source.size();
    return 0;
}

vlm::TransferEncoding BodyEncoding(int32_t encoding) {
    if (encoding == 0)
        return vlm::TransferEncoding::EightBit;
    return encoding == 1 ? vlm::TransferEncoding::QuotedPrintable : vlm::TransferEncoding::Base64;
}

std::string WrittenName(std::string_view name, int32_t allow8BitHeaders) {
    if (allow8BitHeaders != 0)
        return std::string(name);
    ComPtr<CKVBHeaderCharset> charset;
    vlm::ThrowIfFailed(vlm::CreateObject(charset));
    const std::string* encoded = charset->KVBEncodeEncodedWords(name);
    return encoded ? *encoded : std::string(name);
}

// ";" and the parameter on a folded line of its own.
std::string Parameter(std::string_view parameter, std::string_view value) {
    ComPtr<CKVBMessageParameters> list;
    vlm::ThrowIfFailed(vlm::CreateObject(list));
    list->KVBSetParamByName(parameter, value);
    std::string text;
    vlm::AppendFieldParameters(text, *list.Get());
    return text;
}

} // namespace

int64_t KVBAttachmentBodyCapacity(std::string_view bytes, int32_t encoding) {
    switch (BodyEncoding(encoding)) {
    case vlm::TransferEncoding::EightBit:
        return static_cast<int64_t>(bytes.size());
    case vlm::TransferEncoding::QuotedPrintable:
        return static_cast<int64_t>(KVBQuotedPrintableLength(bytes)) + kKVBQuotedPrintableBodySlack;
    default:
        return KVBBase64AttachmentCapacity(bytes.size());
    }
}

int64_t KVBBase64AttachmentCapacity(uint64_t size) {
    if (size > INT32_MAX)
        return INT64_MAX;
    const auto groups = static_cast<int64_t>((size + 2) / 3);
    return 4 * groups + groups / 9 + kKVBBase64AttachmentBodySlack;
}

ComPtr<CKVBMessagePart> KVBMakeAttachmentPart(std::string_view name, std::string_view bytes,
                                              int32_t allow8BitHeaders, int32_t encoding) {
    const vlm::TransferEncoding bodyEncoding = BodyEncoding(encoding);
    const KVBCodec codec = bodyEncoding == vlm::TransferEncoding::EightBit ? &CopyBytes
                           : bodyEncoding == vlm::TransferEncoding::QuotedPrintable
                               ? &KVBQuotedPrintableEncode
                               : &KVBBase64Encode;
    const ComPtr<IKVBDataObject> body =
        KVBProduceDataObject(KVBAttachmentBodyCapacity(bytes, encoding), codec, bytes);
    if (!body)
        return nullptr;

    ComPtr<CKVBMessagePart> part;
    vlm::ThrowIfFailed(vlm::CreateObject(part));
    CKVBMessageParameters& headers = part->HeaderList();
    std::string contentType = KVBExtensionContentType(name);
    if (contentType.empty())
        contentType = kDefaultContentType;
    if (name.empty()) {
        contentType += ";";
    } else {
        const std::string written = WrittenName(name, allow8BitHeaders);
        headers.KVBSetParamByName("Content-Disposition", "attachment" + Parameter("filename", written));
        contentType += Parameter("name", written);
    }
    headers.KVBSetParamByName("Content-Type", contentType);
    headers.KVBSetParamByName("Content-Transfer-Encoding",
                              KVBTransferEncodingName(static_cast<int32_t>(bodyEncoding)));
    vlm::ThrowIfFailed(part->put_Body(body.Get()));
    return part;
}
