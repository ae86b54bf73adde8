/*
 * Takes a stored mail message apart into editable texts in the local code page. KVBReadMessageFile
 * supplies the bytes; KVBSpreadMessageText parses them into one message part and works on that
 * part's header list. Body rebuilds the body text, going down through LocalText and the recursive
 * DecodeToLocal for multipart messages, while Mailboxes and DecodedSubject turn raw header values
 * into readable ones. The header list is shared and changed on the way, so the order of the steps
 * in KVBSpreadMessageText matters.
 */
#include "senders/MessageFileSpread.h"

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/CreateInstanceOf.h"
#include "platform/win32/CodePage.h"
#include "vortane/ContentTypeInterface.h"
#include "vortane/HeaderCharsetInterface.h"
#include "vortane/MailboxesInterface.h"
#include "vortane/MessagePartsInterface.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace message_file_spread {
using vlm::ThrowIfFailed;

constexpr LONG kSubTypeRelated = 21;

constexpr std::string_view kNoMimeObject = "Can't create a MIME object";

std::string Bytes(IKVBDataObject* data) {
    if (!data)
        return {};
    CKVBDataObjectAccess access;
    if (FAILED(access.Open(data)))
        return {};
    // The view is copied into a string of its own, because access ends with this function.
    return std::string(access.View());
}

std::string Field(IKVBMessageParameters* headers, const char16_t* name) {
    vlm::Bstr value;
    ThrowIfFailed(headers->get_ParamByName(vlm::Bstr(name).Get(), value.ReleaseAndGetAddressOf()));
    return KVBAnsiText(value);
}

bool Has(IKVBMessageParameters* headers, const char16_t* name) {
    LONG has = 0;
    ThrowIfFailed(headers->HasParamByName(vlm::Bstr(name).Get(), &has));
    return has != 0;
}

// The parsed Content-Type of headers, or null when it has none.
ComPtr<IKVBMessageContentType> ContentTypeOf(IKVBMessageParameters* headers) {
    if (!Has(headers, u"content-type"))
        return nullptr;
    auto type = vlm::CreateInstanceOf<IKVBMessageContentType>(CLSID_KVBMessageContentType, kNoMimeObject);
    ThrowIfFailed(type->Parse(KVBBstrText(Field(headers, u"content-type")).Get()));
    return type;
}

// A null type gives -1, which matches neither text nor multipart. DecodeToLocal therefore leaves a
// part without a Content-Type untouched, and Body treats such a message as not multipart.
LONG TypeCode(IKVBMessageContentType* type) {
    LONG code = -1;
    if (type)
        type->get_Type(&code);
    return code;
}

// A text part's body decoded into the local code page, with the fields that described the old form
// dropped; a multipart part's children the same way. Parts nested deeper than the MIME library reads
// stay as they are.
void DecodeToLocal(IKVBMessagePart* part, LONG codePage, int depth) {
    ComPtr<IKVBMessageParameters> headers;
    ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    ComPtr<IKVBMessageContentType> type = ContentTypeOf(headers.Get());
    const LONG code = TypeCode(type.Get());
    if (code == kKVBTypeText) {
        // The fallback code page has to be set before the body is read, since the decoding of a
        // text without a declared charset depends on it.
        ThrowIfFailed(part->put_DefaultEncoding(codePage));
        ComPtr<IKVBDataObject> decoded;
        ThrowIfFailed(part->get_BinaryBody(decoded.ReleaseAndGetAddressOf()));
        if (decoded)
            ThrowIfFailed(part->put_Body(decoded.Get()));
        ComPtr<IKVBMessageParameters> parameters;
        ThrowIfFailed(type->get_Parameters(parameters.ReleaseAndGetAddressOf()));
        // The body has just been replaced by decoded text, so the old charset and transfer
        // encoding would now describe it wrongly. The parameter is removed first, then the type is
        // assembled, so that the value written back to the headers no longer carries it.
        ThrowIfFailed(parameters->RemoveByName(vlm::Bstr(u"charset").Get()));
        vlm::Bstr assembled;
        ThrowIfFailed(type->Assemble(assembled.ReleaseAndGetAddressOf()));
        ThrowIfFailed(headers->ReplaceParamByName(vlm::Bstr(u"content-type").Get(), assembled.Get()));
        ThrowIfFailed(headers->RemoveByName(vlm::Bstr(u"Content-Transfer-Encoding").Get()));
        return;
    }
    // LocalText starts at depth 1 and each level adds one, so a multipart part found at depth
    // kKVBMaxPartNesting is the first whose children are not visited. This also bounds the
    // recursion for a message nested without end.
    if (code != kKVBTypeMultipart || depth >= kKVBMaxPartNesting)
        return;
    ComPtr<IKVBDataObject> body;
    ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    if (!body)
        return;
    auto parts = vlm::CreateInstanceOf<IKVBMessageParts>(CLSID_KVBMessageParts, kNoMimeObject);
    // The headers go in before the parse because the boundary that separates the children stands
    // in the Content-Type field, not in the body object.
    ThrowIfFailed(parts->put_Parameters(headers.Get()));
    ThrowIfFailed(parts->ParseObject(body.Get()));
    LONG count = 0;
    parts->get_PartsCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKVBMessagePart> child;
        ThrowIfFailed(parts->get_Part(i, child.ReleaseAndGetAddressOf()));
        if (child)
            DecodeToLocal(child.Get(), codePage, depth + 1);
    }
    // The children were changed one by one inside the collection; the part itself takes over their
    // new form only when the collection is assembled and parsed back into it.
    ComPtr<IKVBDataObject> assembled;
    ThrowIfFailed(parts->AssembleObject(assembled.ReleaseAndGetAddressOf()));
    ThrowIfFailed(part->ParseObject(assembled.Get()));
}

std::string LocalText(IKVBMessageParts* parts, LONG index, LONG codePage) {
    ComPtr<IKVBMessagePart> part;
    ThrowIfFailed(parts->get_Part(index, part.ReleaseAndGetAddressOf()));
    if (!part)
        return {};
    DecodeToLocal(part.Get(), codePage, 1);
    ComPtr<IKVBDataObject> assembled;
    ThrowIfFailed(part->AssembleObject(assembled.ReleaseAndGetAddressOf()));
    return Bytes(assembled.Get());
}

// Builds the body text by the kind of message. Here the whole message is parsed into parts,
// whereas DecodeToLocal parses only a part's body. A result that is not plain keeps the boundary
// lines, because the message's Content-Type still names that boundary.
std::string Body(IKVBMessagePart* message, IKVBMessageParameters* headers, IKVBDataObject* data,
                 LONG codePage) {
    auto parts = vlm::CreateInstanceOf<IKVBMessageParts>(CLSID_KVBMessageParts, kNoMimeObject);
    ThrowIfFailed(parts->put_Parameters(headers));
    ThrowIfFailed(parts->ParseObject(data));
    LONG count = 0;
    parts->get_PartsCount(&count);
    ComPtr<IKVBMessageContentType> type = ContentTypeOf(headers);
    if (TypeCode(type.Get()) != kKVBTypeMultipart) {
        ThrowIfFailed(message->put_DefaultEncoding(codePage));
        ComPtr<IKVBDataObject> decoded;
        ThrowIfFailed(message->get_BinaryBody(decoded.ReleaseAndGetAddressOf()));
        return Bytes(decoded.Get());
    }
    LONG subtype = -1;
    type->get_SubType(&subtype);
    // After the change to mixed, the type object parsed earlier is out of date, so it is parsed
    // again from the headers and the parts are counted anew. The boundary read below comes from
    // this fresh type.
    if (subtype == kSubTypeRelated) {
        ThrowIfFailed(parts->ChangeContentType(kKVBTypeMultipart, kKVBSubTypeMixed));
        type = ContentTypeOf(headers);
        parts->get_PartsCount(&count);
        subtype = kKVBSubTypeMixed;
    }
    // Besides other subtypes, a multipart message in which no part was found ends here with an
    // empty body, so index 0 below exists.
    if ((subtype != kKVBSubTypeAlternative && subtype != kKVBSubTypeMixed) || count == 0 || !type)
        return {};
    vlm::Bstr boundary;
    type->get_Boundary(boundary.ReleaseAndGetAddressOf());
    const std::string separator = "--" + KVBAnsiText(boundary);
    // With the boundary "b1", a mixed message becomes "--b1", the first part, "--b1--", each
    // followed by a line break. An alternative one with two parts becomes "--b1", part 0, "--b1",
    // part 1, "--b1--": the loop writes the separator after each part and closes it when i + 1
    // equals count.
    std::string body = separator + "\r\n";
    if (subtype == kKVBSubTypeMixed)
        return body + LocalText(parts.Get(), 0, codePage) + "\r\n" + separator + "--\r\n";
    for (LONG i = 0; i < count; ++i)
        body +=
            LocalText(parts.Get(), i, codePage) + "\r\n" + separator + (i + 1 == count ? "--" : "") + "\r\n";
    return body;
}

// The mailboxes of an address field's value, parsed given the message's header list and written
// again in the local code page, display names decoded so that they can be edited.
std::string Mailboxes(IKVBMessageParameters* headers, const std::string& value, LONG codePage, bool first) {
    auto mailboxes = vlm::CreateInstanceOf<IKVBMessageMailboxes>(CLSID_KVBMessageMailboxes, kNoMimeObject);
    ThrowIfFailed(mailboxes->put_Parameters(headers));
    ThrowIfFailed(mailboxes->put_DefaultEncoding(codePage));
    ThrowIfFailed(mailboxes->put_Allow8BitHeaders(1));
    ThrowIfFailed(mailboxes->Parse(KVBBstrText(value).Get()));
    // The settings above served the parse of the raw value. They are replaced before any mailbox
    // is read back, so that get_Mailbox writes with the local code page and without the message's
    // header list.
    ThrowIfFailed(mailboxes->put_Parameters(nullptr));
    ThrowIfFailed(mailboxes->put_DefaultEncoding(static_cast<LONG>(GetACP())));
    ThrowIfFailed(mailboxes->put_Allow8BitHeaders(0));
    ThrowIfFailed(mailboxes->put_DefaultTextEncoding(0));
    LONG count = 0;
    mailboxes->get_Count(&count);
    std::string joined;
    // With first set, the count is capped at 1. A field without mailboxes gives an empty string
    // either way.
    for (LONG i = 0; i < (first ? std::min<LONG>(count, 1) : count); ++i) {
        vlm::Bstr mailbox;
        ThrowIfFailed(mailboxes->get_Mailbox(i, mailbox.ReleaseAndGetAddressOf()));
        joined += (i == 0 ? "" : ",") + KVBAnsiText(mailbox);
    }
    return joined;
}

std::string DecodedSubject(IKVBMessageParameters* headers, const std::string& raw, LONG codePage) {
    auto charset = vlm::CreateInstanceOf<IKVBHeaderCharset>(CLSID_KVBHeaderCharset, kNoMimeObject);
    ThrowIfFailed(charset->put_Parameters(headers));
    ThrowIfFailed(charset->put_DefaultEncoding(codePage));
    vlm::Bstr decoded;
    ThrowIfFailed(charset->Parse(KVBBstrText(raw).Get(), decoded.ReleaseAndGetAddressOf()));
    // Without a decoded text the raw value is kept, so the subject is not lost.
    return decoded.Get() ? KVBAnsiText(decoded) : raw;
}
} // namespace message_file_spread

// The size is checked before anything is allocated, and a file of exactly 33554432 bytes (32 <<
// 20) still passes. An empty file succeeds with empty bytes.
bool KVBReadMessageFile(const std::string& path, std::string& bytes) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kKVBMaxLoadedMessageBytes)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string read(size, '\0');
    file.read(read.data(), static_cast<std::streamsize>(size));
    // A file that shrank since its size was taken yields fewer bytes and fails here. The result
    // goes to bytes only afterwards, so a failure leaves the caller's string as it was.
    if (static_cast<std::uintmax_t>(file.gcount()) != size)
        return false;
    bytes = std::move(read);
    return true;
}

KVBSpreadMessage KVBSpreadMessageText(std::string_view message, LONG codePage) {
    using namespace message_file_spread;
    ComPtr<IKVBDataObject> data;
    ThrowIfFailed(KVBCreateDataObjectFromBytes(message, VT_UI1, data.ReleaseAndGetAddressOf()));
    auto part = vlm::CreateInstanceOf<IKVBMessagePart>(CLSID_KVBMessagePart, kNoMimeObject);
    ThrowIfFailed(part->ParseObject(data.Get()));
    ComPtr<IKVBMessageParameters> headers;
    ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));

    KVBSpreadMessage spread;
    // Body comes first because it may turn multipart/related into multipart/mixed in this same
    // header list, and the rest assembled below has to show the type that fits the body.
    spread.body = Body(part.Get(), headers.Get(), data.Get(), codePage);
    const bool hasFrom = Has(headers.Get(), u"from"), hasTo = Has(headers.Get(), u"to"),
               hasSubject = Has(headers.Get(), u"subject");
    // The raw values and their presence are taken now, since the loop below removes these fields
    // from the list and they could not be read from it later.
    const std::string from = Field(headers.Get(), u"from"), to = Field(headers.Get(), u"to"),
                      subject = Field(headers.Get(), u"subject");
    // The rest is taken before the fields are decoded: decoding given the list may stamp it.
    for (const char16_t* name : {u"Received", u"From", u"To", u"Subject", u"Date"})
        ThrowIfFailed(headers->RemoveByName(vlm::Bstr(name).Get()));
    vlm::Bstr rest;
    ThrowIfFailed(headers->Assemble(rest.ReleaseAndGetAddressOf()));
    spread.headers = KVBAnsiText(rest);
    if (hasFrom)
        spread.from = Mailboxes(headers.Get(), from, codePage, true);
    if (hasTo)
        spread.to = Mailboxes(headers.Get(), to, codePage, false);
    if (hasSubject)
        spread.subject = DecodedSubject(headers.Get(), subject, codePage);
    return spread;
}
