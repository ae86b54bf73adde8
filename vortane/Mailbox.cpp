#include "vortane/Mailbox.h"

#include "vortane/AddressSyntax.h"
#include "vortane/AnsiBstr.h"
#include "vortane/FieldSyntax.h"
#include "vortane/HeaderCharset.h"

namespace {

constexpr vlm::ErrorSource kMailboxSource(u"Vortane.KVBMessageMailbox", IKVBMessageMailbox::iid);

ComPtr<CKVBHeaderCharset> NewHeaderCharset(const vlm::MailboxSettings& settings) {
    ComPtr<CKVBHeaderCharset> charset;
    vlm::ThrowIfFailed(vlm::CreateObject(charset));
    charset->put_DefaultEncoding(settings.defaultEncoding);
    charset->put_Parameters(settings.parameters.Get());
    return charset;
}

HRESULT GetText(const std::string& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return vlm::InterfaceCall(kMailboxSource, [&] {
        vlm::StoreAnsiAsBstr(text, out);
        return S_OK;
    });
}

HRESULT GetNumber(LONG value, LONG* out) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

} // namespace

void CKVBMessageMailbox::KVBSplitMailbox(std::string_view text, std::string& name, std::string& address) {
    name.clear();
    address.clear();
    text = vlm::UpToZero(text);
    std::string nameText;
    // The same text read as a bare address, whose quoted local part keeps the quotes it needs.
    std::string bareAddress;
    std::string comment;
    bool skippingBlanks = true;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (skippingBlanks && vlm::IsBlankByte(c)) {
            ++at;
        } else if (c == '"') {
            const std::string quoted = vlm::TakeQuotedString(text, at);
            nameText += quoted;
            vlm::AppendLocalPart(bareAddress, quoted);
            skippingBlanks = true;
        } else if (c == '(') {
            std::string inner = vlm::TakeComment(text, at);
            if (comment.empty())
                comment = std::move(inner);
        } else if (c == '<') {
            address = vlm::TrimBlanks(vlm::TakeAngleAddress(text, at));
            break;
        } else {
            skippingBlanks = false;
            if (c != '\r' && c != '\n') {
                nameText += c;
                bareAddress += c;
            }
            ++at;
        }
    }
    name = vlm::TrimBlanks(nameText);
    if (address.empty()) {
        address = vlm::TrimBlanks(bareAddress);
        name = vlm::TrimBlanks(comment);
    }
}

void CKVBMessageMailbox::KVBDecodeFullName(std::string name) {
    fullName_ = std::move(name);
    if (fullName_.empty())
        return;
    ComPtr<CKVBHeaderCharset> charset = NewHeaderCharset(settings_);
    charset->put_DefaultTextEncoding(settings_.defaultTextEncoding);
    if (const std::string* decoded = charset->KVBDecodeEncodedWords(fullName_))
        fullName_ = *decoded;
    charset->get_DefaultEncoding(&settings_.defaultEncoding);
    charset->get_DefaultTextEncoding(&settings_.defaultTextEncoding);
}

void CKVBMessageMailbox::KVBParseMailbox(std::string_view text) {
    std::string name;
    KVBSplitMailbox(text, name, address_);
    KVBDecodeFullName(std::move(name));
}

std::string CKVBMessageMailbox::KVBAssembleMailbox() const {
    std::string field;
    std::string name;
    vlm::AppendUnbroken(name, fullName_);
    if (!name.empty()) {
        ComPtr<CKVBHeaderCharset> charset = NewHeaderCharset(settings_);
        if (settings_.allow8BitHeaders == 0)
            charset->put_DefaultTextEncoding(settings_.defaultTextEncoding);
        LONG form = 0;
        charset->get_DefaultTextEncoding(&form);
        const std::string* encoded = charset->KVBEncodeEncodedWords(name);
        if (encoded && (form == 1 || form == 2) && vlm::HasEightBitByte(name))
            field += *encoded;
        else
            vlm::AppendQuotedString(field, encoded ? *encoded : name);
        field += ' ';
    }
    field += '<';
    vlm::AppendUnbroken(field, address_);
    field += '>';
    return field;
}

HRESULT CKVBMessageMailbox::Parse(BSTR text) {
    return vlm::InterfaceCall(kMailboxSource, [&] {
        KVBParseMailbox(vlm::AnsiOfBstr(text));
        return S_OK;
    });
}

HRESULT CKVBMessageMailbox::Assemble(BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return vlm::InterfaceCall(kMailboxSource, [&] {
        vlm::StoreAnsiAsBstr(KVBAssembleMailbox(), text);
        return S_OK;
    });
}

HRESULT CKVBMessageMailbox::get_Address(BSTR* address) {
    return GetText(address_, address);
}

HRESULT CKVBMessageMailbox::put_Address(BSTR address) {
    return vlm::InterfaceCall(kMailboxSource, [&] {
        address_ = vlm::AnsiOfBstr(address);
        return S_OK;
    });
}

HRESULT CKVBMessageMailbox::get_FullName(BSTR* name) {
    return GetText(fullName_, name);
}

HRESULT CKVBMessageMailbox::put_FullName(BSTR name) {
    return vlm::InterfaceCall(kMailboxSource, [&] {
        fullName_ = vlm::AnsiOfBstr(name);
        return S_OK;
    });
}

HRESULT CKVBMessageMailbox::get_DefaultEncoding(LONG* codePage) {
    return GetNumber(settings_.defaultEncoding, codePage);
}

HRESULT CKVBMessageMailbox::put_DefaultEncoding(LONG codePage) {
    settings_.defaultEncoding = codePage;
    return S_OK;
}

HRESULT CKVBMessageMailbox::get_DefaultTextEncoding(LONG* encoding) {
    return GetNumber(settings_.defaultTextEncoding, encoding);
}

HRESULT CKVBMessageMailbox::put_DefaultTextEncoding(LONG encoding) {
    settings_.defaultTextEncoding = encoding;
    return S_OK;
}

HRESULT CKVBMessageMailbox::put_Parameters(IKVBMessageParameters* parameters) {
    settings_.parameters = parameters;
    return S_OK;
}

HRESULT CKVBMessageMailbox::get_Allow8BitHeaders(LONG* allow) {
    return GetNumber(settings_.allow8BitHeaders, allow);
}

HRESULT CKVBMessageMailbox::put_Allow8BitHeaders(LONG allow) {
    settings_.allow8BitHeaders = allow;
    return S_OK;
}
