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

ComPtr<CKVBMessageMailbox> CKVBMessageMailboxes::NewMailbox(const vlm::MailboxSettings& settings) const {
    ComPtr<CKVBMessageMailbox> mailbox;
    vlm::ThrowIfFailed(vlm::CreateObject(mailbox));
    mailbox->SetSettings(settings);
    return mailbox;
}

CKVBMessageMailboxes::Entry& CKVBMessageMailboxes::ReadAddress(std::size_t at) {
    Entry& entry = entries_[at];
    if (entry.unread) {
        CKVBMessageMailbox::KVBSplitMailbox(*entry.unread, entry.name, entry.address);
        entry.nameAsWritten = true;
        entry.unread.reset();
    }
    return entry;
}

CKVBMessageMailboxes::Entry& CKVBMessageMailboxes::Read(std::size_t at) {
    Entry& entry = ReadAddress(at);
    if (entry.nameAsWritten) {
        if (!entry.name.empty()) {
            ComPtr<CKVBMessageMailbox> mailbox = NewMailbox(readSettings_);
            // The name as written stays until its decoding is done: a failed one is tried again.
            mailbox->KVBDecodeFullName(entry.name);
            entry.name = mailbox->FullName();
        }
        entry.nameAsWritten = false;
    }
    return entry;
}

void CKVBMessageMailboxes::KVBParseMailboxes(std::string_view text, Reading reading) {
    entries_.clear();
    readSettings_ = settings_;
    text = vlm::UpToZero(text);
    std::size_t start = 0;
    bool pending = false; // the item holds a byte other than a line break
    bool inGroup = false;
    bool afterGroup = false; // a blank item right after a group's end is no entry
    auto endItem = [&](std::size_t end, bool endsGroup) {
        const std::string_view item = text.substr(start, end - start);
        if (!((afterGroup || endsGroup) && IsBlank(item))) {
            entries_.push_back({{}, {}, std::string(item), false});
            if (reading == Reading::All)
                Read(entries_.size() - 1);
        }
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

std::string CKVBMessageMailboxes::KVBAssembleMailboxes() {
    std::string text;
    ComPtr<CKVBMessageMailbox> mailbox = NewMailbox(settings_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i)
            text += ",\r\n\t";
        const Entry& entry = Read(i);
        mailbox->SetEntry(entry.name, entry.address);
        text += mailbox->KVBAssembleMailbox();
    }
    return text;
}

HRESULT CKVBMessageMailboxes::get_Count(LONG* count) {
    return GetNumber(static_cast<LONG>(entries_.size()), count);
}

HRESULT CKVBMessageMailboxes::Parse(BSTR text) {
    return vlm::InterfaceCall(kSource, [&] {
        KVBParseMailboxes(vlm::AnsiOfBstr(text), Reading::OnDemand);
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
        if (at < entries_.size()) {
            const Entry& entry = Read(at);
            ComPtr<CKVBMessageMailbox> mailbox = NewMailbox(settings_);
            mailbox->SetEntry(entry.name, entry.address);
            vlm::StoreAnsiAsBstr(mailbox->KVBAssembleMailbox(), text);
        }
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::put_Mailbox(LONG index, BSTR text) {
    if (index < -1 || (index >= 0 && static_cast<std::size_t>(index) >= entries_.size()))
        return E_INVALIDARG;
    return vlm::InterfaceCall(kSource, [&] {
        ComPtr<CKVBMessageMailbox> mailbox = NewMailbox(settings_);
        mailbox->KVBParseMailbox(vlm::AnsiOfBstr(text));
        Entry read{mailbox->FullName(), mailbox->Address(), std::nullopt, false};
        if (index == -1)
            entries_.push_back(std::move(read));
        else
            entries_[static_cast<std::size_t>(index)] = std::move(read);
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::RemoveAll() {
    entries_.clear();
    return S_OK;
}

HRESULT CKVBMessageMailboxes::Remove(LONG index) {
    if (index < 0)
        return E_INVALIDARG;
    const auto at = static_cast<std::size_t>(index);
    if (at < entries_.size())
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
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

HRESULT CKVBMessageMailboxes::GetEntryText(EntryText text, LONG index, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index < 0)
        return E_INVALIDARG;
    return vlm::InterfaceCall(kSource, [&] {
        if (static_cast<std::size_t>(index) < entries_.size())
            vlm::StoreAnsiAsBstr(ReadFor(text, static_cast<std::size_t>(index)).*text, out);
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::PutEntryText(EntryText text, LONG index, BSTR in) {
    if (index < 0)
        return E_INVALIDARG;
    return vlm::InterfaceCall(kSource, [&] {
        if (static_cast<std::size_t>(index) < entries_.size())
            ReadFor(text, static_cast<std::size_t>(index)).*text = vlm::AnsiOfBstr(in);
        return S_OK;
    });
}

HRESULT CKVBMessageMailboxes::get_FullName(LONG index, BSTR* name) {
    return GetEntryText(&Entry::name, index, name);
}

HRESULT CKVBMessageMailboxes::put_FullName(LONG index, BSTR name) {
    return PutEntryText(&Entry::name, index, name);
}

HRESULT CKVBMessageMailboxes::get_Address(LONG index, BSTR* address) {
    return GetEntryText(&Entry::address, index, address);
}

HRESULT CKVBMessageMailboxes::put_Address(LONG index, BSTR address) {
    return PutEntryText(&Entry::address, index, address);
}
