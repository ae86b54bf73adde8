#include "vortane/Mailboxes.h"

#include "vortane/AddressSyntax.h"
#include "vortane/AnsiBstr.h"
#include "vortane/FieldSyntax.h"

#include <algorithm>

namespace {

constexpr vlm::ErrorSource kSource(u"Vortane.KVBMessageMailboxes", IKVBMessageMailboxes::iid);

HRESULT GetNumber(LONG value, LONG* out) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

bool IsBlank(std::string_view text) {
    return std::ranges::all_of(text, vlm::IsBlankByte);
}

} // namespace

ComPtr<CKVBMessageMailbox> CKVBMessageMailboxes::NewMailbox() const {
    ComPtr<CKVBMessageMailbox> mailbox;
    vlm::ThrowIfFailed(vlm::CreateObject(mailbox));
    mailbox->SetSettings(settings_);
    return mailbox;
}

void CKVBMessageMailboxes::AppendParsed(std::string_view item) {
    ComPtr<CKVBMessageMailbox> mailbox = NewMailbox();
    mailbox->KVBParseMailbox(item);
    AppendEntry(mailbox->FullName(), mailbox->Address());
}

void CKVBMessageMailboxes::AppendEntry(const std::string& name, const std::string& address) {
    names_.push_back(name);
    try {
        addresses_.push_back(address);
    } catch (...) {
        names_.pop_back();
        throw;
    }
}

void CKVBMessageMailboxes::KVBParseMailboxes(std::string_view text) {
    names_.clear();
    addresses_.clear();
    text = vlm::UpToZero(text);
    std::size_t start = 0;
    bool pending = false; // the item holds a byte other than a line break
    bool inGroup = false;
    bool afterGroup = false; // a blank item right after a group's end is no entry
    auto endItem = [&](std::size_t end, bool endsGroup) {
        const std::string_view item = text.substr(start, end - start);
        if (!((afterGroup || endsGroup) && IsBlank(item)))
            AppendParsed(item);
        afterGroup = endsGroup;
    };
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            vlm::TakeQuotedString(text, at);
        } else if (c == '(') {
            vlm::TakeComment(text, at);
        } else if (c == '<') {
            vlm::TakeAngleAddress(text, at);
        } else if (c == ':' && !inGroup) {
            inGroup = true;
            afterGroup = false;
            start = ++at;
            pending = false;
            continue;
        } else if (c == ',' || c == ';') {
            const bool endsGroup = c == ';' && inGroup;
            inGroup = inGroup && !endsGroup;
            endItem(at, endsGroup);
            start = ++at;
            pending = false;
            continue;
        } else {
            ++at;
            if (c == '\r' || c == '\n')
                continue;
        }
        pending = true;
    }
    if (pending)
        endItem(text.size(), false);
}

std::string CKVBMessageMailboxes::KVBAssembleMailboxes() const {
    std::string text;
    ComPtr<CKVBMessageMailbox> mailbox = NewMailbox();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i)
            text += ",\r\n\t";
        mailbox->SetEntry(names_[i], addresses_[i]);
        text += mailbox->KVBAssembleMailbox();
    }
    return text;
}

HRESULT CKVBMessageMailboxes::get_Count(LONG* count) {
    return GetNumber(static_cast<LONG>(names_.size()), count);
}

HRESULT CKVBMessageMailboxes::Parse(BSTR text) {
    return vlm::InterfaceCall(kSource, [&] {
        KVBParseMailboxes(vlm::AnsiOfBstr(text));
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::Assemble(BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return vlm::InterfaceCall(kSource, [&] {
        vlm::StoreAnsiAsBstr(KVBAssembleMailboxes(), text);
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::get_Mailbox(LONG index, BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (index < 0)
        return E_INVALIDARG;
    return vlm::InterfaceCall(kSource, [&] {
        const auto at = static_cast<std::size_t>(index);
        if (at < names_.size()) {
            ComPtr<CKVBMessageMailbox> mailbox = NewMailbox();
            mailbox->SetEntry(names_[at], addresses_[at]);
            vlm::StoreAnsiAsBstr(mailbox->KVBAssembleMailbox(), text);
        }
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::put_Mailbox(LONG index, BSTR text) {
    if (index < -1 || (index >= 0 && static_cast<std::size_t>(index) >= names_.size()))
        return E_INVALIDARG;
    return vlm::InterfaceCall(kSource, [&] {
        ComPtr<CKVBMessageMailbox> mailbox = NewMailbox();
        mailbox->KVBParseMailbox(vlm::AnsiOfBstr(text));
        if (index == -1) {
            AppendEntry(mailbox->FullName(), mailbox->Address());
        } else {
            names_[static_cast<std::size_t>(index)] = mailbox->FullName();
            addresses_[static_cast<std::size_t>(index)] = mailbox->Address();
        }
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::RemoveAll() {
    names_.clear();
    addresses_.clear();
    return S_OK;
}

HRESULT CKVBMessageMailboxes::Remove(LONG index) {
    if (index < 0)
        return E_INVALIDARG;
    const auto at = static_cast<std::size_t>(index);
    if (at < names_.size()) {
        names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(at));
        addresses_.erase(addresses_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return S_OK;
}

HRESULT CKVBMessageMailboxes::get_DefaultEncoding(LONG* codePage) {
    return GetNumber(settings_.defaultEncoding, codePage);
}

HRESULT CKVBMessageMailboxes::put_DefaultEncoding(LONG codePage) {
    settings_.defaultEncoding = codePage;
    return S_OK;
}

HRESULT CKVBMessageMailboxes::get_DefaultTextEncoding(LONG* encoding) {
    return GetNumber(settings_.defaultTextEncoding, encoding);
}

HRESULT CKVBMessageMailboxes::put_DefaultTextEncoding(LONG encoding) {
    settings_.defaultTextEncoding = encoding;
    return S_OK;
}

HRESULT CKVBMessageMailboxes::get_Allow8BitHeaders(LONG* allow) {
    return GetNumber(settings_.allow8BitHeaders, allow);
}

HRESULT CKVBMessageMailboxes::put_Allow8BitHeaders(LONG allow) {
    settings_.allow8BitHeaders = allow;
    return S_OK;
}

HRESULT CKVBMessageMailboxes::put_Parameters(IKVBMessageParameters* parameters) {
    settings_.parameters = parameters;
    return S_OK;
}

HRESULT CKVBMessageMailboxes::GetEntryText(const std::vector<std::string>& texts, LONG index, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index < 0)
        return E_INVALIDARG;
    return vlm::InterfaceCall(kSource, [&] {
        if (static_cast<std::size_t>(index) < texts.size())
            vlm::StoreAnsiAsBstr(texts[static_cast<std::size_t>(index)], out);
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::PutEntryText(std::vector<std::string>& texts, LONG index, BSTR in) {
    if (index < 0)
        return E_INVALIDARG;
    return vlm::InterfaceCall(kSource, [&] {
        if (static_cast<std::size_t>(index) < texts.size())
            texts[static_cast<std::size_t>(index)] = vlm::AnsiOfBstr(in);
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::get_FullName(LONG index, BSTR* name) {
    return GetEntryText(names_, index, name);
}

HRESULT CKVBMessageMailboxes::put_FullName(LONG index, BSTR name) {
    return PutEntryText(names_, index, name);
}

HRESULT CKVBMessageMailboxes::get_Address(LONG index, BSTR* address) {
    return GetEntryText(addresses_, index, address);
}

HRESULT CKVBMessageMailboxes::put_Address(LONG index, BSTR address) {
    return PutEntryText(addresses_, index, address);
}
