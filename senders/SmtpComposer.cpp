#include "senders/SmtpComposer.h"

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/CreateInstanceOf.h"
#include "platform/win32/CodePage.h"
#include "senders/AttachmentPaths.h"
#include "senders/MessageStamp.h"
#include "senders/SmtpAddresses.h"
#include "vortane/AttachmentsInterface.h"
#include "vortane/ContentTypeInterface.h"
#include "vortane/HeaderCharsetInterface.h"
#include "vortane/MailboxInterface.h"
#include "vortane/MailboxesInterface.h"
#include "vortane/MessageCharsetInterface.h"
#include "vortane/MessageDecoderInterface.h"
#include "vortane/MessagePartsInterface.h"

#include <sys/stat.h>

namespace smtp_composer {
using vlm::ThrowIfFailed;

constexpr std::string_view kNoMimeObject = "Can't create a MIME object";

ComPtr<IKVBDataObject> DataOf(std::string_view bytes) {
    ComPtr<IKVBDataObject> data;
    ThrowIfFailed(KVBCreateDataObjectFromBytes(bytes, VT_UI1, data.ReleaseAndGetAddressOf()));
    return data;
}

std::string Field(IKVBMessageParameters* headers, const char16_t* name) {
    vlm::Bstr value;
    ThrowIfFailed(headers->get_ParamByName(vlm::Bstr(name).Get(), value.ReleaseAndGetAddressOf()));
    return KVBAnsiText(value);
}

void EncodeBodyAsText(IKVBMessagePart* part, IKVBMessageParameters* headers, LONG codePage, LONG encoding) {
    ComPtr<IKVBDataObject> body;
    ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    if (!body)
        return;
    auto charset = vlm::CreateInstanceOf<IKVBMessageCharset>(CLSID_KVBMessageCharset, kNoMimeObject);
    ThrowIfFailed(charset->put_DefaultEncoding(codePage));
    ThrowIfFailed(charset->put_Parameters(headers));
    ComPtr<IKVBDataObject> converted;
    ThrowIfFailed(charset->AssembleObject(body.Get(), converted.ReleaseAndGetAddressOf()));
    auto decoder = vlm::CreateInstanceOf<IKVBMessageDecoder>(CLSID_KVBMessageDecoder, kNoMimeObject);
    ThrowIfFailed(decoder->put_DefaultTextEncoding(encoding));
    ThrowIfFailed(decoder->put_Parameters(headers));
    ComPtr<IKVBDataObject> encoded;
    ThrowIfFailed(decoder->AssembleObject(converted.Get(), encoded.ReleaseAndGetAddressOf()));
    ThrowIfFailed(part->put_Body(encoded.Get()));
}

// Parts nested deeper than the MIME library reads stay as they are. Answers the transfer encoding the
// part's own body got (encoding when it got none).
LONG EncodeTextParts(IKVBMessagePart* part, LONG codePage, LONG encoding, int depth) {
    ComPtr<IKVBMessageParameters> headers;
    ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    const std::string value = Field(headers.Get(), u"content-type");
    if (value.empty()) {
        EncodeBodyAsText(part, headers.Get(), codePage, encoding);
        return encoding;
    }
    auto type = vlm::CreateInstanceOf<IKVBMessageContentType>(CLSID_KVBMessageContentType, kNoMimeObject);
    ThrowIfFailed(type->Parse(KVBBstrText(value).Get()));
    LONG typeCode = 0, subtype = 0;
    type->get_Type(&typeCode);
    type->get_SubType(&subtype);
    if (typeCode == kKVBTypeText) {
        const LONG applied = subtype == kKVBSubTypeHtml ? 1 : encoding;
        EncodeBodyAsText(part, headers.Get(), codePage, applied);
        return applied;
    }
    if (typeCode != kKVBTypeMultipart || depth >= kKVBMaxPartNesting)
        return encoding;
    ComPtr<IKVBDataObject> body;
    ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    if (!body)
        return encoding;
    auto parts = vlm::CreateInstanceOf<IKVBMessageParts>(CLSID_KVBMessageParts, kNoMimeObject);
    ThrowIfFailed(parts->put_Parameters(headers.Get()));
    ThrowIfFailed(parts->ParseObject(body.Get()));
    LONG count = 0;
    parts->get_PartsCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKVBMessagePart> child;
        ThrowIfFailed(parts->get_Part(i, child.ReleaseAndGetAddressOf()));
        if (child)
            EncodeTextParts(child.Get(), codePage, encoding, depth + 1);
    }
    ComPtr<IKVBDataObject> assembled;
    ThrowIfFailed(parts->AssembleObject(assembled.ReleaseAndGetAddressOf()));
    ThrowIfFailed(part->ParseObject(assembled.Get()));
    return encoding;
}

// A body converted to a charset and transfer encoded needs the fields that name them, which are written
// only into a header block that has a Content-Type: custom headers without one get plain text.
void DeclareTextBody(IKVBMessageParameters* headers) {
    LONG has = 0;
    headers->HasParamByName(vlm::Bstr(u"content-type").Get(), &has);
    if (has)
        return;
    headers->HasParamByName(vlm::Bstr(u"mime-version").Get(), &has);
    if (!has)
        ThrowIfFailed(headers->put_ParamByName(vlm::Bstr(u"MIME-Version").Get(), vlm::Bstr(u"1.0").Get()));
    ThrowIfFailed(headers->put_ParamByName(vlm::Bstr(u"Content-Type").Get(), vlm::Bstr(u"text/plain").Get()));
}

// An empty piece of an address list ("a@x; ") would be written as "<>".
void RemoveEmptyMailboxes(IKVBMessageMailboxes* mailboxes) {
    LONG count = 0;
    mailboxes->get_Count(&count);
    for (LONG i = count - 1; i >= 0; --i) {
        vlm::Bstr address;
        mailboxes->get_Address(i, address.ReleaseAndGetAddressOf());
        if (address.View().find_first_not_of(u" \t") == std::u16string_view::npos)
            mailboxes->Remove(i);
    }
}

// The settings' encoded-word form, which 0 (none) would leave 8-bit in the header.
LONG HeaderWordEncoding(LONG textEncoding) {
    return textEncoding == 0 ? 2 : textEncoding;
}

std::string FileTooLargeProblem(const std::string& path, std::uint64_t& total) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return {};
    total += static_cast<std::uint64_t>(status.st_size);
    if (total <= kKVBMaxAttachedBytes)
        return {};
    return "Can't attach file: " + path + " (the attached files would pass " +
           std::to_string(kKVBMaxAttachedBytes) + " bytes)";
}
// RFC 5322 lines: at most 998 bytes before their CR LF.
constexpr std::size_t kMaxLineBytes = 998;

// Whether bytes may travel unencoded as "7bit" (RFC 2045 2.7): no NUL, no byte above 0x7F, every CR and
// LF a CR LF pair ending a line of at most kMaxLineBytes bytes.
bool IsSevenBitText(std::string_view bytes) {
    std::size_t lineBytes = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
            lineBytes = 0;
        } else if (c == 0 || c >= 0x80 || c == '\r' || c == '\n' || ++lineBytes > kMaxLineBytes) {
            return false;
        }
    }
    return true;
}

// Whether bytes can be read as a message: not empty, and not a mailbox file, whose "From " line is no
// header field.
bool LooksLikeAMessage(std::string_view bytes) {
    return !bytes.empty() && !bytes.starts_with("From ");
}

// A message/* body must not be base64 (RFC 2046 5.2.1): an enclosed message whose lines allow it travels
// as it is in 7bit; any other, and a file that is no message, is sent as the bytes it is,
// application/octet-stream in base64. 8bit is not used: the dialogue does not learn whether the server
// takes 8BITMIME.
void SendEnclosedMessageReadably(IKVBMessagePart* attached, IKVBMessageAttachments* attachments, LONG index) {
    vlm::Bstr value;
    ThrowIfFailed(attached->get_ContentType(value.ReleaseAndGetAddressOf()));
    auto type = vlm::CreateInstanceOf<IKVBMessageContentType>(CLSID_KVBMessageContentType, kNoMimeObject);
    ThrowIfFailed(type->Parse(value.Get()));
    LONG typeCode = 0;
    type->get_Type(&typeCode);
    if (typeCode != kKVBTypeMessage)
        return;
    ComPtr<IKVBDataObject> decoded;
    ThrowIfFailed(attachments->get_Binary(index, decoded.ReleaseAndGetAddressOf()));
    CKVBDataObjectAccess bytes;
    ThrowIfFailed(bytes.Open(decoded.Get()));
    if (LooksLikeAMessage(bytes.View()) && IsSevenBitText(bytes.View())) {
        ThrowIfFailed(attached->put_Body(DataOf(bytes.View()).Get()));
        ThrowIfFailed(attached->put_ContentTransferEncoding(vlm::Bstr(u"7bit").Get()));
        return;
    }
    ThrowIfFailed(type->put_TypeStr(vlm::Bstr(u"application").Get()));
    ThrowIfFailed(type->put_SubTypeStr(vlm::Bstr(u"octet-stream").Get()));
    vlm::Bstr octets;
    ThrowIfFailed(type->Assemble(octets.ReleaseAndGetAddressOf()));
    ThrowIfFailed(attached->put_ContentType(octets.Get()));
}

// The message as the settings give it: its header text parsed and its body set, with the settings'
// encodings.
ComPtr<IKVBMessagePart> SettingsPart(const KVBSmtpMessageSettings& settings) {
    auto part = vlm::CreateInstanceOf<IKVBMessagePart>(CLSID_KVBMessagePart, kNoMimeObject);
    ThrowIfFailed(part->ParseObject(DataOf(settings.headers).Get()));
    ThrowIfFailed(part->put_Body(DataOf(settings.body).Get()));
    part->put_DefaultEncoding(settings.codePage);
    part->put_Allow8BitHeaders(settings.allow8);
    part->put_DefaultTextEncoding(settings.textEncoding);
    return part;
}

// The envelope's recipients: the settings' lists and the header's Cc and Bcc, whose Bcc line goes.
void TakeRecipients(IKVBMessageParameters* headers, const KVBSmtpMessageSettings& settings,
                    std::vector<std::string>& recipients) {
    const std::string ccField = Field(headers, u"cc");
    const std::string bccField = Field(headers, u"bcc");
    headers->RemoveByName(vlm::Bstr(u"bcc").Get());
    for (const std::string* list : {&settings.to, &settings.cc, &ccField, &settings.bcc, &bccField})
        KVBAppendEnvelopeAddresses(*list, recipients);
}

// The parts of the message's body under its headers; a body of one part keeps the encoding it got.
ComPtr<IKVBMessageParts> BodyParts(IKVBMessagePart* part, IKVBMessageParameters* headers,
                                   const KVBSmtpMessageSettings& settings, LONG bodyEncoding) {
    auto parts = vlm::CreateInstanceOf<IKVBMessageParts>(CLSID_KVBMessageParts, kNoMimeObject);
    ThrowIfFailed(parts->put_Parameters(headers));
    ComPtr<IKVBDataObject> body;
    ThrowIfFailed(part->get_Body(body.ReleaseAndGetAddressOf()));
    if (!body)
        return parts;
    ThrowIfFailed(parts->ParseObject(body.Get()));
    LONG count = 0;
    parts->get_PartsCount(&count);
    ComPtr<IKVBMessagePart> only;
    if (count == 1 && SUCCEEDED(parts->get_Part(0, only.ReleaseAndGetAddressOf())) && only) {
        only->put_DefaultEncoding(settings.codePage);
        only->put_Allow8BitHeaders(settings.allow8);
        // The encoding the body got, which its Content-Transfer-Encoding must name.
        only->put_DefaultTextEncoding(bodyEncoding);
    }
    return parts;
}

// The From field: read in the ANSI code page, written in the settings' encodings.
vlm::Bstr FromField(IKVBMessageParameters* headers, const KVBSmtpMessageSettings& settings) {
    auto from = vlm::CreateInstanceOf<IKVBMessageMailbox>(CLSID_KVBMessageMailbox, kNoMimeObject);
    from->put_DefaultEncoding(static_cast<LONG>(GetACP()));
    ThrowIfFailed(from->Parse(KVBBstrText(settings.from).Get()));
    from->put_DefaultEncoding(settings.codePage);
    from->put_Allow8BitHeaders(settings.allow8);
    from->put_DefaultTextEncoding(HeaderWordEncoding(settings.textEncoding));
    from->put_Parameters(headers);
    vlm::Bstr field;
    ThrowIfFailed(from->Assemble(field.ReleaseAndGetAddressOf()));
    return field;
}

// The To field, without its empty mailboxes.
vlm::Bstr ToField(IKVBMessageParameters* headers, const KVBSmtpMessageSettings& settings) {
    auto to = vlm::CreateInstanceOf<IKVBMessageMailboxes>(CLSID_KVBMessageMailboxes, kNoMimeObject);
    to->put_DefaultEncoding(static_cast<LONG>(GetACP()));
    ThrowIfFailed(to->Parse(KVBBstrText(settings.to).Get()));
    RemoveEmptyMailboxes(to.Get());
    to->put_Parameters(headers);
    to->put_DefaultEncoding(settings.codePage);
    to->put_DefaultTextEncoding(HeaderWordEncoding(settings.textEncoding));
    to->put_Allow8BitHeaders(settings.allow8);
    vlm::Bstr field;
    ThrowIfFailed(to->Assemble(field.ReleaseAndGetAddressOf()));
    return field;
}

// The Subject field; encoded words only where 8-bit headers are not allowed.
vlm::Bstr SubjectField(IKVBMessageParameters* headers, const KVBSmtpMessageSettings& settings) {
    auto charset = vlm::CreateInstanceOf<IKVBHeaderCharset>(CLSID_KVBHeaderCharset, kNoMimeObject);
    charset->put_Parameters(headers);
    charset->put_DefaultEncoding(settings.codePage);
    charset->put_DefaultTextEncoding(settings.allow8 == 1 ? 0 : HeaderWordEncoding(settings.textEncoding));
    vlm::Bstr field;
    ThrowIfFailed(charset->Assemble(KVBBstrText(settings.subject).Get(), field.ReleaseAndGetAddressOf()));
    return field.Get() ? std::move(field) : KVBBstrText(settings.subject);
}

// A Message-ID and a Date of now where the header has none.
void StampHeaders(IKVBMessageParameters* headers) {
    const std::pair<const char16_t*, std::string (*)()> stamps[] = {{u"Message-ID", &KVBMessageIdNow},
                                                                    {u"Date", &KVBMessageDateNow}};
    for (const auto& [name, now] : stamps) {
        LONG has = 0;
        headers->HasParamByName(vlm::Bstr(name).Get(), &has);
        if (!has)
            ThrowIfFailed(headers->put_ParamByName(vlm::Bstr(name).Get(), KVBBstrText(now()).Get()));
    }
}
} // namespace smtp_composer

// Each file of the list as a part of its own, the body made multipart/mixed; empty, or the failure text
// of a file that could not be attached.
std::string KVBSmtpComposer::AttachFiles(IKVBMessageParts* parts, IKVBMessageParameters* headers,
                                         const KVBAttachmentPaths& files) {
    using smtp_composer::ThrowIfFailed;
    auto attachments = vlm::CreateInstanceOf<IKVBMessageAttachments>(CLSID_KVBMessageAttachments,
                                                                     smtp_composer::kNoMimeObject);
    ThrowIfFailed(attachments->put_Parameters(headers));
    for (const std::string& pattern : files.unmatched)
        if (nothingMatched)
            nothingMatched(pattern);
    for (const std::string& path : files.files) {
        LONG index = -1;
        if (FAILED(attachments->AttachFile(KVBBstrText(path).Get(), &index))) {
            struct stat status {};
            const bool folder = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            return "Can't attach file: " + path + (folder ? " (a folder)" : " (no such file or unreadable)");
        }
        ComPtr<IKVBMessagePart> attached;
        ThrowIfFailed(attachments->get_Part(index, attached.ReleaseAndGetAddressOf()));
        ThrowIfFailed(parts->ChangeContentType(kKVBTypeMultipart, kKVBSubTypeMixed));
        if (attached) {
            smtp_composer::SendEnclosedMessageReadably(attached.Get(), attachments.Get(), index);
            ThrowIfFailed(parts->put_Part(-1, attached.Get()));
        }
        if (fileAttached)
            fileAttached(path);
    }
    return {};
}

std::string KVBSmtpComposer::Compose(const KVBSmtpMessageSettings& settings, KVBSmtpComposition& out) {
    using smtp_composer::ThrowIfFailed;
    out = {};

    const KVBAttachmentPaths files = KVBListAttachmentPaths(settings.attaches);
    std::uint64_t attachedBytes = 0;
    for (const std::string& path : files.files)
        if (std::string problem = smtp_composer::FileTooLargeProblem(path, attachedBytes); !problem.empty())
            return problem;

    const ComPtr<IKVBMessagePart> part = smtp_composer::SettingsPart(settings);
    ComPtr<IKVBMessageParameters> headers;
    ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
    smtp_composer::TakeRecipients(headers.Get(), settings, out.recipients);
    smtp_composer::DeclareTextBody(headers.Get());
    const LONG bodyEncoding =
        smtp_composer::EncodeTextParts(part.Get(), settings.codePage, settings.textEncoding, 0);
    const ComPtr<IKVBMessageParts> parts =
        smtp_composer::BodyParts(part.Get(), headers.Get(), settings, bodyEncoding);
    if (std::string problem = AttachFiles(parts.Get(), headers.Get(), files); !problem.empty())
        return problem;

    const vlm::Bstr fromField = smtp_composer::FromField(headers.Get(), settings);
    const vlm::Bstr toField = smtp_composer::ToField(headers.Get(), settings);
    const vlm::Bstr subjectField = smtp_composer::SubjectField(headers.Get(), settings);
    ThrowIfFailed(headers->ReplaceParamByName(vlm::Bstr(u"From").Get(), fromField.Get()));
    ThrowIfFailed(headers->ReplaceParamByName(vlm::Bstr(u"To").Get(), toField.Get()));
    ThrowIfFailed(headers->ReplaceParamByName(vlm::Bstr(u"Subject").Get(), subjectField.Get()));
    smtp_composer::StampHeaders(headers.Get());

    ComPtr<IKVBDataObject> assembled;
    ThrowIfFailed(parts->AssembleObject(assembled.ReleaseAndGetAddressOf()));
    CKVBDataObjectAccess access;
    ThrowIfFailed(access.Open(assembled.Get()));
    out.message = access.View();
    return {};
}
