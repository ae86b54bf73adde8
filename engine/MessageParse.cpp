// Reading the message into its fields, and writing the changed fields back into its text.
#include "engine/Message.h"

#include "engine/DecodedFieldsCache.h"
#include "engine/HeaderBlockEdit.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/MimeObjects.h"
#include "framework/registration/Settings.h"
#include "framework/text/TextBuffer.h"
#include "vortane/HeaderCharsetInterface.h"
#include "vortane/MailboxInterface.h"
#include "vortane/MailboxesInterface.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The bytes of message in front of body, when body is a window behind them on the same array: what
// the header list was read from. A body that is empty or outside the window gives none: the scan may
// then have read the byte behind the window.
std::optional<std::string_view> BytesBefore(const CKVBDataObjectAccess& message, IKVBDataObject* body) {
    CKVBDataObjectAccess bodyAccess;
    if (!body || FAILED(bodyAccess.Open(body)))
        return std::nullopt;
    const BYTE* bodyBegin = bodyAccess.Begin();
    if (!message.IsOpen() || bodyAccess.Limit() != message.Limit() || bodyBegin < message.Begin() ||
        bodyBegin >= message.End())
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(message.Begin()),
                            static_cast<std::size_t>(bodyBegin - message.Begin()));
}

// The whole window of message and the byte behind it, which the scan looks at when no body follows
// the header: the next byte of the array, or 0 at its end, where the scan reads a copy of the window.
std::string WindowAndByteBehind(const CKVBDataObjectAccess& message) {
    std::string bytes(message.View());
    bytes += message.End() < message.Limit() ? static_cast<char>(*message.End()) : '\0';
    return bytes;
}

vlm::Bstr HeaderValue(IKVBMessageParameters* headers, const char16_t* name) {
    vlm::Bstr value;
    if (headers)
        headers->get_ParamByName(vlm::Bstr(name).Get(), value.ReleaseAndGetAddressOf());
    return value;
}

struct HeaderPair {
    std::string name;
    std::string folded;
    vlm::Bstr value;
};

// The pairs of a header list, the first of each name only: lookups by name never see a later one.
std::vector<HeaderPair> PairsOf(IKVBMessageParameters* headers) {
    std::vector<HeaderPair> pairs;
    LONG count = 0;
    if (!headers || FAILED(headers->get_ParamCount(&count)))
        return pairs;
    std::unordered_map<std::string, bool> seen;
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name;
        HeaderPair pair;
        headers->get_ParamName(i, name.ReleaseAndGetAddressOf());
        pair.name = vlm::WideToAnsi(name.View());
        pair.folded = pair.name;
        for (char& c : pair.folded)
            c = vlm::AsciiToLower(c);
        if (!seen.try_emplace(pair.folded, true).second)
            continue;
        headers->get_Param(i, pair.value.ReleaseAndGetAddressOf());
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// The fields whose value in the current list differs from the list as read, in the current list's
// order, then those the current list no longer has.
std::vector<vlm::HeaderFieldChange> ChangedFields(IKVBMessageParameters* asRead,
                                                  IKVBMessageParameters* current) {
    std::unordered_map<std::string, const HeaderPair*> read;
    const std::vector<HeaderPair> readPairs = PairsOf(asRead);
    for (const HeaderPair& pair : readPairs)
        read.emplace(pair.folded, &pair);
    std::vector<vlm::HeaderFieldChange> changes;
    for (const HeaderPair& pair : PairsOf(current)) {
        const auto found = read.find(pair.folded);
        const bool same = found != read.end() && found->second->value.View() == pair.value.View();
        if (found != read.end())
            read.erase(found);
        if (!same)
            changes.push_back({pair.name, vlm::WideToAnsi(pair.value.View())});
    }
    for (const HeaderPair& pair : readPairs)
        if (read.contains(pair.folded))
            changes.push_back({pair.name, std::nullopt});
    return changes;
}

// From holds a mailbox list as To does (RFC 5322 3.6.2): the first mailbox of either gives the
// fields, so a later mailbox never runs into the first one's name or address. Each is read only when
// asked for (null otherwise): the address alone leaves the display name undecoded, and the list keeps
// the field parsed (parsedField) for its name asked after.
void ReadFirstMailbox(IKVBMessageMailboxes* list, IKVBMessageParameters* headers, const char16_t* field,
                      const char16_t*& parsedField, vlm::Bstr* fullName, vlm::Bstr* address) {
    if (!list)
        return;
    if (!parsedField || std::u16string_view(parsedField) != field) {
        const vlm::Bstr value = HeaderValue(headers, field);
        if (!value.Get())
            return;
        parsedField = SUCCEEDED(list->Parse(value.Get())) ? field : nullptr;
    }
    if (fullName)
        list->get_FullName(0, fullName->ReleaseAndGetAddressOf());
    if (address)
        list->get_Address(0, address->ReleaseAndGetAddressOf());
}

// The decoder that reads the field where the header list holds it keeps a long Subject from being
// held as a BSTR beside its decoding.
vlm::Bstr ReadSubject(IKVBMessageParameters* headers, LONG codePage) {
    ComPtr<IKVBHeaderCharset> charset = vlm::NewMimeObject<IKVBHeaderCharset>(CLSID_KVBHeaderCharset);
    if (charset) {
        charset->put_Parameters(headers);
        charset->put_DefaultEncoding(codePage);
    }
    vlm::Bstr subject;
    ComPtr<IKVBHeaderFieldDecoder> fieldDecoder;
    if (charset && headers && SUCCEEDED(charset.As(fieldDecoder)) &&
        SUCCEEDED(fieldDecoder->DecodeField(vlm::Bstr(u"subject").Get(), subject.ReleaseAndGetAddressOf())))
        return subject;
    subject = HeaderValue(headers, u"subject");
    if (subject.Get() && charset) {
        vlm::Bstr decoded;
        charset->Parse(subject.Get(), decoded.ReleaseAndGetAddressOf());
        if (decoded.Get())
            subject = std::move(decoded);
    }
    return subject;
}

// Decodes the parts of fields that a header list read in codePage gives them; mailboxes is made
// when first needed, and holds parsedField parsed.
void DecodeParts(IKVBMessageParameters* headers, LONG codePage, unsigned parts,
                 ComPtr<IKVBMessageMailboxes>& mailboxes, const char16_t*& parsedField,
                 vlm::DecodedFields& fields) {
    if ((parts & (vlm::kDecodedSender | vlm::kDecodedRecipient)) && !mailboxes) {
        mailboxes = vlm::NewMimeObject<IKVBMessageMailboxes>(CLSID_KVBMessageMailboxes);
        if (mailboxes) {
            mailboxes->put_Parameters(headers);
            mailboxes->put_DefaultEncoding(codePage);
        }
    }
    const auto wanted = [parts](unsigned part, vlm::Bstr& field) { return parts & part ? &field : nullptr; };
    if (parts & vlm::kDecodedSender)
        ReadFirstMailbox(mailboxes.Get(), headers, u"from", parsedField,
                         wanted(vlm::kDecodedSenderName, fields.senderName),
                         wanted(vlm::kDecodedSenderEmail, fields.senderEmail));
    if (parts & vlm::kDecodedRecipient)
        ReadFirstMailbox(mailboxes.Get(), headers, u"to", parsedField,
                         wanted(vlm::kDecodedRecipientName, fields.recipientName),
                         wanted(vlm::kDecodedRecipientEmail, fields.recipientEmail));
    if (parts & vlm::kDecodedSubject)
        fields.subject = ReadSubject(headers, codePage);
    fields.parts |= parts;
}

std::string TextOf(IKVBDataObject* object) {
    CKVBDataObjectAccess access;
    if (!object || FAILED(access.Open(object)))
        return {};
    return std::string(access.View());
}

} // namespace

IKVBMessageParameters* CKVBMessage::HeaderList() {
    if (!headers_ && fullMessage_)
        Parse();
    if (!headers_) {
        if (!messagePart_)
            messagePart_ = vlm::NewMimeObject<IKVBMessagePart>(CLSID_KVBMessagePart);
        if (messagePart_)
            messagePart_->get_Headers(headers_.ReleaseAndGetAddressOf());
    }
    return headers_.Get();
}

HRESULT CKVBMessage::Parse() {
    if (!fullMessage_)
        return E_FAIL;
    const vlm::MessageParseSettings settings = vlm::CurrentMessageParseSettings();
    if (ParsedAlready(settings.hasCodePage ? settings.codePage : codePage_) && RenewHandedOutBody()) {
        // Every rule script parses its message again: what the parse would read is there already,
        // so only what it writes and what it lets go are done again.
        DumpToMessageFile(settings.messageFile);
        htmlPart_ = nullptr;
        htmlBody_ = nullptr;
        textPart_ = nullptr;
        textBody_ = nullptr;
        headerText_ = nullptr;
        // The decoded body the part keeps may have gone out as the text body and been moved since.
        messagePart_->put_BinaryBody(nullptr);
        return S_OK;
    }
    if (!messagePart_)
        messagePart_ = vlm::NewMimeObject<IKVBMessagePart>(CLSID_KVBMessagePart);
    changes_ = 0;
    headers_ = nullptr;
    body_ = nullptr;
    htmlPart_ = nullptr;
    htmlBody_ = nullptr;
    textPart_ = nullptr;
    textBody_ = nullptr;
    // The header text of an earlier message must not outlive it.
    headerText_ = nullptr;
    putHeaderBlock_ = nullptr;
    DumpToMessageFile(settings.messageFile);
    parsedMessage_.Take(fullMessage_.Get());
    headersReadWhole_ = messagePart_ && SUCCEEDED(messagePart_->ParseObject(fullMessage_.Get()));
    if (settings.hasCodePage)
        codePage_ = settings.codePage;
    if (messagePart_) {
        headersReadWhole_ =
            SUCCEEDED(messagePart_->get_Headers(headers_.ReleaseAndGetAddressOf())) && headersReadWhole_;
        messagePart_->get_Body(body_.ReleaseAndGetAddressOf());
    }
    parsedBody_.Take(body_.Get());
    bodyHandedOut_ = false;
    ReadFields();
    parsedCodePage_ = codePage_;
    return S_OK;
}

bool CKVBMessage::ParsedAlready(LONG codePage) {
    return changes_ == 0 && codePage == parsedCodePage_ && headers_ && messagePart_ &&
           parsedMessage_.Shows(fullMessage_.Get()) && (!body_ || parsedBody_.Shows(body_.Get()));
}

bool CKVBMessage::RenewHandedOutBody() {
    if (!bodyHandedOut_ || !body_)
        return true;
    VARIANT value;
    VariantInit(&value);
    ComPtr<IKVBDataObject> renewed = vlm::NewMimeObject<IKVBDataObject>(CLSID_KVBDataObject);
    // GetData's value is borrowed, and SetData takes a share of the array: nothing is copied.
    if (!renewed || FAILED(body_->GetData(VT_UI1, nullptr, &value)) ||
        FAILED(renewed->SetData(VT_UI1, nullptr, value, FALSE)))
        return false;
    LONG position = 0;
    LONG length = 0;
    body_->get_Position(&position);
    body_->get_Length(&length);
    renewed->put_Position(position);
    renewed->put_Length(length);
    body_ = renewed;
    messagePart_->put_Body(body_.Get());
    bodyHandedOut_ = false;
    return true;
}

// The fields follow from the bytes the header list was read from and the code page alone, so a parse
// that finds them decoded from the same takes them over. Those bytes are the ones in front of the body,
// or for a message without a body (the header a server lists) its whole window and the byte behind.
void CKVBMessage::ReadFields() {
    UndecodedFields undecoded;
    undecoded.headers = headers_;
    undecoded.codePage = codePage_;
    undecoded.fields = kAllFields;
    undecoded.decoded.parts = 0;
    CKVBDataObjectAccess access;
    if (headers_ && SUCCEEDED(access.Open(fullMessage_.Get()))) {
        if (std::optional<std::string_view> before = BytesBefore(access, body_.Get())) {
            if (vlm::DecodedFieldsCache::Keeps(*before))
                undecoded.keptBytes.emplace(*before);
        } else if (vlm::DecodedFieldsCache::Keeps(access.View())) {
            undecoded.wholeWindow = true;
            undecoded.keptBytes = WindowAndByteBehind(access);
        }
    }
    undecoded_ = std::move(undecoded);
}

void CKVBMessage::DecodeFields(LONG wanted) {
    if (!undecoded_ || !(undecoded_->fields & wanted))
        return;
    struct Field {
        LONG change;
        unsigned part;
        vlm::Bstr CKVBMessage::*held;
        vlm::Bstr vlm::DecodedFields::*decoded;
    };
    static constexpr Field kFields[] = {
        {SenderNameChanged, vlm::kDecodedSenderName, &CKVBMessage::senderName_,
         &vlm::DecodedFields::senderName},
        {SenderEmailChanged, vlm::kDecodedSenderEmail, &CKVBMessage::senderEmail_,
         &vlm::DecodedFields::senderEmail},
        {RecipientNameChanged, vlm::kDecodedRecipientName, &CKVBMessage::recipientName_,
         &vlm::DecodedFields::recipientName},
        {RecipientEmailChanged, vlm::kDecodedRecipientEmail, &CKVBMessage::recipientEmail_,
         &vlm::DecodedFields::recipientEmail},
        {SubjectChanged, vlm::kDecodedSubject, &CKVBMessage::subject_, &vlm::DecodedFields::subject},
    };
    UndecodedFields& undecoded = *undecoded_;
    unsigned needed = 0;
    for (const Field& field : kFields)
        if (undecoded.fields & wanted & field.change)
            needed |= field.part;
    const vlm::DecodedFrom from =
        undecoded.wholeWindow ? vlm::DecodedFrom::WholeWindow : vlm::DecodedFrom::HeaderBytes;
    vlm::DecodedFieldsCache& cache = vlm::SharedDecodedFields();
    if (undecoded.keptBytes && !undecoded.keptLookedUp) {
        undecoded.keptLookedUp = true;
        if (std::optional<vlm::DecodedFields> found =
                cache.Find(undecoded.codePage, from, *undecoded.keptBytes, &undecoded.keptHash))
            undecoded.decoded = std::move(*found);
    }
    if (const unsigned missing = needed & ~undecoded.decoded.parts) {
        vlm::DecodedFields fresh;
        fresh.parts = 0;
        DecodeParts(undecoded.headers.Get(), undecoded.codePage, missing, undecoded.mailboxes,
                    undecoded.mailboxesField, fresh);
        if (undecoded.keptBytes)
            cache.Keep(undecoded.codePage, from, *undecoded.keptBytes, fresh, &undecoded.keptHash);
        for (const Field& field : kFields)
            if (missing & field.part)
                undecoded.decoded.*field.decoded = std::move(fresh.*field.decoded);
        undecoded.decoded.parts |= missing;
    }
    // Every field still undecoded whose part is at hand now is taken, not only those wanted.
    for (const Field& field : kFields) {
        if ((undecoded.fields & field.change) && (undecoded.decoded.parts & field.part)) {
            this->*field.held = std::move(undecoded.decoded.*field.decoded);
            undecoded.fields &= ~field.change;
        }
    }
    if (undecoded.fields == 0)
        undecoded_.reset();
}

void CKVBMessage::DumpToMessageFile(const std::string& path) {
    if (path.empty())
        return;
    std::lock_guard lock(vlm::SettingsLock());
    CKVBDataObjectAccess access;
    if (FAILED(access.Open(fullMessage_.Get())))
        return;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        const std::string_view bytes = access.View();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// The first mailbox of the header takes the field values; the others stay. A header without one
// becomes that mailbox alone. The header list only helps to read the names: given to the writing
// it would relabel the body's charset with the one the names are written in.
void CKVBMessage::RewriteAddressHeader(const char16_t* name, const vlm::Bstr& fullName,
                                       const vlm::Bstr& address) {
    const vlm::Bstr current = HeaderValue(headers_.Get(), name);
    vlm::Bstr text;
    ComPtr<IKVBMessageMailboxes> list = vlm::NewMimeObject<IKVBMessageMailboxes>(CLSID_KVBMessageMailboxes);
    LONG count = 0;
    if (list) {
        list->put_Parameters(headers_.Get());
        list->put_DefaultEncoding(codePage_);
        list->Parse(current.Get());
        list->get_Count(&count);
    }
    if (count > 0) {
        list->put_Parameters(nullptr);
        list->put_FullName(0, fullName.Get());
        list->put_Address(0, address.Get());
        list->Assemble(text.ReleaseAndGetAddressOf());
    } else {
        ComPtr<IKVBMessageMailbox> mailbox = vlm::NewMimeObject<IKVBMessageMailbox>(CLSID_KVBMessageMailbox);
        if (!mailbox)
            return;
        mailbox->put_DefaultEncoding(codePage_);
        mailbox->put_FullName(fullName.Get());
        mailbox->put_Address(address.Get());
        mailbox->Assemble(text.ReleaseAndGetAddressOf());
    }
    headers_->ReplaceParamByName(vlm::Bstr(name).Get(), text.Get());
}

void CKVBMessage::ReencodeSubjectHeader() {
    ComPtr<IKVBHeaderCharset> charset = vlm::NewMimeObject<IKVBHeaderCharset>(CLSID_KVBHeaderCharset);
    if (!charset)
        return;
    charset->put_DefaultEncoding(codePage_);
    const vlm::Bstr subject = HeaderValue(headers_.Get(), u"subject");
    // Decoding first takes over the encoding of the words already there.
    charset->Parse(subject.Get(), nullptr);
    vlm::Bstr encoded;
    charset->Assemble(subject.Get(), encoded.ReleaseAndGetAddressOf());
    if (encoded.Get())
        headers_->ReplaceParamByName(vlm::Bstr(u"Subject").Get(), encoded.Get());
}

HRESULT CKVBMessage::BuildHeaderText() {
    if (!(changes_ & HeaderTextStale) && headerText_)
        return S_OK;
    if (headers_) {
        if (changes_ & kAllFields)
            DecodeFields(kAllFields);
        if (changes_ & (RecipientNameChanged | RecipientEmailChanged))
            RewriteAddressHeader(u"To", recipientName_, recipientEmail_);
        if (changes_ & (SenderNameChanged | SenderEmailChanged))
            RewriteAddressHeader(u"From", senderName_, senderEmail_);
        if (changes_ & SubjectChanged)
            ReencodeSubjectHeader();
    }
    changes_ &= ~(RecipientNameChanged | RecipientEmailChanged | SenderNameChanged | SenderEmailChanged |
                  SubjectChanged);
    ComPtr<IKVBDataObject> object;
    const HRESULT hr =
        KVBCreateDataObjectFromBytes(HeaderTextAsChanged(), VT_UI1, object.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    headerText_ = object;
    changes_ &= ~HeaderTextStale;
    return S_OK;
}

// The list is compared with a list read again from the same bytes, so whatever path changed a
// field, only that field is written again.
std::string CKVBMessage::HeaderTextAsChanged() {
    if (!headers_)
        return {};
    if (std::optional<std::string> block = HeaderBlockIfUnchanged())
        return std::move(*block);
    IKVBDataObject* source = putHeaderBlock_ ? putHeaderBlock_.Get() : fullMessage_.Get();
    ComPtr<IKVBMessagePart> readAgain = vlm::NewMimeObject<IKVBMessagePart>(CLSID_KVBMessagePart);
    ComPtr<IKVBMessageParameters> asRead;
    CKVBDataObjectAccess access;
    if (!readAgain || FAILED(readAgain->ParseObject(source)) ||
        FAILED(readAgain->get_Headers(asRead.ReleaseAndGetAddressOf())) || FAILED(access.Open(source))) {
        vlm::Bstr text;
        headers_->Assemble(text.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(text.View());
    }
    return vlm::EditHeaderBlock(vlm::HeaderBlockAsRead(access.View()),
                                ChangedFields(asRead.Get(), headers_.Get()));
}

// Reading the block again would find every field as the list holds it, so nothing is written again.
std::optional<std::string> CKVBMessage::HeaderBlockIfUnchanged() {
    // The full message may have been given other bytes since the list was read from them.
    if (changes_ != 0 || putHeaderBlock_ || !headersReadWhole_ || !parsedMessage_.Shows(fullMessage_.Get()))
        return std::nullopt;
    CKVBDataObjectAccess access;
    if (FAILED(access.Open(fullMessage_.Get())))
        return std::nullopt;
    return vlm::HeaderBlockAsRead(access.View());
}

HRESULT CKVBMessage::get_AllHeadersObject(IKVBDataObject** headers) {
    if (!fullMessage_)
        return E_FAIL;
    if (!headers_)
        Parse();
    if (!headers)
        return S_OK;
    const HRESULT hr = BuildHeaderText();
    if (FAILED(hr))
        return hr;
    *headers = ComPtr<IKVBDataObject>(headerText_).Detach();
    return S_OK;
}

HRESULT CKVBMessage::get_FullMessageObject(IKVBDataObject** message) {
    if (!fullMessage_)
        return E_FAIL;
    if (!message)
        return S_OK;
    // A message never parsed has nothing to reassemble; parsing it here would only be done again.
    if ((changes_ & MessageStale) && messagePart_) {
        if (!headers_)
            Parse();
        ComPtr<IKVBDataObject> assembled;
        if (SUCCEEDED(BuildHeaderText()) &&
            SUCCEEDED(KVBCreateDataObjectFromBytes(vlm::HeaderBlockAsRead(TextOf(headerText_.Get())) +
                                                       "\r\n" + TextOf(body_.Get()),
                                                   VT_UI1, assembled.ReleaseAndGetAddressOf())))
            fullMessage_ = assembled;
        parsedMessage_.Clear();
        Parse();
    }
    *message = ComPtr<IKVBDataObject>(fullMessage_).Detach();
    return S_OK;
}
