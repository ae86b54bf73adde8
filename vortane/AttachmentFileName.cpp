#include "vortane/AttachmentFileName.h"

#include "framework/text/TextBuffer.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"
#include "vortane/AnsiBstr.h"
#include "vortane/ContentDisposition.h"
#include "vortane/ExtendedParameter.h"
#include "vortane/HeaderCharset.h"

#include <algorithm>
#include <optional>

namespace {

std::optional<std::string> FieldValue(IKVBMessagePart* part, HRESULT (IKVBMessagePart::*get)(BSTR*)) {
    BSTR value = nullptr;
    vlm::ThrowIfFailed((part->*get)(&value));
    vlm::Bstr owned = vlm::Bstr::Attach(value);
    if (!value)
        return std::nullopt;
    return vlm::AnsiOfBstr(value);
}

std::optional<std::string> HeaderValue(IKVBMessagePart* part, std::string_view name) {
    ComPtr<IKVBMessageParameters> headers;
    vlm::ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    if (!headers)
        return std::nullopt;
    vlm::Bstr field(vlm::AnsiToWide(name));
    BSTR value = nullptr;
    vlm::ThrowIfFailed(headers->get_ParamByName(field.Get(), &value));
    vlm::Bstr owned = vlm::Bstr::Attach(value);
    if (!value)
        return std::nullopt;
    return vlm::AnsiOfBstr(value);
}

// The parameter, or its RFC 2231 form when it has no plain one; empty when neither.
std::string NameParameter(const CKVBMessageParameters& parameters, std::string_view name,
                          CKVBHeaderCharset& charsets) {
    if (const vlm::HeaderValue* plain = parameters.KVBFindParamValue(name); plain && !plain->empty())
        return std::string(*plain);
    return KVBExtendedParameter(parameters, name, charsets).value_or(std::string());
}

std::string DescriptionAsName(std::string_view description) {
    std::string name(description);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7F || std::string_view("<>:\"/\\|.").find(c) != std::string_view::npos)
            c = '_';
    }
    return name;
}

} // namespace

std::string KVBSafeFileName(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    if (name.empty())
        return {};
    const std::size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos)
        name.remove_prefix(separator + 1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return std::string(name.empty() ? kKVBFallbackFileName : name);
}

bool KVBIsDeclaredAttachment(IKVBMessagePart* part) {
    const std::optional<std::string> field = FieldValue(part, &IKVBMessagePart::get_ContentDisposition);
    if (!field)
        return false;
    ComPtr<CKVBMessageContentDisposition> disposition;
    vlm::ThrowIfFailed(vlm::CreateObject(disposition));
    disposition->ParseField(*field);
    constexpr std::string_view kAttachment = "attachment";
    return std::ranges::equal(disposition->TypeText(), kAttachment,
                              [](char a, char b) { return vlm::AsciiToLower(a) == b; });
}

std::string KVBAttachmentFileName(IKVBMessagePart* part, const CKVBMessageContentType& contentType,
                                  KVBDescriptionUse description) {
    ComPtr<CKVBHeaderCharset> charsets;
    vlm::ThrowIfFailed(vlm::CreateObject(charsets));
    std::string name;
    if (const std::optional<std::string> field = FieldValue(part, &IKVBMessagePart::get_ContentDisposition)) {
        ComPtr<CKVBMessageContentDisposition> disposition;
        vlm::ThrowIfFailed(vlm::CreateObject(disposition));
        disposition->ParseField(*field);
        name = NameParameter(disposition->Parameters(), "filename", *charsets.Get());
    }
    if (name.empty())
        name = NameParameter(contentType.Parameters(), "name", *charsets.Get());
    if (name.empty() && description == KVBDescriptionUse::Names)
        name = DescriptionAsName(HeaderValue(part, "Content-Description").value_or(std::string()));
    if (const std::string* decoded = charsets->KVBDecodeEncodedWords(name))
        name = *decoded;
    return KVBSafeFileName(name);
}
