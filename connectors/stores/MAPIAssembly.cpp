// KVBMAPIBuildMessage: a header, two bodies and attachments put together by the MIME library's objects.
#include "connectors/stores/MAPIConversion.h"
#include "connectors/stores/MAPIProps.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"
#include "vortane/ContentTypeInterface.h"
#include "vortane/MessageCharsetInterface.h"
#include "vortane/MessageDecoderInterface.h"
#include "vortane/MessagePartInterface.h"
#include "vortane/MessagePartsInterface.h"

namespace {

// The multipart/alternative inside a multipart/mixed root is one level down.
constexpr LONG kAlternativeBoundaryLevel = 1;

// A new MIME object; null when the class cannot be made (the calls on it are then skipped).
template <class I> ComPtr<I> Make(REFCLSID clsid) {
    ComPtr<I> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.ReleaseAndGetAddressOf()));
    return object;
}

// The bytes go in as they are; any charset conversion or transfer encoding is a later step on the
// object returned.
ComPtr<IKVBDataObject> DataOf(const std::string& text) {
    ComPtr<IKVBDataObject> data;
    KVBCreateDataObjectFromBytes(text, VT_UI1, data.ReleaseAndGetAddressOf());
    return data;
}

// A null part gives null headers, which ReadRootType and HtmlPart test for before they call
// anything on them.
ComPtr<IKVBMessageParameters> HeadersOf(IKVBMessagePart* part) {
    ComPtr<IKVBMessageParameters> headers;
    if (part)
        part->get_Headers(headers.ReleaseAndGetAddressOf());
    return headers;
}

// What the root's header says of its type and charset.
struct RootType {
    // A message without a Content-Type counts as text/plain, the MIME default, so these values
    // stand whenever the header cannot be read.
    LONG type = kKVBTypeText;
    LONG subtype = kKVBSubTypePlain;
    // True while the root itself carries the one body; PrepareBodyPart then hands out the root's
    // headers instead of a part's own.
    bool singlePart = true;
    LONG plainCodePage = 0;
    LONG htmlCodePage = 0;
};

RootType ReadRootType(IKVBMessageParameters* rootHeaders, LONG codePage) {
    RootType root;
    // Both code pages start from the caller's, and every early return below keeps them. They are
    // separate because the charset name is looked up once for plain text and once for HTML.
    root.plainCodePage = root.htmlCodePage = codePage;
    vlm::Bstr value;
    if (!rootHeaders ||
        FAILED(
            rootHeaders->get_ParamByName(vlm::Bstr(u"content-type").Get(), value.ReleaseAndGetAddressOf())) ||
        !value.Get())
        return root;
    auto contentType = Make<IKVBMessageContentType>(CLSID_KVBMessageContentType);
    if (!contentType)
        return root;
    contentType->Parse(value.Get());
    ComPtr<IKVBMessageParameters> parameters;
    contentType->get_Parameters(parameters.ReleaseAndGetAddressOf());
    vlm::Bstr charset;
    if (parameters &&
        SUCCEEDED(
            parameters->get_ParamByName(vlm::Bstr(u"charset").Get(), charset.ReleaseAndGetAddressOf())) &&
        charset.Get())
        if (auto charsets = Make<IKVBMessageCharset>(CLSID_KVBMessageCharset)) {
            charsets->get_CharsetCodePage(charset.Get(), &root.plainCodePage);
            charsets->get_HTMLCharsetCodePage(charset.Get(), &root.htmlCodePage);
        }
    contentType->get_Type(&root.type);
    contentType->get_SubType(&root.subtype);
    // Only a multipart root gives its bodies headers of their own. A text/html root, for example,
    // stays a single part.
    if (root.type == kKVBTypeMultipart)
        root.singlePart = false;
    return root;
}

// A body part of its own (multipart) with its own Content-Type, or one that the root's headers serve.
ComPtr<IKVBMessageParameters> PrepareBodyPart(IKVBMessagePart* part, bool singlePart, LONG codePage,
                                              const char16_t* contentType,
                                              IKVBMessageParameters* rootHeaders) {
    // The charset and decoder objects of the calling function then work with the root's headers as
    // their parameters, since a single body has no header block of its own.
    if (singlePart)
        return rootHeaders;
    part->put_DefaultEncoding(codePage);
    part->put_ContentType(vlm::Bstr(contentType).Get());
    part->put_DefaultTextEncoding(0);
    part->put_Allow8BitHeaders(1);
    return HeadersOf(part);
}

// Runs the text through two stages: the charset object turns the raw bytes into converted data,
// and the decoder object turns that into the encoded body. Both stages get the same headers,
// either the part's own or the root's.
ComPtr<IKVBMessagePart> PlainPart(const std::string& plain, const RootType& root, LONG codePage,
                                  IKVBMessageParameters* rootHeaders) {
    MAPI_TRACE("MAPICreateMessage creating TEXT part...");
    auto part = Make<IKVBMessagePart>(CLSID_KVBMessagePart);
    if (!part)
        return part;
    ComPtr<IKVBDataObject> body = DataOf(plain);
    // The raw text is set first as a fallback: the body is replaced at the end only if both stages
    // gave an object.
    part->put_Body(body.Get());
    ComPtr<IKVBMessageParameters> headers =
        PrepareBodyPart(part.Get(), root.singlePart, codePage, u"text/plain", rootHeaders);
    ComPtr<IKVBDataObject> converted;
    if (auto charset = Make<IKVBMessageCharset>(CLSID_KVBMessageCharset)) {
        charset->put_Parameters(headers.Get());
        charset->put_DefaultEncoding(root.plainCodePage);
        charset->AssembleObject(body.Get(), converted.ReleaseAndGetAddressOf());
    }
    ComPtr<IKVBDataObject> encoded;
    if (auto decoder = Make<IKVBMessageDecoder>(CLSID_KVBMessageDecoder); decoder && converted) {
        decoder->put_Parameters(headers.Get());
        decoder->AssembleObject(converted.Get(), encoded.ReleaseAndGetAddressOf());
    }
    if (encoded)
        part->put_Body(encoded.Get());
    return part;
}

// Works like PlainPart, but takes root by reference because it may change the subtype, and hands
// the charset object the whole part instead of bare data.
ComPtr<IKVBMessagePart> HtmlPart(const std::string& html, RootType& root,
                                 IKVBMessageParameters* rootHeaders) {
    MAPI_TRACE("MAPICreateMessage creating HTML part...");
    auto part = Make<IKVBMessagePart>(CLSID_KVBMessagePart);
    if (!part)
        return part;
    // Must come before the AssemblePart call below, which takes its input from the part and not
    // from a separate data object.
    part->put_Body(DataOf(html).Get());
    ComPtr<IKVBMessageParameters> headers =
        PrepareBodyPart(part.Get(), root.singlePart, root.htmlCodePage, u"text/html", rootHeaders);
    // Reached with a single part only when there is no plain body, since two bodies always make
    // the root multipart. A root that counts as text/plain is relabelled here, before the charset
    // and decoder objects are given its headers.
    if (root.singlePart && root.type == kKVBTypeText && root.subtype == kKVBSubTypePlain && headers) {
        headers->ReplaceParamByName(vlm::Bstr(u"Content-Type").Get(), vlm::Bstr(u"text/html").Get());
        root.subtype = kKVBSubTypeHtml;
    }
    ComPtr<IKVBDataObject> converted;
    if (auto charset = Make<IKVBMessageCharset>(CLSID_KVBMessageCharset)) {
        charset->put_Parameters(headers.Get());
        charset->AssemblePart(part.Get(), converted.ReleaseAndGetAddressOf());
    }
    // Without converted data there is nothing to encode, so the part goes back with the raw HTML
    // set above.
    if (!converted)
        return part;
    ComPtr<IKVBDataObject> encoded;
    if (auto decoder = Make<IKVBMessageDecoder>(CLSID_KVBMessageDecoder)) {
        decoder->put_Parameters(headers.Get());
        decoder->AssembleObject(converted.Get(), encoded.ReleaseAndGetAddressOf());
    }
    if (encoded)
        part->put_Body(encoded.Get());
    return part;
}

// The two bodies as one multipart/alternative part: plain, then HTML.
ComPtr<IKVBMessagePart> AlternativePart(IKVBMessagePart* plain, IKVBMessagePart* html) {
    // Builds a complete inner multipart, turns it into text and parses that text into one part, so
    // that the caller can add the pair to the root like any single body.
    auto inner = Make<IKVBMessageParts>(CLSID_KVBMessageParts);
    auto parameters = Make<IKVBMessageParameters>(CLSID_KVBMessageParameters);
    auto contentType = Make<IKVBMessageContentType>(CLSID_KVBMessageContentType);
    auto part = Make<IKVBMessagePart>(CLSID_KVBMessagePart);
    if (!inner || !parameters || !contentType || !part)
        return nullptr;
    contentType->put_Type(kKVBTypeMultipart);
    contentType->put_SubType(kKVBSubTypeAlternative);
    // The boundary has to exist before Assemble, because the assembled Content-Type value must
    // carry it for readers to find the inner parts.
    contentType->CreateBoundary(kAlternativeBoundaryLevel, nullptr);
    vlm::Bstr assembled;
    contentType->Assemble(assembled.ReleaseAndGetAddressOf());
    parameters->put_ParamByName(vlm::Bstr(u"Content-Type").Get(), assembled.Get());
    inner->put_Parameters(parameters.Get());
    // The order matters: in multipart/alternative the later part is the preferred one, so a reader
    // that can show HTML picks it and others fall back to plain text.
    inner->put_Part(-1, plain);
    inner->put_Part(-1, html);
    ComPtr<IKVBDataObject> text;
    inner->AssembleObject(text.ReleaseAndGetAddressOf());
    part->ParseObject(text.Get());
    return part;
}

} // namespace

// Parses the header, settles the root type, makes the bodies, adds them and then the attachments,
// and assembles the whole. E_FAIL means that the root part or the part list could not be made;
// after S_OK the caller still has to look at *text to learn whether there is a message.
HRESULT KVBMAPIBuildMessage(CKVBMAPIHelperImpl& helper, const std::string& header, const std::string& plain,
                            const std::string& html, IKVBMessageAttachments* attachments,
                            IKVBDataObject** text) {
    *text = nullptr;
    MAPI_TRACE("MAPICreateMessage started...");
    auto rootPart = Make<IKVBMessagePart>(CLSID_KVBMessagePart);
    auto parts = Make<IKVBMessageParts>(CLSID_KVBMessageParts);
    if (!rootPart || !parts)
        return E_FAIL;
    rootPart->Parse(KVBBstrText(header).Get());
    rootPart->put_DefaultEncoding(helper.codePage);
    rootPart->put_Allow8BitHeaders(1);
    rootPart->put_DefaultTextEncoding(0);
    ComPtr<IKVBMessageParameters> rootHeaders = HeadersOf(rootPart.Get());
    // The list takes over the parsed headers, and the whole message is assembled from it. The root
    // part only parses and holds the header; it is never added to the list.
    parts->put_Parameters(rootHeaders.Get());

    // Must run before ChangeContentType below, so that type and charset are read from the header
    // as the caller gave it.
    RootType root = ReadRootType(rootHeaders.Get(), helper.codePage);
    MAPI_TRACE("MAPICreateMessage creating message...");
    // Two bodies need a container. A text/plain header with both bodies becomes multipart/mixed
    // here and gets one nested alternative part below; a root that is already multipart keeps its
    // type.
    if (!plain.empty() && !html.empty() && root.type != kKVBTypeMultipart) {
        MAPI_TRACE("MAPICreateMessage converting to multipart...");
        parts->ChangeContentType(kKVBTypeMultipart, kKVBSubTypeMixed);
        root.type = kKVBTypeMultipart;
        root.subtype = kKVBSubTypeMixed;
        // Has to be cleared before the bodies are made, or both would work on the root's headers
        // instead of their own.
        root.singlePart = false;
    }
    ComPtr<IKVBMessagePart> plainPart;
    if (!plain.empty())
        plainPart = PlainPart(plain, root, helper.codePage, rootHeaders.Get());
    ComPtr<IKVBMessagePart> htmlPart;
    if (!html.empty())
        htmlPart = HtmlPart(html, root, rootHeaders.Get());

    // The root is already the alternative container, so the bodies go straight into it, plain
    // before HTML, with no nested level.
    if (root.type == kKVBTypeMultipart && root.subtype == kKVBSubTypeAlternative) {
        if (plainPart)
            parts->put_Part(-1, plainPart.Get());
        if (htmlPart)
            parts->put_Part(-1, htmlPart.Get());
    } else if (plainPart && htmlPart) {
        // In any other root the two bodies must be tied together as one alternative part, or a
        // reader would take them for two separate pieces of content.
        if (ComPtr<IKVBMessagePart> alternative = AlternativePart(plainPart.Get(), htmlPart.Get()))
            parts->put_Part(-1, alternative.Get());
    } else if (plainPart || htmlPart) {
        parts->put_Part(-1, plainPart ? plainPart.Get() : htmlPart.Get());
    }

    if (attachments) {
        MAPI_TRACE("MAPICreateMessage creating attachments...");
        // Attachments need a multipart/mixed root. A message with one text body, still a single
        // part up to here, is changed now; one already made mixed for its two bodies is left
        // alone.
        if (root.type != kKVBTypeMultipart || root.subtype != kKVBSubTypeMixed)
            parts->ChangeContentType(kKVBTypeMultipart, kKVBSubTypeMixed);
        LONG count = 0;
        attachments->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKVBMessagePart> part;
            attachments->get_Part(i, part.ReleaseAndGetAddressOf());
            if (part)
                parts->put_Part(-1, part.Get());
        }
    }
    MAPI_TRACE("MAPICreateMessage assembling object...");
    parts->AssembleObject(text);
    MAPI_TRACE("MAPICreateMessage succeeded");
    return S_OK;
}
