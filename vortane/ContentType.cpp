#include "vortane/ContentType.h"

#include "framework/text/TextBuffer.h"
#include "platform/win32/AsciiCase.h"
#include "vortane/AnsiBstr.h"
#include "vortane/Boundary.h"
#include "vortane/ExtendedParameter.h"
#include "vortane/FieldSyntax.h"

#include <algorithm>
#include <ctime>
#include <span>
#include <utility>

namespace {

constexpr vlm::ErrorSource kContentTypeSource(u"Vortane.KVBMessageContentType", IKVBMessageContentType::iid);

constexpr std::string_view kTypes[] = {"text",        "image",   "audio",    "video",
                                       "application", "message", "multipart"};
constexpr std::string_view kSubTypes[] = {
    "alternative", "appledouble", "applefile", "basic",          "delivery-status",
    "digest",      "encrypted",   "enriched",  "external-body",  "gif",
    "html",        "jpeg",        "mixed",     "mpeg",           "octet-stream",
    "plain",       "parallel",    "partial",   "postscript",     "report",
    "related",     "richtext",    "rfc822",    "rfc822-headers", "signed",
};
// A code is its name's place in these tables, counted from 1.
static_assert(kTypes[kKVBTypeText - 1] == "text" && kTypes[kKVBTypeMessage - 1] == "message" &&
              kTypes[kKVBTypeMultipart - 1] == "multipart");
static_assert(kSubTypes[kKVBSubTypeAlternative - 1] == "alternative" &&
              kSubTypes[kKVBSubTypeDigest - 1] == "digest" && kSubTypes[kKVBSubTypeHtml - 1] == "html" &&
              kSubTypes[kKVBSubTypeMixed - 1] == "mixed" && kSubTypes[kKVBSubTypePlain - 1] == "plain" &&
              kSubTypes[kKVBSubTypeRfc822 - 1] == "rfc822");

LONG CodeOf(std::span<const std::string_view> table, std::string_view text) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (vlm::EqualsNoCase(table[i], text))
            return static_cast<LONG>(i + 1);
    return -1;
}

std::string_view TextOf(std::span<const std::string_view> table, LONG code, std::string_view forZero) {
    if (code >= 1 && static_cast<std::size_t>(code) <= table.size())
        return table[static_cast<std::size_t>(code - 1)];
    return code == 0 ? forZero : "unknown";
}

HRESULT GetText(const std::string& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        vlm::StoreAnsiAsBstr(text, out);
        return S_OK;
    });
}

} // namespace

HRESULT CKVBMessageContentType::FinalConstruct() {
    return vlm::CreateObject(parameters_);
}

void CKVBMessageContentType::ParseField(std::string_view text) {
    type_.clear();
    subtype_.clear();
    parameters_->Clear();
    vlm::FieldScanner scanner(text);
    scanner.SkipBlanks();
    type_ = scanner.Take(vlm::IsTokenByte);
    if (scanner.Peek() != '/')
        return;
    scanner.Next();
    scanner.SkipBlanks();
    subtype_ = scanner.Take(vlm::IsTokenByte);
    vlm::ReadFieldParameters(scanner, *parameters_);
}

std::string CKVBMessageContentType::AssembleField() const {
    std::string field;
    vlm::AppendUnbroken(field, type_);
    if (!subtype_.empty()) {
        field += '/';
        vlm::AppendUnbroken(field, subtype_);
    }
    vlm::AppendFieldParameters(field, *parameters_);
    return field;
}

HRESULT CKVBMessageContentType::get_TypeStr(BSTR* type) {
    return GetText(type_, type);
}

HRESULT CKVBMessageContentType::put_TypeStr(BSTR type) {
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        type_ = vlm::AnsiOfBstr(type);
        return S_OK;
    });
}

HRESULT CKVBMessageContentType::get_SubTypeStr(BSTR* subtype) {
    return GetText(subtype_, subtype);
}

HRESULT CKVBMessageContentType::put_SubTypeStr(BSTR subtype) {
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        subtype_ = vlm::AnsiOfBstr(subtype);
        return S_OK;
    });
}

HRESULT CKVBMessageContentType::get_Parameters(IKVBMessageParameters** parameters) {
    if (!parameters)
        return E_POINTER;
    *parameters = parameters_.Get();
    (*parameters)->AddRef();
    return S_OK;
}

HRESULT CKVBMessageContentType::Parse(BSTR text) {
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        ParseField(vlm::AnsiOfBstr(text));
        return S_OK;
    });
}

HRESULT CKVBMessageContentType::Assemble(BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        vlm::StoreAnsiAsBstr(AssembleField(), text);
        return S_OK;
    });
}

std::optional<std::string> CKVBMessageContentType::BoundaryValue() const {
    if (const vlm::HeaderValue* plain = parameters_->KVBFindParamValue("boundary"))
        return std::string(*plain);
    // Compared with the body's bytes as they are: no conversion from the named charset.
    std::optional<KVBExtendedBytes> extended = KVBExtendedParameterBytes(*parameters_, "boundary");
    return extended ? std::optional(std::move(extended->bytes)) : std::nullopt;
}

HRESULT CKVBMessageContentType::get_Boundary(BSTR* boundary) {
    if (!boundary)
        return E_POINTER;
    *boundary = nullptr;
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        if (const std::optional<std::string> value = BoundaryValue())
            vlm::StoreAnsiAsBstr(*value, boundary);
        return S_OK;
    });
}

HRESULT CKVBMessageContentType::put_Boundary(BSTR boundary) {
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        parameters_->KVBSetParamByName("boundary", vlm::AnsiOfBstr(boundary));
        return S_OK;
    });
}

HRESULT CKVBMessageContentType::CreateBoundary(LONG level, BSTR* boundary) {
    if (boundary)
        *boundary = nullptr;
    if (level < 0)
        return E_INVALIDARG;
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        const std::string made = vlm::MakeBoundary(level, static_cast<int64_t>(std::time(nullptr)));
        parameters_->KVBSetParamByName("boundary", made);
        if (boundary)
            vlm::StoreAnsiAsBstr(made, boundary);
        return S_OK;
    });
}

HRESULT CKVBMessageContentType::get_Type(LONG* code) {
    if (!code)
        return E_POINTER;
    *code = CodeOf(kTypes, type_);
    return S_OK;
}

HRESULT CKVBMessageContentType::put_Type(LONG code) {
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        type_ = TextOf(kTypes, code, "");
        return S_OK;
    });
}

HRESULT CKVBMessageContentType::get_SubType(LONG* code) {
    if (!code)
        return E_POINTER;
    *code = CodeOf(kSubTypes, subtype_);
    return S_OK;
}

HRESULT CKVBMessageContentType::put_SubType(LONG code) {
    return vlm::InterfaceCall(kContentTypeSource, [&] {
        subtype_ = TextOf(kSubTypes, code, "empty");
        return S_OK;
    });
}
