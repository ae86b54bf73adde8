// The plain-text and HTML bodies: the first part of the wanted text subtype that is no attachment.
#include "engine/Message.h"

#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/MimeObjects.h"
#include "framework/text/TextFunctions.h"
#include "vortane/ContentDispositionInterface.h"
#include "vortane/ContentTypeInterface.h"
#include "vortane/MessagePartsInterface.h"

#include <utility>

namespace {

vlm::Bstr FieldOf(IKVBMessageParameters* headers, const char16_t* name) {
    vlm::Bstr value;
    if (headers)
        headers->get_ParamByName(vlm::Bstr(name).Get(), value.ReleaseAndGetAddressOf());
    return value;
}

ComPtr<IKVBMessageContentType> ContentTypeOf(BSTR value) {
    ComPtr<IKVBMessageContentType> type =
        vlm::NewMimeObject<IKVBMessageContentType>(CLSID_KVBMessageContentType);
    if (type)
        type->Parse(value);
    return type;
}

// The parts of body, read with the enclosing entity's headers.
ComPtr<IKVBMessageParts> PartsOf(IKVBMessageParameters* headers, IKVBDataObject* body) {
    ComPtr<IKVBMessageParts> parts = vlm::NewMimeObject<IKVBMessageParts>(CLSID_KVBMessageParts);
    if (parts) {
        parts->put_Parameters(headers);
        parts->ParseObject(body);
    }
    return parts;
}

// A part that declares itself an attachment is no body, whatever parameters follow the type.
bool IsAttachment(BSTR disposition) {
    ComPtr<IKVBMessageContentDisposition> parsed =
        vlm::NewMimeObject<IKVBMessageContentDisposition>(CLSID_KVBMessageContentDisposition);
    if (!parsed)
        return false;
    parsed->Parse(disposition);
    vlm::Bstr type;
    parsed->get_Type(type.ReleaseAndGetAddressOf());
    return KVBCompareText(vlm::WideToAnsi(type.View()).c_str(), "attachment", FALSE) == 0;
}

// The type and subtype codes of a Content-Type value; -1 for what cannot be read.
std::pair<LONG, LONG> CodesOf(IKVBMessageContentType* type) {
    LONG typeCode = -1;
    LONG subtypeCode = -1;
    if (type) {
        type->get_Type(&typeCode);
        type->get_SubType(&subtypeCode);
    }
    return {typeCode, subtypeCode};
}

// Whether the parts of an entity with these headers are text/plain when they carry no Content-Type
// field: so they are in a multipart, but in a digest they are messages. The one piece of an entity
// that is no multipart is its own body, which the entity's type judges.
bool UntypedPartsAreText(IKVBMessageParameters* headers) {
    const vlm::Bstr contentType = FieldOf(headers, u"content-type");
    if (!contentType.Get())
        return false;
    ComPtr<IKVBMessageContentType> type = ContentTypeOf(contentType.Get());
    const auto [typeCode, subtypeCode] = CodesOf(type.Get());
    vlm::Bstr boundary;
    return typeCode == kKVBTypeMultipart && subtypeCode != kKVBSubTypeDigest &&
           SUCCEEDED(type->get_Boundary(boundary.ReleaseAndGetAddressOf())) && !boundary.View().empty();
}

bool SearchParts(IKVBMessageParts* parts, LONG subtype, bool untypedIsText, int depth,
                 ComPtr<IKVBMessagePart>& found);

// Whether part is, or holds, the wanted body; a hit is stored in found.
bool SearchPart(IKVBMessagePart* part, LONG subtype, bool untypedIsText, int depth,
                ComPtr<IKVBMessagePart>& found) {
    ComPtr<IKVBMessageParameters> headers;
    part->get_Headers(headers.ReleaseAndGetAddressOf());
    const vlm::Bstr contentType = FieldOf(headers.Get(), u"content-type");
    if (!contentType.Get() && !untypedIsText)
        return false;
    const auto [typeCode, subtypeCode] = contentType.Get() ? CodesOf(ContentTypeOf(contentType.Get()).Get())
                                                           : std::pair{kKVBTypeText, kKVBSubTypePlain};
    if (typeCode == kKVBTypeMultipart) {
        // Multiparts nested deeper than the MIME library expands are not searched.
        if (depth >= kKVBMaxPartNesting)
            return false;
        ComPtr<IKVBDataObject> body;
        part->get_Body(body.ReleaseAndGetAddressOf());
        ComPtr<IKVBMessageParts> parts = PartsOf(headers.Get(), body.Get());
        return parts &&
               SearchParts(parts.Get(), subtype, UntypedPartsAreText(headers.Get()), depth + 1, found);
    }
    if (typeCode != kKVBTypeText || subtypeCode != subtype)
        return false;
    const vlm::Bstr disposition = FieldOf(headers.Get(), u"content-disposition");
    if (disposition.Get() && IsAttachment(disposition.Get()))
        return false;
    found = part;
    return true;
}

bool SearchParts(IKVBMessageParts* parts, LONG subtype, bool untypedIsText, int depth,
                 ComPtr<IKVBMessagePart>& found) {
    LONG count = 0;
    parts->get_PartsCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKVBMessagePart> part;
        parts->get_Part(i, part.ReleaseAndGetAddressOf());
        if (part && SearchPart(part.Get(), subtype, untypedIsText, depth, found))
            return true;
    }
    return false;
}
} // namespace

bool CKVBMessage::MessageIsPlainText() {
    const vlm::Bstr contentType = FieldOf(headers_.Get(), u"content-type");
    return !contentType.Get() ||
           CodesOf(ContentTypeOf(contentType.Get()).Get()) == std::pair{kKVBTypeText, kKVBSubTypePlain};
}

HRESULT CKVBMessage::BodyOfSubtype(LONG subtype, ComPtr<IKVBMessagePart>& part, ComPtr<IKVBDataObject>& body,
                                   bool messageFallback, IKVBDataObject** out) {
    if (!body && body_) {
        part = nullptr;
        if (ComPtr<IKVBMessageParts> parts = PartsOf(headers_.Get(), body_.Get()))
            SearchParts(parts.Get(), subtype, UntypedPartsAreText(headers_.Get()), 0, part);
        if (!part && messageFallback && MessageIsPlainText())
            part = messagePart_;
        if (part) {
            part->put_DefaultEncoding(codePage_);
            part->get_BinaryBody(body.ReleaseAndGetAddressOf());
        }
        // An empty body ends the search until the message changes.
        if (!body) {
            const HRESULT hr = KVBCreateDataObject(0, VT_UI1, body.ReleaseAndGetAddressOf());
            if (FAILED(hr))
                return hr;
        }
    }
    if (out)
        *out = ComPtr<IKVBDataObject>(body).Detach();
    return S_OK;
}

HRESULT CKVBMessage::get_TextBodyObject(IKVBDataObject** body) {
    return BodyOfSubtype(kKVBSubTypePlain, textPart_, textBody_, true, body);
}

HRESULT CKVBMessage::get_HTMLBodyObject(IKVBDataObject** body) {
    return BodyOfSubtype(kKVBSubTypeHtml, htmlPart_, htmlBody_, false, body);
}
